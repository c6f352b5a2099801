/*
 * Runs a shell script that starts, feeds and stops real mail servers in a temporary directory, and
 * reads back the files they leave there. One instance is built on first use of Get, whose
 * constructor starts the servers and reads their ports. The instance also registers a gtest
 * environment that stops them after the last test. Delivery, mailbox reading, captured SMTP mail
 * and the fake POP3 log all pass through files under dir_, and ForTest resets the captured mail
 * before each test.
 */
#include "MailServers.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "store/Directory.h"
#include "support/LoopbackPort.h"

namespace gavlin::test {

namespace fs = std::filesystem;

namespace {

std::string Slurp(const fs::path& p) {
    // Binary mode keeps CR LF line ends exactly as the servers stored them.
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Script() {
    return std::string(GAVLIN_SOURCE_DIR_TESTS) + "/servers/mail_servers.sh";
}

// Callers treat any nonzero status from the shell as failure.
int Run(const std::string& command) {
    return std::system(command.c_str());
}

class StopAtEnd : public ::testing::Environment {
public:
    void TearDown() override { MailServers::Get().stop(); }
};

}  // namespace

MailServers& MailServers::Get() {
    // The lambda runs once, so the servers start once and exactly one StopAtEnd is registered; the
    // instance is never deleted, so stopping comes from StopAtEnd's TearDown.
    static MailServers* servers = [] {
        auto* s = new MailServers;
        ::testing::AddGlobalTestEnvironment(new StopAtEnd);
        return s;
    }();
    return *servers;
}

MailServers::MailServers() {
    // mkdtemp rewrites the XXXXXX in place, so templ then holds the created directory.
    char templ[] = "/tmp/gavlin-mail-XXXXXX";
    if (!mkdtemp(templ)) throw std::runtime_error("mkdtemp failed");
    dir_ = templ;
    const std::string cmd = "sh '" + Script() + "' start '" + dir_.string() + "' " + std::to_string(getpid());
    if (Run(cmd) != 0) throw std::runtime_error("the mail servers did not start; see " + dir_.string());
    running_ = true;
    // The script writes one kind and port per pair, such as "smtp 2525"; reading stops at the end
    // or at the first pair that does not parse.
    std::istringstream in(Slurp(dir_ / "ports"));
    std::string kind;
    int port;
    while (in >> kind >> port) ports_.emplace_back(kind, port);
}

MailServers::~MailServers() {
    stop();
}

void MailServers::stop() {
    // running_ lets TearDown and the destructor both call stop while the stop step runs only once.
    if (!running_) return;
    running_ = false;
    Run("sh '" + Script() + "' stop '" + dir_.string() + "'");
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing out of the destructor.
    fs::remove_all(dir_, ec);
}

int MailServers::port(const std::string& kind) const {
    for (const auto& [k, p] : ports_)
        if (k == kind) return p;
    throw std::runtime_error("no server " + kind);
}

std::string MailServers::freshMailbox() {
    // The counter rises before the check, so the first call gives "mb1" and the 81st throws.
    if (++nextMailbox_ > 80) throw std::runtime_error("out of test mailboxes");
    return "mb" + std::to_string(nextMailbox_);
}

void MailServers::deliver(const std::string& user, const std::string& message,
                          const std::string& envelopeSender) const {
    const fs::path file = dir_ / "deliver.eml";
    // The temporary stream closes at the end of this statement, so the message is on disk before
    // the script reads it.
    std::ofstream(file, std::ios::binary) << message;
    if (Run("sh '" + Script() + "' deliver '" + dir_.string() + "' " + user + " '" + file.string() + "' '" +
            envelopeSender + "'") != 0)
        throw std::runtime_error("delivery to " + user + " failed");
}

std::vector<std::string> MailServers::mailbox(const std::string& user) const {
    std::vector<fs::path> files;
    // Messages may sit in new or cur; a missing folder is skipped, and sorting by file name below
    // gives a repeatable order.
    for (const char* sub : {"new", "cur"}) {
        const fs::path d = dir_ / "home" / user / "Maildir" / sub;
        std::error_code ec;
        if (!fs::is_directory(d, ec)) continue;
        for (const auto& e : fs::directory_iterator(d)) files.push_back(e.path());
    }
    std::sort(files.begin(), files.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
    std::vector<std::string> out;
    for (const auto& f : files) out.push_back(Slurp(f));
    return out;
}

std::vector<MailServers::Received> MailServers::received() const {
    std::vector<Received> out;
    for (const std::string& name : ListFilesEndingWith(dir_ / "smtp", ".eml")) {
        Received r;
        const fs::path eml = dir_ / "smtp" / name;
        r.data = Slurp(eml);
        // The .env beside each .eml holds the server on its first line, the envelope sender on the
        // second and one recipient per remaining line.
        std::istringstream env(Slurp(fs::path(eml).replace_extension(".env")));
        std::getline(env, r.server);
        std::getline(env, r.from);
        for (std::string line; std::getline(env, line);) r.to.push_back(line);
        out.push_back(std::move(r));
    }
    return out;
}

MailServers& MailServers::ForTest() {
    MailServers& servers = Get();
    // Overwriting is requested, so each test sets these values again.
    setenv("GAVLIN_CA_FILE", servers.caFile().c_str(), 1);
    setenv("GAVLIN_MAIL_TIMEOUT", "10", 1);
    servers.clearReceived();
    return servers;
}

void MailServers::clearReceived() const {
    // Emptying the smtp folder means received() then shows only this test's mail.
    for (const auto& e : fs::directory_iterator(dir_ / "smtp")) fs::remove(e.path());
}

std::string MailServers::fakeLog() const {
    return Slurp(dir_ / "fakepop3.log");
}

fs::path MailServers::fakeBox(const std::string& name) const {
    const fs::path box = dir_ / "fakebox" / name;
    // The box is wiped and recreated so files from an earlier test never reach this one.
    fs::remove_all(box);
    fs::create_directories(box);
    return box;
}

int MailServers::smtpQuits() const {
    std::error_code ec;
    // No file yet means no QUIT was seen; otherwise each newline counts one QUIT.
    if (!fs::exists(dir_ / "smtp.quits", ec)) return 0;
    const std::string text = Slurp(dir_ / "smtp.quits");
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

int ClosedPort() {
    return UnusedLoopbackPort();
}

}  // namespace gavlin::test
