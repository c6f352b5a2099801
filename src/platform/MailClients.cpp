#include "platform/MailClients.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/Failure.h"
#include "platform/Interrupt.h"

namespace gavlin {

namespace {

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string_view Blankless(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// "host", "host:port" or "[v6]:port" -> host and port text; throws when malformed.
void SplitHostPort(std::string_view hp, std::string_view field, std::string& host, std::string& port) {
    auto bad = [&] { return MailError("The mail server \"" + std::string(field) + "\" is not a host name."); };
    if (hp.empty()) throw bad();
    std::string_view rest;
    if (hp.front() == '[') {
        auto close = hp.find(']');
        if (close == std::string_view::npos) throw bad();
        host = std::string(hp.substr(0, close + 1));
        rest = hp.substr(close + 1);
    } else {
        auto colon = hp.find(':');
        host = std::string(hp.substr(0, colon));
        rest = colon == std::string_view::npos ? std::string_view() : hp.substr(colon);
    }
    if (host.empty() || host == "[]") throw bad();
    for (char c : host)
        if (c == ' ' || c == '@' || c == '/' || c == '\\' || c == '?' || c == '#' || static_cast<unsigned char>(c) < 33)
            throw bad();
    port.clear();
    if (!rest.empty()) {
        if (rest.front() != ':' || rest.size() < 2 || rest.size() > 6) throw bad();
        long v = 0;
        for (char c : rest.substr(1)) {
            if (c < '0' || c > '9') throw bad();
            v = v * 10 + (c - '0');
        }
        if (v < 1 || v > 65535) throw bad();
        port = std::to_string(v);
    }
}

MailServer ParseHost(std::string_view raw, const char* plain, const char* secure, const char* defaultPort,
                     const char* startTlsPort) {
    const std::string_view field = Blankless(raw);
    if (field.empty()) throw MailError("No mail server is set in the configuration.");
    MailServer s;
    std::string_view hp = field;
    std::string scheme = plain;
    const auto sep = field.find("://");
    if (sep != std::string_view::npos) {
        const std::string given = Lower(field.substr(0, sep));
        if (given == secure) {
            s.tls = MailServer::Tls::Implicit;
            scheme = secure;
        } else if (given == plain) {
            s.tls = MailServer::Tls::StartTls;
        } else {
            throw MailError("The mail server \"" + std::string(field) + "\" must begin with " + plain + ":// or " +
                            secure + "://.");
        }
        s.urlForm = true;
        hp = field.substr(sep + 3);
        const auto slash = hp.find('/');
        if (slash != std::string_view::npos) hp = hp.substr(0, slash);
    }
    std::string host, port;
    SplitHostPort(hp, field, host, port);
    if (port.empty())
        port = s.tls == MailServer::Tls::Implicit   ? ""
               : s.tls == MailServer::Tls::StartTls ? startTlsPort
                                                    : defaultPort;
    s.url = scheme + "://" + host + (port.empty() ? "" : ":" + port);
    return s;
}

size_t AppendText(char* data, size_t size, size_t n, void* p) {
    auto* s = static_cast<std::string*>(p);
    if (s->size() > (64u << 20)) return 0;  // a listing of this size is no listing
    s->append(data, size * n);
    return size * n;
}

size_t Discard(char*, size_t size, size_t n, void*) {
    return size * n;
}

struct MessageFile {
    std::FILE* f;
    std::uintmax_t bytes = 0;
    char last[2] = {0, 0};
};

size_t WriteFile(char* data, size_t size, size_t n, void* p) {
    auto* m = static_cast<MessageFile*>(p);
    const size_t len = size * n;
    if (std::fwrite(data, 1, len, m->f) != len) return 0;
    for (size_t i = len > 2 ? len - 2 : 0; i < len; ++i) {
        m->last[0] = m->last[1];
        m->last[1] = data[i];
    }
    m->bytes += len;
    return len;
}

std::string Upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string Line(const char* data, size_t size) {
    std::string line(data, size);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
}

// A curl handle with the settings every session shares. It follows the
// conversation (commands and reply lines) so that a failure can say what the
// server was asked and what it answered.
struct Handle {
    CURL* h = nullptr;
    char errbuf[CURL_ERROR_SIZE] = {};
    bool smtp;
    std::string serverName;
    std::string hostPart;  // "host:port"
    long connectSeconds, stallSeconds;
    std::string verb, argument;  // of the last command sent; a password is never kept
    std::string reply;           // the last reply line since that command
    bool dataSent = false;       // SMTP: the message went out after DATA
    bool quitting = false;       // QUIT has gone out
    const std::atomic<bool>* cancel;
    bool stopOnSignal;
    // The stall watch: libcurl's own low-speed check averages over several
    // seconds, so after a burst a stall would last longer than the time-out.
    std::chrono::steady_clock::time_point lastMoved;
    curl_off_t down = 0, up = 0;
    bool stalled = false;
    bool tokenNeedsTls = false;  // an OAuth2 token for a host written without a scheme

    static int Progress(void* p, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
        auto* t = static_cast<Handle*>(p);
        if ((t->cancel && t->cancel->load()) || (t->stopOnSignal && PendingInterrupt() != 0)) return 1;
        const auto now = std::chrono::steady_clock::now();
        if (dlnow != t->down || ulnow != t->up) {
            t->down = dlnow;
            t->up = ulnow;
            t->lastMoved = now;
        } else if (now - t->lastMoved >= std::chrono::seconds(t->stallSeconds)) {
            t->stalled = true;
            return 1;
        }
        return 0;
    }

    Handle(const MailServer& server, const MailOptions& o, bool isSmtp)
        : smtp(isSmtp),
          connectSeconds(o.connectSeconds),
          stallSeconds(o.stallSeconds),
          cancel(o.cancel),
          stopOnSignal(o.stopOnSignal) {
        hostPart = server.url.substr(server.url.find("://") + 3);
        serverName = std::string(smtp ? "SMTP" : "POP3") + " server " + (server.urlForm ? server.url : hostPart);
        GlobalInit();
        h = curl_easy_init();
        if (!h) throw MailError("The mail client could not start.");
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, o.connectSeconds);
        curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, o.stallSeconds);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, o.stallSeconds);
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, Progress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "pop3,pop3s,smtp,smtps");
        // A token is a credential like a password and never goes in clear
        // text: on a plain host it needs STLS/STARTTLS, and without it the
        // log-on is refused before anything is said. (SMTP logs on only in
        // URL form, which has TLS already.)
        tokenNeedsTls = o.bearer && server.tls == MailServer::Tls::None && !smtp;
        curl_easy_setopt(h, CURLOPT_USE_SSL,
                         server.tls == MailServer::Tls::StartTls || tokenNeedsTls ? static_cast<long>(CURLUSESSL_ALL)
                                                                                  : static_cast<long>(CURLUSESSL_NONE));
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        if (const char* ca = std::getenv("GAVLIN_CA_FILE"); ca && *ca) curl_easy_setopt(h, CURLOPT_CAINFO, ca);
        // The trace is the only way to see both sides of the conversation;
        // with a trace function set, nothing goes to standard error.
        curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, Trace);
        curl_easy_setopt(h, CURLOPT_DEBUGDATA, this);
        curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
    }
    ~Handle() {
        if (h) curl_easy_cleanup(h);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    static int Trace(CURL*, curl_infotype type, char* data, size_t size, void* p) {
        auto* t = static_cast<Handle*>(p);
        // A command or a reply line moves too, not only the message's bytes.
        if (type != CURLINFO_TEXT) t->lastMoved = std::chrono::steady_clock::now();
        if (t->quitting) return 0;  // the goodbye after a failure must not hide the failure
        if (type == CURLINFO_HEADER_OUT) {
            const std::string line = Line(data, size);
            const auto blank = line.find(' ');
            if (Upper(line.substr(0, blank)) == "QUIT") {
                t->quitting = true;
                return 0;
            }
            t->verb = Upper(line.substr(0, blank));
            const bool keep = t->verb == "RETR" || t->verb == "DELE" || t->verb == "MAIL" || t->verb == "RCPT";
            t->argument = keep && blank != std::string::npos ? line.substr(blank + 1) : std::string();
            t->reply.clear();
            t->dataSent = false;
        } else if (type == CURLINFO_HEADER_IN) {
            // A reply of several lines arrives line by line; its last line counts.
            std::string line = Line(data, size);
            if (const auto nl = line.rfind('\n'); nl != std::string::npos) line.erase(0, nl + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty()) t->reply = line;
        } else if (type == CURLINFO_DATA_OUT) {
            t->dataSent = true;
        }
        return 0;
    }

    void perform() {
        begin();
        const CURLcode rc = curl_easy_perform(h);
        if (rc != CURLE_OK) fail(rc);
    }

    // Before each transfer: a fresh account of the conversation and of the stall watch.
    void begin() {
        errbuf[0] = 0;
        verb.clear();
        argument.clear();
        reply.clear();
        dataSent = false;
        quitting = false;
        lastMoved = std::chrono::steady_clock::now();
        down = up = 0;
        stalled = false;
    }

    // A refusal: "-ERR ..." from POP3, a 4xx or 5xx reply from SMTP.
    bool refused() const {
        if (smtp) return reply.size() >= 3 && (reply[0] == '4' || reply[0] == '5');
        return reply.rfind("-ERR", 0) == 0;
    }

    // What the server was doing when it went silent or away, in the operator's words.
    std::string doing() const {
        if (verb == "RETR") return " while sending message " + argument;
        if (verb == "DELE") return " while deleting message " + argument;
        if (verb == "UIDL" || verb == "LIST") return " while listing the mailbox";
        if (verb == "DATA") return dataSent ? " while taking the message" : " after DATA";
        if (verb == "MAIL" || verb == "RCPT") return " during " + verb + " " + argument;
        return verb.empty() ? std::string() : " after " + verb;
    }

    // What was refused, for a refusal's line.
    std::string refusedWhat() const {
        std::string address = argument.substr(argument.find(':') + 1);  // "FROM:<a@b> SIZE=123"
        address = address.substr(0, address.find(' '));
        if (verb == "MAIL") return "the sender " + address + " was refused";
        if (verb == "RCPT") return "the recipient " + address + " was refused";
        if (verb == "DATA") return dataSent ? "the message was refused at the end of the data" : "DATA was refused";
        if (verb == "RETR") return "message " + argument + " was refused";
        if (verb == "DELE") return "the deletion of message " + argument + " was refused";
        // Refused before any command: the server's greeting turned the connection away.
        if (verb.empty()) return "the server refused the connection";
        return verb + " was refused";
    }

    // After a time-out or a lost connection nothing more is said: the closing
    // QUIT or RSET would wait out a second full time-out for nothing.
    void abandonConnection() {
        curl_socket_t sock = CURL_SOCKET_BAD;
        if (curl_easy_getinfo(h, CURLINFO_ACTIVESOCKET, &sock) == CURLE_OK && sock != CURL_SOCKET_BAD)
            ::shutdown(sock, SHUT_RDWR);
    }

    // Whole seconds since anything moved: how long the server was silent
    // before the time-out that ended the wait (the connection's or an answer's).
    long silentSeconds() const {
        const auto silent = std::chrono::steady_clock::now() - lastMoved;
        return std::max(1L, static_cast<long>(std::lround(std::chrono::duration<double>(silent).count())));
    }

    [[noreturn]] void fail(CURLcode rc) {
        using K = MailError::Kind;
        const std::string said = WithoutErrorNumber(*errbuf ? errbuf : curl_easy_strerror(rc));
        const std::string head = serverName + ": ";
        if (rc == CURLE_ABORTED_BY_CALLBACK && stalled) rc = CURLE_OPERATION_TIMEDOUT;
        const int code = static_cast<int>(rc);
        const bool logOnVerb = verb == "USER" || verb == "PASS" || verb == "AUTH" || verb == "APOP";
        if (rc == CURLE_ABORTED_BY_CALLBACK && stopOnSignal && PendingInterrupt() != 0) {
            abandonConnection();
            CheckInterrupted();
        }
        if (rc == CURLE_ABORTED_BY_CALLBACK) throw MailError("The operation was cancelled.", code);
        if (rc == CURLE_LOGIN_DENIED || (logOnVerb && refused()))
            throw MailError(head + "log-on refused" + (reply.empty() ? "" : ": " + reply), code, K::LogOn, reply);
        if (refused()) {
            // 530 asks for a log-on or STARTTLS first: the settings, not this notice.
            const bool permanent = smtp && reply[0] == '5' && reply.rfind("530", 0) != 0 &&
                                   (verb == "MAIL" || verb == "RCPT" || verb == "DATA");
            MailError e(head + refusedWhat() + ": " + reply, code, K::Refused, reply, permanent);
            e.command = verb;
            throw e;
        }
        switch (rc) {
            case CURLE_COULDNT_RESOLVE_HOST:
            case CURLE_COULDNT_RESOLVE_PROXY:
            case CURLE_COULDNT_CONNECT:
                throw MailError(head + "server not reachable (" + said + ")", code, K::Unreachable);
            case CURLE_OPERATION_TIMEDOUT: {
                abandonConnection();
                // The figure is the wait that ended: the connection's time-out while
                // connecting and logging on, the stall watch's afterwards.
                const long waited = stalled ? stallSeconds : silentSeconds();
                if (verb.empty() && reply.empty()) {
                    curl_off_t connected = 0;
                    curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connected);
                    // Nothing said and nothing asked in this transfer: no connection came about.
                    if (connected == 0)
                        throw MailError(
                            head + "server not reachable (no connection within " + std::to_string(waited) + " seconds)",
                            code, K::Unreachable);
                    throw MailError(
                        head + "connected, but the server sent no greeting in " + std::to_string(waited) + " seconds",
                        code, K::TimedOut);
                }
                throw MailError(head + "no answer for " + std::to_string(waited) + " seconds" + doing(), code,
                                K::TimedOut);
            }
            case CURLE_PEER_FAILED_VERIFICATION:
            case CURLE_SSL_CACERT_BADFILE:
            case CURLE_SSL_ISSUER_ERROR:
                throw MailError(head + "certificate not trusted (" + said + ")", code, K::Certificate);
            case CURLE_USE_SSL_FAILED:
                if (tokenNeedsTls)
                    throw MailError(head + "an OAuth2 token is never sent in clear text, and the server offers no " +
                                        (smtp ? "STARTTLS" : "STLS") + "; nothing was sent. Write the host as " +
                                        (smtp ? "smtps://" : "pop3s://") + hostPart + " (TLS from the first byte)",
                                    code, K::Certificate);
                throw MailError(head + "the server offers no STARTTLS; nothing was sent in clear", code,
                                K::Certificate);
            case CURLE_SSL_CONNECT_ERROR:
                throw MailError(head + "secure connection failed (" + said + ")", code, K::Certificate);
            case CURLE_GOT_NOTHING:
            case CURLE_SEND_ERROR:
            case CURLE_RECV_ERROR:
            case CURLE_PARTIAL_FILE:
            case CURLE_WEIRD_SERVER_REPLY:
                abandonConnection();
                throw MailError(head + "the server closed the connection" + doing(), code, K::Dropped);
            default:
                throw MailError(head + said, code);
        }
    }
};

}  // namespace

MailServer ParsePop3Host(std::string_view field) {
    return ParseHost(field, "pop3", "pop3s", "110", "110");
}
MailServer ParseSmtpHost(std::string_view field) {
    // A URL without a port means message submission (587, STARTTLS): port 25
    // is for servers talking to servers, and many networks block it.
    return ParseHost(field, "smtp", "smtps", "25", "587");
}

MailOptions DefaultMailOptions() {
    MailOptions o;
    if (const char* t = std::getenv("GAVLIN_MAIL_TIMEOUT"); t && *t) {
        const long v = std::strtol(t, nullptr, 10);
        if (v > 0) o.connectSeconds = o.stallSeconds = v;
    }
    return o;
}

// ---------------------------------------------------------------- POP3

struct Pop3Session::Impl {
    MailServer server;
    Handle handle;
    Impl(const MailServer& s, const MailOptions& o) : server(s), handle(s, o, false) {}

    // A command with a one-line answer.
    void simple(const std::string& command) {
        CURL* h = handle.h;
        curl_easy_setopt(h, CURLOPT_URL, (server.url + "/").c_str());
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, command.c_str());
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Discard);
        handle.perform();
    }
};

Pop3Session::Pop3Session(const MailServer& server, const std::string& user, const std::string& password,
                         MailOptions options)
    : impl_(std::make_unique<Impl>(server, options)) {
    curl_easy_setopt(impl_->handle.h, CURLOPT_USERNAME, user.c_str());
    curl_easy_setopt(impl_->handle.h, options.bearer ? CURLOPT_XOAUTH2_BEARER : CURLOPT_PASSWORD, password.c_str());
}

Pop3Session::~Pop3Session() = default;

namespace {

// The lines of a multi-line answer ("UIDL", "LIST"), each "number rest".
std::vector<std::pair<long, std::string>> NumberedLines(CURL* h, const std::string& url, Handle& handle,
                                                        const char* command) {
    std::string listing;
    curl_easy_setopt(h, CURLOPT_URL, (url + "/").c_str());
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, command);
    curl_easy_setopt(h, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, AppendText);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &listing);
    handle.perform();
    if (!listing.empty() && listing.back() != '\n') handle.fail(CURLE_PARTIAL_FILE);
    std::vector<std::pair<long, std::string>> out;
    std::size_t start = 0;
    while (start < listing.size()) {
        std::size_t end = listing.find('\n', start);
        if (end == std::string::npos) end = listing.size();
        std::string line = listing.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        const auto blank = line.find(' ');
        char* stop = nullptr;
        const long n = std::strtol(line.c_str(), &stop, 10);
        if (blank == std::string::npos || n <= 0 || stop != line.c_str() + blank)
            throw MailError(std::string(command) + ": the server's answer cannot be read: " + line);
        std::string rest = line.substr(blank + 1);
        while (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
        out.emplace_back(n, std::move(rest));
    }
    return out;
}

}  // namespace

std::vector<std::pair<long, std::uint64_t>> Pop3Session::Sizes() {
    std::vector<std::pair<long, std::uint64_t>> sizes;
    for (auto& [n, rest] : NumberedLines(impl_->handle.h, impl_->server.url, impl_->handle, "LIST")) {
        char* stop = nullptr;
        const unsigned long long size = std::strtoull(rest.c_str(), &stop, 10);
        if (stop == rest.c_str()) throw MailError("LIST: the server's answer cannot be read: " + rest);
        sizes.emplace_back(n, static_cast<std::uint64_t>(size));
    }
    return sizes;
}

std::vector<Pop3Entry> Pop3Session::List() {
    std::vector<Pop3Entry> entries;
    for (auto& [n, uid] : NumberedLines(impl_->handle.h, impl_->server.url, impl_->handle, "UIDL")) {
        if (uid.empty()) throw MailError("UIDL: the server gave a message without an id");
        entries.push_back({n, std::move(uid)});
    }
    return entries;
}

void Pop3Session::Retrieve(long number, const std::filesystem::path& file) {
    const auto part = std::filesystem::path(file.string() + ".part");
    // Mail is the visitors' data: only the operator reads it (the umask can only take bits away).
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::FILE* f = fd < 0 ? nullptr : ::fdopen(fd, "wb");
    if (fd >= 0 && !f) ::close(fd);
    if (!f) throw MailError("The file " + part.string() + " cannot be written: " + std::strerror(errno));
    CURL* h = impl_->handle.h;
    curl_easy_setopt(h, CURLOPT_URL, (impl_->server.url + "/" + std::to_string(number)).c_str());
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, nullptr);
    curl_easy_setopt(h, CURLOPT_NOBODY, 0L);
    MessageFile out{f};
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, WriteFile);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &out);
    impl_->handle.begin();
    CURLcode rc = curl_easy_perform(h);
    // libcurl ends a RETR without an error when the server closes the
    // connection before the final "." line. It holds back a CR LF until it
    // knows that no "." follows, so a complete message, and only a complete
    // one, ends in CR LF.
    if (rc == CURLE_OK && !(out.last[0] == '\r' && out.last[1] == '\n')) rc = CURLE_PARTIAL_FILE;
    const bool flushed = std::fflush(f) == 0 && ::fileno(f) >= 0;
    const bool closed = std::fclose(f) == 0;
    std::error_code ec;
    if (rc != CURLE_OK || !flushed || !closed) {
        std::filesystem::remove(part, ec);
        if (rc == CURLE_WRITE_ERROR || rc == CURLE_OK)
            throw MailError("The file " + part.string() + " cannot be written.", static_cast<int>(rc));
        impl_->handle.fail(rc);
    }
    std::filesystem::rename(part, file, ec);
    if (ec) {
        std::filesystem::remove(part, ec);
        throw MailError("The file " + file.string() + " cannot be written.");
    }
}

void Pop3Session::Delete(long number) {
    impl_->simple("DELE " + std::to_string(number));
}

void Pop3Session::Reset() {
    impl_->simple("RSET");
}

// ---------------------------------------------------------------- SMTP

struct SmtpConnection::Impl {
    MailServer server;
    Handle handle;
    Impl(const MailServer& s, const MailOptions& o) : server(s), handle(s, o, true) {}
};

namespace {
struct Reader {
    const std::string* data;
    std::size_t pos = 0;
};
size_t ReadData(char* buffer, size_t size, size_t n, void* p) {
    auto* r = static_cast<Reader*>(p);
    const std::size_t left = r->data->size() - r->pos;
    const std::size_t take = std::min(left, size * n);
    std::memcpy(buffer, r->data->data() + r->pos, take);
    r->pos += take;
    return take;
}
}  // namespace

SmtpConnection::SmtpConnection(const MailServer& server, const std::string& user, const std::string& password,
                               MailOptions options)
    : impl_(std::make_unique<Impl>(server, options)) {
    if (server.urlForm && !user.empty()) {
        curl_easy_setopt(impl_->handle.h, CURLOPT_USERNAME, user.c_str());
        curl_easy_setopt(impl_->handle.h, options.bearer ? CURLOPT_XOAUTH2_BEARER : CURLOPT_PASSWORD, password.c_str());
    }
    curl_easy_setopt(impl_->handle.h, CURLOPT_URL, (server.url + "/").c_str());
}

SmtpConnection::~SmtpConnection() = default;

void SmtpConnection::Send(const std::string& from, const std::string& to, const std::string& data) {
    CURL* h = impl_->handle.h;
    const std::string sender = "<" + from + ">";
    curl_slist* rcpt = curl_slist_append(nullptr, ("<" + to + ">").c_str());
    if (!rcpt) throw MailError("The mail client is out of memory.");
    Reader reader{&data};
    curl_easy_setopt(h, CURLOPT_MAIL_FROM, sender.c_str());
    curl_easy_setopt(h, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, ReadData);
    curl_easy_setopt(h, CURLOPT_READDATA, &reader);
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(data.size()));
    impl_->handle.begin();
    const CURLcode rc = curl_easy_perform(h);
    curl_easy_setopt(h, CURLOPT_MAIL_RCPT, nullptr);
    curl_slist_free_all(rcpt);
    if (rc != CURLE_OK) impl_->handle.fail(rc);
}

void SmtpConnection::Close() {
    impl_.reset();
}

void SmtpConnection::TrySender(const std::string& from) {
    CURL* h = impl_->handle.h;
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Discard);
    // Without recipients libcurl sends the command alone, after EHLO,
    // STARTTLS and AUTH; the connection stays for the RSET.
    const std::string mail = "MAIL FROM:<" + from + ">";
    for (const char* command : {mail.c_str(), "RSET"}) {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, command);
        impl_->handle.begin();
        const CURLcode rc = curl_easy_perform(h);
        if (rc != CURLE_OK) {
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, nullptr);
            impl_->handle.fail(rc);
        }
    }
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, nullptr);
}

namespace {

// A TCP connection to host:port within seconds, or -1.
int ConnectWithin(const std::string& host, const std::string& port, long seconds) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return -1;
    int fd = -1;
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0 && errno != EINPROGRESS) {
            ::close(fd);
            fd = -1;
            continue;
        }
        pollfd p{fd, POLLOUT, 0};
        int err = 0;
        socklen_t len = sizeof err;
        if (::poll(&p, 1, static_cast<int>(seconds * 1000)) != 1 ||
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    return fd;
}

size_t CountHeader(char*, size_t size, size_t n, void* p) {
    *static_cast<std::size_t*>(p) += size * n;
    return size * n;
}

// Whether the server at hostPort greets over TLS. Only the handshake and the
// greeting: no user is set, so nothing is logged on and no secret is sent.
// The certificate is not checked here; the real connection checks it.
bool SpeaksTls(const std::string& hostPort, bool smtp, long seconds) {
    GlobalInit();
    CURL* h = curl_easy_init();
    if (!h) return false;
    std::size_t heard = 0;
    curl_easy_setopt(h, CURLOPT_URL, ((smtp ? "smtps://" : "pop3s://") + hostPort + "/").c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, smtp ? "smtps" : "pop3s");
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, seconds);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, seconds);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "NOOP");
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Discard);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, CountHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &heard);
    const CURLcode rc = curl_easy_perform(h);
    curl_easy_cleanup(h);
    return rc == CURLE_OK || heard > 0;
}

}  // namespace

void ExpectGreeting(const MailServer& server, bool smtp, long seconds) {
    if (server.tls == MailServer::Tls::Implicit) return;
    const std::string hostPort = server.url.substr(server.url.find("://") + 3);
    const auto colon = hostPort.rfind(':');
    std::string host = hostPort.substr(0, colon);
    if (host.size() > 1 && host.front() == '[') host = host.substr(1, host.size() - 2);
    // A server greets at once; the TLS handshake after a silence takes the rest.
    const long greetSeconds = std::max(1L, seconds * 3 / 5);
    const int fd = ConnectWithin(host, hostPort.substr(colon + 1), greetSeconds);
    if (fd < 0) return;
    pollfd p{fd, POLLIN, 0};
    const bool greeted = ::poll(&p, 1, static_cast<int>(greetSeconds * 1000)) == 1;
    ::close(fd);
    if (greeted || !SpeaksTls(hostPort, smtp, std::max(1L, seconds - greetSeconds))) return;
    throw MailError(std::string(smtp ? "SMTP" : "POP3") + " server " + (server.urlForm ? server.url : hostPort) +
                        ": this port speaks TLS: write " + (smtp ? "smtps://" : "pop3s://") + hostPort,
                    0, MailError::Kind::Certificate);
}

void SmtpConnection::LogOn() {
    CURL* h = impl_->handle.h;
    // Without recipients libcurl sends the command alone, after EHLO, STARTTLS and AUTH.
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "NOOP");
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Discard);
    impl_->handle.begin();
    const CURLcode rc = curl_easy_perform(h);
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, nullptr);
    if (rc != CURLE_OK) impl_->handle.fail(rc);
}

}  // namespace gavlin
