#include "platform/FtpClient.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "platform/Failure.h"
#include "platform/SftpSession.h"

namespace gavlin {

namespace {

// curl_global_init runs once per process, before any handle is made; every FtpClient constructor
// goes through this flag.
std::once_flag curlInitOnce;

bool AllDigits(const std::string& s) {
    // Allows at most five digits; ParseFtpHost checks the range 1..65535 itself.
    if (s.empty() || s.size() > 5) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

bool ValidHostName(const std::string& s) {
    if (s.empty()) return false;
    // Only letters, digits, dots, hyphens and underscores pass, so a path or a leftover colon
    // makes the host invalid.
    for (unsigned char c : s)
        if (!(std::isalnum(c) || c == '.' || c == '-' || c == '_')) return false;
    return true;
}

std::string Escape(CURL* curl, const std::string& part) {
    char* e = curl_easy_escape(curl, part.data(), static_cast<int>(part.size()));
    std::string out = e ? e : "";
    curl_free(e);
    return out;
}

// A remote directory as a URL path ending in "/": each part escaped, and an
// absolute directory marked with "%2F" so that libcurl starts at the root.
std::string DirectoryPath(CURL* curl, const std::string& dir) {
    std::string joined;
    std::size_t start = 0;
    while (start <= dir.size()) {
        std::size_t end = dir.find('/', start);
        if (end == std::string::npos) end = dir.size();
        // Empty parts from leading or doubled slashes are skipped. Example: "/in box/x" gives
        // "in%20box/x/" and, being absolute, "/%2Fin%20box/x/"; "" gives "/".
        if (end > start) joined += Escape(curl, dir.substr(start, end - start)) + "/";
        start = end + 1;
    }
    const bool absolute = !dir.empty() && dir[0] == '/';
    return std::string("/") + (absolute ? "%2F" : "") + joined;
}

// A remote name with a sub-folder ("pictures/abc.jpg"): the folder and the bare name.
struct Split {
    std::string folder, name;
};
// A slash only at the start ("/abc") is not taken as a folder, and the name stays whole.
Split SplitFolder(const std::string& remote) {
    const std::size_t slash = remote.rfind('/');
    if (slash == std::string::npos || slash == 0) return {{}, remote};
    return {remote.substr(0, slash), remote.substr(slash + 1)};
}

// The URL path of a sub-folder of the current directory ("pictures/"), empty for none.
std::string SubFolderPath(CURL* curl, const std::string& folder) {
    std::string path;
    std::size_t start = 0;
    // Unlike DirectoryPath there is no leading "/", and an empty folder gives "", because the
    // result is appended after the current directory's path.
    while (start < folder.size()) {
        std::size_t end = folder.find('/', start);
        if (end == std::string::npos) end = folder.size();
        if (end > start) path += Escape(curl, folder.substr(start, end - start)) + "/";
        start = end + 1;
    }
    return path;
}

struct Upload {
    int fd = -1;
    std::atomic<std::int64_t>* sent = nullptr;
};

size_t ReadFromFile(char* buffer, size_t size, size_t items, void* userdata) {
    auto* up = static_cast<Upload*>(userdata);
    for (;;) {
        // size * items is the room in libcurl's buffer. A read interrupted by a signal is tried
        // again; any other read error aborts the transfer.
        ssize_t n = ::read(up->fd, buffer, size * items);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return CURL_READFUNC_ABORT;
        *up->sent += n;
        // Every byte read is added to sent, which bytesSent reports; a read of 0 at end of file
        // tells libcurl the upload is complete.
        return static_cast<size_t>(n);
    }
}

// Some servers list "dir/name" for NLST of a directory.
std::string RemoteBaseName(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

size_t AppendToString(char* data, size_t size, size_t items, void* userdata) {
    static_cast<std::string*>(userdata)->append(data, size * items);
    return size * items;
}

// Whether a name-only listing (one name a line) holds name.
bool ListingHolds(const std::string& listing, const std::string& name) {
    std::size_t start = 0;
    while (start < listing.size()) {
        std::size_t end = listing.find('\n', start);
        if (end == std::string::npos) end = listing.size();
        std::string line = listing.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A line matches when either the whole line or its last path part equals name.
        if (line == name || RemoteBaseName(line) == name) return true;
        start = end + 1;
    }
    return false;
}

// Keeps the last complete reply line the server sent ("550 Permission
// denied."), the last line of a multi-line reply included.
int FollowReplies(CURL*, curl_infotype type, char* data, size_t size, void* userdata) {
    // Only incoming header data, which for FTP is the server's reply lines, is looked at;
    // returning 0 lets libcurl go on.
    if (type != CURLINFO_HEADER_IN) return 0;
    auto* reply = static_cast<std::string*>(userdata);
    std::size_t start = 0;
    while (start < size) {
        std::size_t end = start;
        while (end < size && data[end] != '\n') ++end;
        std::string line(data + start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        // A final line is three digits followed by a space or nothing, so the continuation lines
        // of "250-first" then "250 done" are passed over and "250 done" is kept.
        const bool final = line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
                           std::isdigit(static_cast<unsigned char>(line[1])) &&
                           std::isdigit(static_cast<unsigned char>(line[2])) && (line.size() == 3 || line[3] == ' ');
        if (final) *reply = line;
        start = end + 1;
    }
    return 0;
}

int ReplyCode(const std::string& reply) {
    // Gives 0 when there is no reply, which is below every error threshold that Explain and
    // perform test.
    return reply.size() >= 3 ? std::atoi(reply.substr(0, 3).c_str()) : 0;
}

// libcurl waits for some replies inside one call (the "226" after the last
// byte of a STOR, the answer to QUIT) and only asks this callback, about once
// a second; the transfer loop's own check never runs meanwhile.
int StopWhenAsked(void* client, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A nonzero return makes libcurl stop with CURLE_ABORTED_BY_CALLBACK, which transfer counts as
    // abandoned.
    return static_cast<const std::function<bool()>*>(client)->operator()() ? 1 : 0;
}

bool ConnectionLost(int rc) {
    // These codes are read as the connection dropping, and perform marks such failures as
    // transient.
    return rc == CURLE_GOT_NOTHING || rc == CURLE_SEND_ERROR || rc == CURLE_RECV_ERROR || rc == CURLE_PARTIAL_FILE ||
           rc == CURLE_FTP_ACCEPT_FAILED || rc == CURLE_FTP_ACCEPT_TIMEOUT;
}

}  // namespace

std::optional<FtpServer> ParseFtpHost(const std::string& host) {
    FtpServer server;
    std::string rest = host;
    std::string defaultPort = "21";
    // The comparison ignores the case of the host text; the prefixes it is matched against are
    // lowercase.
    auto startsWith = [&](const char* prefix) {
        std::size_t n = std::strlen(prefix);
        if (rest.size() < n) return false;
        for (std::size_t i = 0; i < n; ++i)
            if (std::tolower(static_cast<unsigned char>(rest[i])) != prefix[i]) return false;
        return true;
    };
    std::string scheme = "ftp://";
    if (startsWith("sftp://")) {
        server.security = FtpServer::Security::Ssh;
        rest = rest.substr(7);
        defaultPort = "22";
        scheme = "sftp://";
    } else if (startsWith("ftps://")) {
        server.security = FtpServer::Security::Implicit;
        rest = rest.substr(7);
        defaultPort = "990";
        scheme = "ftps://";
    } else if (startsWith("ftp://")) {
        server.security = FtpServer::Security::Explicit;
        rest = rest.substr(6);
    }
    if (server.security != FtpServer::Security::None && !rest.empty() && rest.back() == '/') rest.pop_back();
    std::string name = rest, port = defaultPort;
    // The last colon separates the port: "h:2121" gives name "h" and port "2121", and "h:" fails
    // on its empty port.
    if (auto colon = rest.rfind(':'); colon != std::string::npos) {
        name = rest.substr(0, colon);
        port = rest.substr(colon + 1);
        if (!AllDigits(port) || std::stol(port) < 1 || std::stol(port) > 65535) return std::nullopt;
    }
    if (!ValidHostName(name)) return std::nullopt;
    server.url = scheme + name + ":" + port;
    return server;
}

// A Worker lives on the worker thread's stack inside run, and worker_ points to it only while run
// is in its loop.
struct FtpClient::Worker {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    FtpServer server;
    std::string user, password;
    // Starts at "/" and is changed only when an action succeeds.
    std::string dir = "/";              // URL path of the current remote directory
    std::string reply;                  // the server's last reply line in this action
    std::unique_ptr<SftpSession> sftp;  // SFTP goes through OpenSSH's client instead of libcurl
    // Atomic, because ReadFromFile adds to it on the worker thread while bytesSent reads it from
    // the caller's thread.
    std::atomic<std::int64_t> sent{0};
    char errbuf[CURL_ERROR_SIZE] = {};
    std::function<bool()> stopAsked;  // the owner quit or set the cancel flag
};

// thread_ is started last, after wake_ and timeouts_ are set, because run reads them.
FtpClient::FtpClient(std::function<void()> wake, FtpTimeouts timeouts) : wake_(std::move(wake)), timeouts_(timeouts) {
    std::call_once(curlInitOnce, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    thread_ = std::thread([this] { run(); });
}

FtpClient::~FtpClient() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
        // Waking the multi handle cuts short the poll in transfer, so the worker sees quit_ at
        // once.
        if (worker_ && worker_->multi) curl_multi_wakeup(worker_->multi);
    }
    cv_.notify_all();
    // join waits for run to leave its loop; an event finished after quit is dropped, not queued.
    thread_.join();
}

FtpClient::Start FtpClient::post(Action action) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only one action at a time: working_ is cleared when its event is taken, not when the
        // worker finishes it.
        if (working_) return Start::Busy;
        working_ = true;
        pending_ = std::move(action);
    }
    cv_.notify_all();
    return Start::Started;
}

FtpClient::Start FtpClient::Connect() {
    // host_, user_ and password_ are copied into the action as they stand at this call.
    return post(Action{Action::Kind::Connect, host_, user_, password_, {}, {}, {}});
}
FtpClient::Start FtpClient::ChangeDir(const std::string& remoteDir) {
    return post(Action{Action::Kind::ChangeDir, {}, {}, {}, remoteDir, {}, {}});
}
FtpClient::Start FtpClient::PutFile(const std::filesystem::path& localFile, const std::string& remoteName,
                                    const std::string& temporaryName) {
    return post(Action{Action::Kind::Put, {}, {}, {}, remoteName, localFile, temporaryName});
}
FtpClient::Start FtpClient::ListDir() {
    return post(Action{Action::Kind::List, {}, {}, {}, {}, {}, {}});
}
FtpClient::Start FtpClient::DeleteFile(const std::string& remoteName) {
    return post(Action{Action::Kind::Delete, {}, {}, {}, remoteName, {}, {}});
}
FtpClient::Start FtpClient::Disconnect() {
    return post(Action{Action::Kind::Disconnect, {}, {}, {}, {}, {}, {}});
}

std::optional<FtpEvent> FtpClient::TakeEvent() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (events_.empty()) return std::nullopt;
    FtpEvent e = std::move(events_.front());
    events_.pop_front();
    // Taking the event is what lets the next post start.
    working_ = false;
    return e;
}

FtpEvent FtpClient::WaitEvent() {
    std::unique_lock<std::mutex> lock(mutex_);
    // Blocks without a time limit until the worker queues an event.
    cv_.wait(lock, [&] { return !events_.empty(); });
    FtpEvent e = std::move(events_.front());
    events_.pop_front();
    working_ = false;
    return e;
}

FtpEvent FtpClient::Finish(Start started) {
    // Turns a posted action into a blocking call: Busy throws, and so does any event whose kind is
    // not Completed, with its text.
    if (started != Start::Started) throw std::runtime_error("the FTP client is busy");
    FtpEvent e = WaitEvent();
    if (e.kind != FtpEvent::Kind::Completed) throw std::runtime_error(e.text);
    return e;
}

bool FtpClient::busy() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return working_;
}

std::int64_t FtpClient::bytesSent() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Gives 0 while no worker is running.
    return worker_ ? worker_->sent.load() : 0;
}

void FtpClient::setCancel(const std::atomic<bool>* flag) {
    std::lock_guard<std::mutex> lock(mutex_);
    cancel_ = flag;
    // Waking the multi handle lets a running transfer notice the new flag without waiting out its
    // poll.
    if (flag && worker_ && worker_->multi) curl_multi_wakeup(worker_->multi);
}

void FtpClient::run() {
    Worker w;
    w.multi = curl_multi_init();
    w.easy = curl_easy_init();
    // The flags are read under mutex_ because quit_ and cancel_ are set from other threads.
    w.stopAsked = [this] {
        std::lock_guard<std::mutex> lock(mutex_);
        return quit_ || (cancel_ && cancel_->load());
    };
    {
        std::lock_guard<std::mutex> lock(mutex_);
        worker_ = &w;
    }
    for (;;) {
        Action a;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Sleeps until an action is pending or the client is quitting.
            cv_.wait(lock, [&] { return quit_ || pending_.has_value(); });
            if (quit_) break;
            a = std::move(*pending_);
            pending_.reset();
        }
        FtpEvent event = perform(a);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // After a quit the finished event is dropped and not queued.
            if (quit_) break;
            events_.push_back(std::move(event));
        }
        cv_.notify_all();
        // wake_ is called outside the lock, after waiters on cv_ have been notified.
        if (wake_) wake_();
    }
    // Abandoned: close a connection kept between actions without waiting for
    // the server's answer to QUIT.
    curl_socket_t sock = CURL_SOCKET_BAD;
    if (curl_easy_getinfo(w.easy, CURLINFO_ACTIVESOCKET, &sock) == CURLE_OK && sock != CURL_SOCKET_BAD)
        ::shutdown(sock, SHUT_RDWR);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        worker_ = nullptr;
    }
    curl_easy_cleanup(w.easy);
    curl_multi_cleanup(w.multi);
}

int FtpClient::transfer(bool& abandoned) {
    Worker& w = *worker_;
    CURL* e = w.easy;
    CURLM* multi = w.multi;
    // The easy handle is added for this one transfer and removed afterwards, so the multi handle
    // never holds more than this transfer.
    curl_multi_add_handle(multi, e);
    CURLcode rc = CURLE_OK;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            rc = CURLE_FAILED_INIT;
            break;
        }
        if (running == 0) {
            int left = 0;
            // When nothing is running any more, the transfer's result comes from its DONE message.
            while (CURLMsg* msg = curl_multi_info_read(multi, &left))
                if (msg->msg == CURLMSG_DONE) rc = msg->data.result;
            break;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The flags are checked between rounds of perform; a stop found here ends the transfer
            // as abandoned, without reading a result.
            if (quit_ || (cancel_ && cancel_->load())) {
                abandoned = true;
                break;
            }
        }
        // A short wait: after the passive-mode reply libcurl sometimes sets no
        // timer of its own for starting the data connection and would sleep
        // the whole wait (a second a file); the waits end at once on socket
        // activity or on curl_multi_wakeup.
        curl_multi_poll(multi, nullptr, 0, 5, nullptr);
    }
    // An abort by StopWhenAsked counts as abandoned too.
    if (rc == CURLE_ABORTED_BY_CALLBACK) abandoned = true;
    if (abandoned) {
        // Stop at once: a dead socket keeps libcurl from waiting for any answer.
        curl_socket_t sock = CURL_SOCKET_BAD;
        if (curl_easy_getinfo(e, CURLINFO_ACTIVESOCKET, &sock) == CURLE_OK && sock != CURL_SOCKET_BAD)
            ::shutdown(sock, SHUT_RDWR);
    }
    curl_multi_remove_handle(multi, e);
    if (abandoned) {
        // The abandoned connection may still sit in the cache, waiting for a
        // reply that is never read: a later action starts on a fresh one.
        CURLM* fresh = curl_multi_init();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The swap is made under mutex_ because the destructor and setCancel wake w.multi from
            // other threads.
            w.multi = fresh;
        }
        curl_multi_cleanup(multi);
    }
    return rc;
}

std::string FtpClient::Explain(const Action& a, int rc, const std::string& reply, const std::string& curlText,
                               bool renameRefused) const {
    const Worker& w = *worker_;
    std::string step;
    switch (a.kind) {
        case Action::Kind::Connect:
            // A failure to connect or to resolve the host is put down to connecting; any other
            // failure during Connect to logging on.
            step = rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST ? std::string("connecting")
                                                                                   : "logging on as " + a.user;
            break;
        case Action::Kind::ChangeDir:
            step = "changing to the directory " + a.remote;
            break;
        case Action::Kind::Put:
            step = renameRefused ? "renaming " + a.temporary + " to " + a.remote : "sending " + a.remote;
            break;
        case Action::Kind::Delete:
            step = "deleting " + a.remote;
            break;
        case Action::Kind::List:
            step = "listing the directory";
            break;
        case Action::Kind::Disconnect:
            step = "disconnecting";
            break;
    }
    std::string cause;
    // A server reply of 400 or above is quoted as the cause, ahead of libcurl's own code.
    if (ReplyCode(reply) >= 400)
        cause = reply;
    else if (rc == CURLE_OPERATION_TIMEDOUT && a.kind == Action::Kind::Connect && reply.empty())
        cause = "no connection within " + std::to_string(timeouts_.connectSeconds) + " seconds";
    else if (rc == CURLE_OPERATION_TIMEDOUT)
        cause = "no answer for " +
                std::to_string(a.kind == Action::Kind::Put && w.sent > 0 ? timeouts_.stallSeconds
                                                                         : timeouts_.responseSeconds) +
                " seconds";
    else if (ConnectionLost(rc) || (rc == CURLE_WEIRD_SERVER_REPLY && reply.empty()))
        cause = "the server closed the connection";
    else
        cause = WithoutErrorNumber(curlText);
    const std::string url = w.server.url.empty() ? a.host : w.server.url;
    const auto at = url.find("://");
    return (at == std::string::npos ? url : url.substr(at + 3)) + ": " + step + ": " + cause;
}

FtpEvent FtpClient::perform(const Action& a) {
    Worker& w = *worker_;
    auto failed = [](int code, std::string text) {
        FtpEvent event;
        event.kind = FtpEvent::Kind::Failed;
        event.code = code;
        event.text = std::move(text);
        return event;
    };

    if (a.kind == Action::Kind::Connect) {
        // The host is parsed here only to choose between SFTP and libcurl; every Connect first
        // drops any earlier SFTP session.
        const auto server = ParseFtpHost(a.host);
        w.sftp.reset();
        if (server && server->security == FtpServer::Security::Ssh) {
            w.server = *server;
            w.sftp = std::make_unique<SftpSession>(timeouts_);
        }
    }
    if (w.sftp) return performSsh(a);

    if (a.kind == Action::Kind::Disconnect) {
        // Closing the connection cache sends QUIT; a fresh one serves a later Connect.
        CURLM* fresh = curl_multi_init();
        CURLM* old = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            old = w.multi;
            w.multi = fresh;
        }
        // The old handle is cleaned up outside the lock, after the new one has replaced it under
        // the lock, so other threads only ever wake a live handle.
        curl_multi_cleanup(old);
        // The directory goes back to the root, so a later Connect starts there.
        w.dir = "/";
        return {};
    }

    if (a.kind == Action::Kind::Connect) {
        auto server = ParseFtpHost(a.host);
        if (!server) return failed(CURLE_URL_MALFORMAT, "The host name \"" + a.host + "\" is not valid");
        w.server = *server;
        w.user = a.user;
        w.password = a.password;
        w.dir = "/";
    } else if (w.server.url.empty()) {
        return failed(CURLE_FAILED_INIT, "Not connected");
    }

    CURL* e = w.easy;
    // Resetting clears every option set for the previous action; everything this action needs is
    // set again below.
    curl_easy_reset(e);
    w.errbuf[0] = 0;
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, w.errbuf);
    // NOSIGNAL keeps libcurl from using signals for its timeouts on this thread, which is not the
    // main thread.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // The conversation is followed so that a failure can quote the server's own words.
    w.reply.clear();
    curl_easy_setopt(e, CURLOPT_DEBUGFUNCTION, FollowReplies);
    curl_easy_setopt(e, CURLOPT_DEBUGDATA, &w.reply);
    // VERBOSE has to be on for FollowReplies to receive the reply lines.
    curl_easy_setopt(e, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "ftp,ftps");
    curl_easy_setopt(e, CURLOPT_USERNAME, w.user.c_str());
    curl_easy_setopt(e, CURLOPT_PASSWORD, w.password.c_str());
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, timeouts_.connectSeconds);
    curl_easy_setopt(e, CURLOPT_SERVER_RESPONSE_TIMEOUT, timeouts_.responseSeconds);
    // A transfer below 1 byte a second for stallSeconds fails as a timeout.
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, timeouts_.stallSeconds);
    // The progress callback is only called with progress turned on, and that callback is how a
    // stop request reaches libcurl while it waits.
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, StopWhenAsked);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &w.stopAsked);
    if (w.server.security != FtpServer::Security::None) {
        // CURLUSESSL_ALL makes TLS required on both the control and the data connection; a server
        // without it makes the action fail.
        curl_easy_setopt(e, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
        // An extra trusted authority (a test CA) beside the system's ones.
        if (const char* ca = std::getenv("GAVLIN_CA_FILE"); ca && *ca) curl_easy_setopt(e, CURLOPT_CAINFO, ca);
    }

    std::string url;
    std::string listing;
    std::string dirAfter = w.dir;
    Upload upload;
    curl_slist* quote = nullptr;
    switch (a.kind) {
        case Action::Kind::Connect:
            url = w.server.url + "/";
            // With NOBODY and a directory URL, libcurl logs on and goes to that directory without
            // moving any data.
            curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
            break;
        case Action::Kind::ChangeDir:
            // The new directory becomes w.dir only when the action succeeds.
            dirAfter = DirectoryPath(e, a.remote);
            url = w.server.url + dirAfter;
            curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
            break;
        case Action::Kind::Put: {
            // O_NOFOLLOW refuses a symbolic link, and fstat on the open descriptor makes sure that
            // what is sent is a regular file.
            upload.fd = ::open(a.local.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            struct stat st {};
            if (upload.fd < 0 || ::fstat(upload.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
                std::string why = upload.fd < 0 ? std::strerror(errno) : "not a regular file";
                if (upload.fd >= 0) ::close(upload.fd);
                return failed(CURLE_READ_ERROR, "Cannot read " + a.local.string() + ": " + why);
            }
            w.sent = 0;
            upload.sent = &w.sent;
            // A file of a sub-folder (pictures/...) goes into it, made when
            // missing; the rename then runs there, with the bare names.
            const Split target = SplitFolder(a.temporary.empty() ? a.remote : a.temporary);
            // Example: w.dir "/up/" and temporary "pictures/a.tmp" give the URL
            // "<server>/up/pictures/a.tmp", with pictures made on the server when it is missing.
            url = w.server.url + w.dir + SubFolderPath(e, target.folder) + Escape(e, target.name);
            if (!target.folder.empty()) curl_easy_setopt(e, CURLOPT_FTP_CREATE_MISSING_DIRS, CURLFTP_CREATE_DIR_RETRY);
            if (!a.temporary.empty()) {
                // The RNFR and RNTO commands run after the upload, in the folder libcurl is then
                // in, so they use bare names.
                quote = curl_slist_append(nullptr, ("RNFR " + SplitFolder(a.temporary).name).c_str());
                quote = curl_slist_append(quote, ("RNTO " + SplitFolder(a.remote).name).c_str());
                curl_easy_setopt(e, CURLOPT_POSTQUOTE, quote);
            }
            curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
            curl_easy_setopt(e, CURLOPT_READFUNCTION, ReadFromFile);
            curl_easy_setopt(e, CURLOPT_READDATA, &upload);
            // The size taken from fstat tells libcurl how many bytes to expect from ReadFromFile.
            curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(st.st_size));
            break;
        }
        case Action::Kind::Delete: {
            const Split target = SplitFolder(a.remote);
            url = w.server.url + w.dir + SubFolderPath(e, target.folder);
            // DELE runs once libcurl has reached the folder's URL; a refused DELE comes back as
            // CURLE_QUOTE_ERROR.
            quote = curl_slist_append(nullptr, ("DELE " + target.name).c_str());
            curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
            curl_easy_setopt(e, CURLOPT_POSTQUOTE, quote);
            break;
        }
        case Action::Kind::List:
            url = w.server.url + w.dir;
            // MLSD is tried first; the plain listing below serves servers that refuse it.
            curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, "MLSD");
            curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, AppendToString);
            curl_easy_setopt(e, CURLOPT_WRITEDATA, &listing);
            break;
        case Action::Kind::Disconnect:
            break;
    }
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());

    bool abandoned = false;
    CURLcode rc = static_cast<CURLcode>(transfer(abandoned));
    std::string errorText;
    if (rc != CURLE_OK) {
        errorText = curl_easy_strerror(rc);
        // libcurl's error buffer is added when it says more than the code's generic text.
        if (w.errbuf[0] && errorText != w.errbuf) errorText += std::string(": ") + w.errbuf;
    }
    // The reply is kept before a second transfer below overwrites w.reply.
    std::string reply = w.reply;
    if (a.kind == Action::Kind::Delete && rc == CURLE_QUOTE_ERROR && !abandoned) {
        // A file that is gone already is as good as deleted: look for the name in the directory's listing.
        std::string listing;
        const std::string dirUrl = w.server.url + w.dir + SubFolderPath(e, SplitFolder(a.remote).folder);
        curl_easy_setopt(e, CURLOPT_POSTQUOTE, nullptr);
        curl_easy_setopt(e, CURLOPT_NOBODY, 0L);
        curl_easy_setopt(e, CURLOPT_DIRLISTONLY, 1L);
        curl_easy_setopt(e, CURLOPT_URL, dirUrl.c_str());
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, AppendToString);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &listing);
        // A successful listing that no longer holds the name turns the delete into a success; a
        // failed listing keeps the original error.
        if (transfer(abandoned) == CURLE_OK && !ListingHolds(listing, SplitFolder(a.remote).name)) rc = CURLE_OK;
    }
    if (a.kind == Action::Kind::List && rc != CURLE_OK && !abandoned) {
        // A server without MLSD: its long listing instead.
        listing.clear();
        w.errbuf[0] = 0;
        // Clearing the custom request lets libcurl use its own listing command on the retry.
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, nullptr);
        rc = static_cast<CURLcode>(transfer(abandoned));
        if (rc != CURLE_OK) {
            errorText = curl_easy_strerror(rc);
            if (w.errbuf[0] && errorText != w.errbuf) errorText += std::string(": ") + w.errbuf;
        }
        reply = w.reply;
    }
    // The file descriptor and the command list are freed on every path that reaches the transfer.
    if (upload.fd >= 0) ::close(upload.fd);
    curl_slist_free_all(quote);
    // Being abandoned wins over any other error code.
    if (abandoned) return failed(CURLE_ABORTED_BY_CALLBACK, "Abandoned");
    if (rc != CURLE_OK) {
        const bool renameRefused = a.kind == Action::Kind::Put && !a.temporary.empty() && rc == CURLE_QUOTE_ERROR;
        FtpEvent event = failed(rc, Explain(a, rc, reply, errorText, renameRefused));
        event.renameRefused = renameRefused;
        const int code = ReplyCode(reply);
        event.reply = code >= 400 ? reply : std::string();
        // 421, a timeout and a dropped connection are transient, i.e. worth trying again later.
        event.transient = code == 421 || rc == CURLE_OPERATION_TIMEDOUT || ConnectionLost(rc);
        // A failure counts as refused when the server answered 400 or above, other than 530,
        // outside Connect and not as a login denial; e.g. 550 on a STOR.
        event.refused = !event.transient && code >= 400 && code != 530 && a.kind != Action::Kind::Connect &&
                        rc != CURLE_LOGIN_DENIED;
        return event;
    }
    // The current directory changes only on success; for ChangeDir this is the new path.
    w.dir = dirAfter;
    FtpEvent done;
    done.listing = std::move(listing);
    return done;
}

FtpEvent FtpClient::performSsh(const Action& a) {
    Worker& w = *worker_;
    // The same stop test as Worker::stopAsked, given to every session call so that SFTP also ends
    // on quit or cancel.
    const SftpSession::Stop stop = [this] {
        std::lock_guard<std::mutex> lock(mutex_);
        return quit_ || (cancel_ && cancel_->load());
    };
    switch (a.kind) {
        case Action::Kind::Connect:
            return w.sftp->Connect(a.host, a.user, a.password, stop);
        case Action::Kind::ChangeDir:
            return w.sftp->ChangeDir(a.remote, stop);
        case Action::Kind::Put:
            return w.sftp->Put(a.local, a.remote, a.temporary, w.sent, stop);
        case Action::Kind::Delete:
            return w.sftp->Delete(a.remote, stop);
        case Action::Kind::List:
            return w.sftp->List(stop);
        case Action::Kind::Disconnect:
            break;
    }
    // Disconnect leaves the switch and ends here, and the session's Disconnect supplies the event.
    return w.sftp->Disconnect();
}

}  // namespace gavlin
