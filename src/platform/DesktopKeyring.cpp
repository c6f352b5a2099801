#include "platform/DesktopKeyring.h"

#include <sys/stat.h>

#include <cstdlib>
#include <stdexcept>

#ifdef GAVLIN_HAVE_KEYCHAIN
#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <exception>
#include <functional>
#include <type_traits>
#endif

namespace gavlin {

#ifdef GAVLIN_HAVE_KEYCHAIN

namespace {

const char* const kService = "gavlin";

struct Outcome {
    QKeychain::Error error = QKeychain::NoError;
    QString errorText, data;
};

// Runs a job to its end in a local event loop. The job deletes itself
// afterwards: QtKeychain still refers to it for a moment after it finished.
template <class J>
Outcome Finish(J* job) {
    Outcome out;
    QEventLoop loop;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job* done) {
        out.error = done->error();
        out.errorText = done->errorString();
        if constexpr (std::is_same_v<J, QKeychain::ReadPasswordJob>) out.data = job->textData();
        loop.quit();
    });
    job->setAutoDelete(true);
    job->start();
    loop.exec();
    return out;
}

// QtKeychain's jobs share one queue that belongs to the application's thread;
// an operation working off that thread (Connect, Test) has its job run there.
std::string OnApplicationThread(const std::function<std::string()>& f) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) throw std::runtime_error("the keyring needs Gavlin's windows");
    if (QThread::currentThread() == app->thread()) return f();
    std::string result;
    std::exception_ptr failure;
    QMetaObject::invokeMethod(
        app,
        [&] {
            try {
                result = f();
            } catch (...) {
                failure = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (failure) std::rethrow_exception(failure);
    return result;
}

std::string Read(const std::string& key) {
    auto* job = new QKeychain::ReadPasswordJob(QString::fromLatin1(kService));
    job->setKey(QString::fromStdString(key));
    const Outcome o = Finish(job);
    if (o.error == QKeychain::EntryNotFound) throw std::runtime_error("it holds no entry \"" + key + "\"");
    if (o.error) throw std::runtime_error(o.errorText.toStdString());
    return o.data.toLatin1().toStdString();
}

void Write(const std::string& key, const std::string& secret) {
    if (secret.empty()) {
        auto* job = new QKeychain::DeletePasswordJob(QString::fromLatin1(kService));
        job->setKey(QString::fromStdString(key));
        const Outcome o = Finish(job);
        if (o.error && o.error != QKeychain::EntryNotFound) throw std::runtime_error(o.errorText.toStdString());
        return;
    }
    auto* job = new QKeychain::WritePasswordJob(QString::fromLatin1(kService));
    job->setKey(QString::fromStdString(key));
    job->setTextData(QString::fromLatin1(secret.data(), static_cast<qsizetype>(secret.size())));
    const Outcome o = Finish(job);
    if (o.error) throw std::runtime_error(o.errorText.toStdString());
}

}  // namespace

bool DesktopKeyringBuilt() {
    return true;
}

// The keyring answers on the desktop session's message bus: without one (a
// log-in over ssh, a bare X server, a service) no keyring runs, and the
// keychain library would only say "The given address is empty".
std::optional<std::string> DesktopKeyringUnavailable() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return std::nullopt;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        struct stat st {};
        if (::stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return std::nullopt;
    }
    return "no desktop keyring is running (this session has no desktop message bus)";
}

std::string ReadDesktopKeyring(const std::string& key) {
    if (const auto why = DesktopKeyringUnavailable()) throw std::runtime_error(*why);
    return OnApplicationThread([&] { return Read(key); });
}

void WriteDesktopKeyring(const std::string& key, const std::string& secret) {
    if (const auto why = DesktopKeyringUnavailable()) throw std::runtime_error(*why);
    OnApplicationThread([&] {
        Write(key, secret);
        return std::string();
    });
}

#else

bool DesktopKeyringBuilt() {
    return false;
}

std::optional<std::string> DesktopKeyringUnavailable() {
    return "this Gavlin was built without keyring support (Debian package qtkeychain-qt6-dev)";
}

std::string ReadDesktopKeyring(const std::string&) {
    throw std::runtime_error("this Gavlin was built without keyring support (Debian package qtkeychain-qt6-dev)");
}

void WriteDesktopKeyring(const std::string&, const std::string&) {
    throw std::runtime_error("this Gavlin was built without keyring support (Debian package qtkeychain-qt6-dev)");
}

#endif

}  // namespace gavlin
