#include "platform/DesktopKeyring.h"

#include <stdexcept>

#ifdef GAVLIN_HAVE_KEYCHAIN
#include <qt6keychain/keychain.h>

#include <QEventLoop>
#endif

namespace gavlin {

#ifdef GAVLIN_HAVE_KEYCHAIN

namespace {

const char* const kService = "gavlin";

// Runs a job to its end in a local event loop.
void Finish(QKeychain::Job& job) {
    job.setAutoDelete(false);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
}

}  // namespace

bool DesktopKeyringBuilt() {
    return true;
}

std::string ReadDesktopKeyring(const std::string& key) {
    QKeychain::ReadPasswordJob job(QString::fromLatin1(kService));
    job.setKey(QString::fromStdString(key));
    Finish(job);
    if (job.error() == QKeychain::EntryNotFound) throw std::runtime_error("it holds no entry \"" + key + "\"");
    if (job.error()) throw std::runtime_error(job.errorString().toStdString());
    return job.textData().toLatin1().toStdString();
}

void WriteDesktopKeyring(const std::string& key, const std::string& secret) {
    if (secret.empty()) {
        QKeychain::DeletePasswordJob job(QString::fromLatin1(kService));
        job.setKey(QString::fromStdString(key));
        Finish(job);
        if (job.error() && job.error() != QKeychain::EntryNotFound)
            throw std::runtime_error(job.errorString().toStdString());
        return;
    }
    QKeychain::WritePasswordJob job(QString::fromLatin1(kService));
    job.setKey(QString::fromStdString(key));
    job.setTextData(QString::fromLatin1(secret.data(), static_cast<qsizetype>(secret.size())));
    Finish(job);
    if (job.error()) throw std::runtime_error(job.errorString().toStdString());
}

#else

bool DesktopKeyringBuilt() {
    return false;
}

std::string ReadDesktopKeyring(const std::string&) {
    throw std::runtime_error("this Gavlin was built without keyring support (Debian package qtkeychain-qt6-dev)");
}

void WriteDesktopKeyring(const std::string&, const std::string&) {
    throw std::runtime_error("this Gavlin was built without keyring support (Debian package qtkeychain-qt6-dev)");
}

#endif

}  // namespace gavlin
