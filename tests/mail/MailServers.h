#pragma once
// The real mail servers of tests/servers/mail_servers.sh, started once per
// test program (on first use) and stopped when the program ends, also after
// failed tests; a watcher stops them should the program die.
#include <filesystem>
#include <string>
#include <vector>

namespace gavlin::test {

class MailServers {
public:
    static MailServers& Get();
    // Get(), ready for one test: the clients trust the test CA, give up after
    // ten seconds, and nothing received by an earlier test is left.
    static MailServers& ForTest();

    int port(const std::string& kind) const;  // pop3, pop3s, smtp, smtpstarttls, smtps, fakepop3
    std::string host(const std::string& kind) const { return "127.0.0.1:" + std::to_string(port(kind)); }
    const std::filesystem::path& dir() const { return dir_; }
    std::filesystem::path caFile() const { return dir_ / "ca.pem"; }

    // A mailbox of its own for each test: mb1 ... mb80, password "secret".
    std::string freshMailbox();
    // Delivered as the server delivers mail from envelopeSender; with "" the
    // message's own Return-Path line (a bounce's "Return-Path: <>") gives it.
    void deliver(const std::string& user, const std::string& message,
                 const std::string& envelopeSender = "sender@example.com") const;
    // The messages in the mailbox, as stored by the server, in no particular order.
    std::vector<std::string> mailbox(const std::string& user) const;

    struct Received {
        std::string server, from;
        std::vector<std::string> to;
        std::string data;
    };
    std::vector<Received> received() const;  // in the order of arrival
    void clearReceived() const;
    std::string fakeLog() const;
    // The folder of the fake POP3 server's mailbox for the user "box." + name
    // (created empty); each file is one message, its name the message's id.
    std::filesystem::path fakeBox(const std::string& name) const;
    // How many QUIT commands the SMTP servers have received so far.
    int smtpQuits() const;

    void stop();
    ~MailServers();

private:
    MailServers();
    std::filesystem::path dir_;
    std::vector<std::pair<std::string, int>> ports_;
    int nextMailbox_ = 0;
    bool running_ = false;
};

// A free port on 127.0.0.1 where nothing listens.
int ClosedPort();

}  // namespace gavlin::test
