#pragma once
// POP3 and SMTP clients on libcurl. Each call finishes its operation before it
// returns; failures (refused log-on, unreachable host, time-out, dropped
// connection, refused message) throw MailError.
//
// A host field names the server the way the configuration holds it:
//   "host" or "host:port"          clear text (POP3 port 110, SMTP port 25)
//   "pop3s://host[:port]"          TLS from the first byte (SMTP: "smtps://")
//   "pop3://host[:port]"           STARTTLS required, never clear text (SMTP:
//                                  "smtp://", port 587 when none is given)
// Certificates are checked against the system's store and, when the
// environment variable GAVLIN_CA_FILE names a file, against the CAs in it.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gavlin {

// what() is the whole story for the operator's log: the server, what was
// being done and the cause in words, with the server's own reply line.
class MailError : public std::runtime_error {
public:
    enum class Kind {
        Other,
        Unreachable,  // no connection to the server
        Certificate,  // TLS: the server's certificate is not trusted, or no secure channel
        LogOn,        // the log-on was refused
        Refused,      // the server answered a command with a refusal (reply kept)
        Dropped,      // the server closed the connection
        TimedOut,     // no answer within the time-out
    };
    explicit MailError(const std::string& what, int curlCode = 0, Kind kind = Kind::Other, std::string reply = {},
                       bool permanent = false)
        : std::runtime_error(what), curlCode(curlCode), kind(kind), reply(std::move(reply)), permanent(permanent) {}
    int curlCode;
    Kind kind;
    std::string reply;  // the server's last reply line, when it gave one ("550 5.1.1 ...", "-ERR ...")
    // SMTP: a 5xx reply to the sender, the recipient or the data; this
    // message will never be taken, the next one may.
    bool permanent;
    // The command the server refused ("MAIL", "RCPT", "DATA", "RETR", ...),
    // for a refusal.
    std::string command;
};

struct MailServer {
    enum class Tls { None, Implicit, StartTls };
    std::string url;  // scheme, host and port, no path: "pop3://127.0.0.1:110"
    Tls tls = Tls::None;
    bool urlForm = false;  // written as a URL in the configuration
};

// Throws MailError for a field that names no usable server.
MailServer ParsePop3Host(std::string_view field);
MailServer ParseSmtpHost(std::string_view field);

struct MailOptions {
    long connectSeconds = 30;                   // to reach the server
    long stallSeconds = 60;                     // without a byte moving, or without an answer
    const std::atomic<bool>* cancel = nullptr;  // set to abandon the operation
    bool bearer = false;                        // the password is an OAuth2 token (SASL XOAUTH2/OAUTHBEARER)
    // A signal noted by an InterruptibleRun abandons the transfer within
    // about a second, which then throws Interrupted instead of MailError.
    bool stopOnSignal = false;
};
// The time-outs above, shortened by GAVLIN_MAIL_TIMEOUT (seconds) when it is set.
MailOptions DefaultMailOptions();

struct Pop3Entry {
    long number = 0;  // in this session
    std::string uid;  // stable across sessions
};

// One POP3 session: logs on at the first command and ends with QUIT when
// destroyed, which is when deletions take effect.
class Pop3Session {
public:
    Pop3Session(const MailServer& server, const std::string& user, const std::string& password,
                MailOptions options = DefaultMailOptions());
    ~Pop3Session();
    Pop3Session(const Pop3Session&) = delete;
    Pop3Session& operator=(const Pop3Session&) = delete;

    // Every message of the mailbox with its unique id (UIDL).
    std::vector<Pop3Entry> List();
    // The size in bytes of every message (LIST), by message number.
    std::vector<std::pair<long, std::uint64_t>> Sizes();
    // Streams the message to file: written under file + ".part" and renamed
    // when complete, so a cut-off message leaves no file of its name. After
    // any failed command the session's connection is gone: the next command
    // logs on anew, and the message numbers may then have changed.
    void Retrieve(long number, const std::filesystem::path& file);
    void Delete(long number);
    // Unmarks every deletion of this session (RSET).
    void Reset();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// For a server reached without TLS from the first byte: a server that
// sends no greeting at once is asked whether it speaks TLS (a handshake,
// nothing else is sent), all within seconds; if it does, the MailError says
// "this port speaks TLS: write pop3s://host:port". Otherwise it returns, and
// the caller's own attempt tells what is wrong, if anything.
void ExpectGreeting(const MailServer& server, bool smtp, long seconds = 5);

// One SMTP connection: sends messages, ends with QUIT when closed or destroyed.
// In URL form a user name that is not blank logs on.
class SmtpConnection {
public:
    SmtpConnection(const MailServer& server, const std::string& user, const std::string& password,
                   MailOptions options = DefaultMailOptions());
    ~SmtpConnection();
    SmtpConnection(const SmtpConnection&) = delete;
    SmtpConnection& operator=(const SmtpConnection&) = delete;

    // data: the whole message, header lines and body, with CR LF line ends.
    void Send(const std::string& from, const std::string& to, const std::string& data);
    void Close();
    // Connects and logs on (in URL form) without sending a message: a NOOP.
    void LogOn();
    // What a message would meet before its recipients: EHLO, STARTTLS and
    // AUTH as for Send, then "MAIL FROM:<from>", taken back with RSET.
    void TrySender(const std::string& from);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace gavlin
