/*
 * Runs an SFTP client over a spawned OpenSSH ssh process. Connect starts ssh on the sftp subsystem
 * with a private folder holding an askpass script and two named pipes, through which passphrase
 * prompts reach this process, then reads the version greeting and the log-on directory. Requests
 * are framed into toServer_ by request (or directly by Put). pump moves bytes through ssh's pipes,
 * files each whole reply in replies_ under its id, and watches for stops and silence; await pumps
 * until its reply arrives. A loss is recorded in lost_ and turned into an event by lostEvent from
 * ssh's own error text.
 */
#include "platform/SftpSession.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

extern char** environ;

namespace gavlin {

namespace fs = std::filesystem;

namespace {

// Guards Asker. SetSshPassphraseAsker may replace it while answerAsk copies it, so both take this
// lock, and the asker itself runs outside it.
std::mutex askerMutex;
SshPassphraseAsker& Asker() {
    static SshPassphraseAsker asker;
    return asker;
}

// "[host]:port" as known_hosts names a host on another port than 22.
std::string KnownHostsName(const std::string& host, const std::string& port) {
    // For example, a host on port 2222 gives "[host]:2222"; no port, or 22, gives the bare host.
    return port.empty() || port == "22" ? host : "[" + host + "]:" + port;
}

// The text names the host as known_hosts spells it and gives an ssh-keyscan line to accept a key.
// changed adds the ssh-keygen -R step to drop the old key first.
std::string HostKeyRefusal(const std::string& host, const std::string& port, bool changed) {
    const std::string known = KnownHostsName(host, port);
    const std::string scan =
        "ssh-keyscan -p " + (port.empty() ? std::string("22") : port) + " " + host + " >> ~/.ssh/known_hosts";
    if (changed)
        return "The SSH host key of " + known +
               " is not the one recorded in ~/.ssh/known_hosts; refused, as the server may not be yours. If its key "
               "really changed, remove the old one with: ssh-keygen -R '" +
               known + "', then accept the new one after checking its fingerprint: " + scan;
    return "The SSH host key of " + known +
           " is not in ~/.ssh/known_hosts; refused. Accept it after checking its fingerprint with your host: " + scan;
}

// Single-quotes s for /bin/sh, each quote inside becoming '\''. For example, a'b gives 'a'\''b'.
std::string ShellQuoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Only trailing carriage returns, line feeds and spaces go; leading ones stay.
std::string Trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

// The home OpenSSH uses is the account's, not $HOME; where they differ (a
// test, a sandbox), name $HOME's files so that both agree.
std::vector<std::string> HomeOptions() {
    // Empty when $HOME is unset, empty, or the same directory as the account's. Otherwise -F names
    // $HOME's config, or none so the account's config is not read. $HOME's known_hosts and each of
    // the three identity files that exists are added too.
    std::vector<std::string> args;
    const char* home = std::getenv("HOME");
    const passwd* pw = ::getpwuid(::getuid());
    if (!home || !*home || (pw && pw->pw_dir && fs::path(pw->pw_dir) == fs::path(home))) return args;
    const fs::path ssh = fs::path(home) / ".ssh";
    std::error_code ec;
    args.push_back("-F");
    args.push_back(fs::exists(ssh / "config", ec) ? (ssh / "config").string() : "none");
    args.push_back("-oUserKnownHostsFile=" + (ssh / "known_hosts").string());
    for (const char* name : {"id_rsa", "id_ecdsa", "id_ed25519"})
        if (fs::exists(ssh / name, ec)) {
            args.push_back("-i");
            args.push_back((ssh / name).string());
        }
    return args;
}

// Loops over partial writes and retries on EINTR; returns false on any other error or on a
// zero-byte write.
bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Packet type bytes of SFTP protocol version 3, the version Connect asks for.
enum : unsigned char {
    kInit = 1,
    kVersion = 2,
    kOpen = 3,
    kClose = 4,
    kWrite = 6,
    kOpenDir = 11,
    kReadDir = 12,
    kRemove = 13,
    kMkdir = 14,
    kRealPath = 16,
    kStat = 17,
    kRename = 18,
    kStatus = 101,
    kHandle = 102,
    kName = 104,
    kAttrs = 105,
    kExtended = 200,
    kExtendedReply = 201,
};
// Codes carried in a status reply; StatusWords gives their words.
enum : std::uint32_t { kOk = 0, kEof = 1, kNoSuchFile = 2, kPermissionDenied = 3, kFailure = 4 };
// Attribute flags. Each set bit adds its fields to an attribute block in this order, the order
// ReadAttrs reads them in.
enum : std::uint32_t {
    kAttrSize = 1,
    kAttrUidGid = 2,
    kAttrPermissions = 4,
    kAttrTimes = 8,
    kAttrExtended = 0x80000000u
};
// Every server takes writes of 32 kB; OpenSSH's says how much more it takes.
constexpr std::size_t kChunk = 32768;
// The most data one write carries, whatever larger limit the server reports: 262144 - 1024 =
// 261120 bytes.
constexpr std::size_t kLargestChunk = 256 * 1024 - 1024;
// Bytes of writes a file keeps under way: more only fills the buffers between
// here and the disk (measured on loopback: 2 MB took twice as long as 512 kB).
constexpr std::size_t kWindow = 512 * 1024;

// Big-endian, as SFTP sends integers: 0x01020304 becomes the bytes 01 02 03 04.
void PutU32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xff);
}
void PutU64(std::string& out, std::uint64_t v) {
    PutU32(out, static_cast<std::uint32_t>(v >> 32));
    PutU32(out, static_cast<std::uint32_t>(v));
}
// An SFTP string: a 32-bit length, then the bytes, with no terminator.
void PutString(std::string& out, const std::string& s) {
    PutU32(out, static_cast<std::uint32_t>(s.size()));
    out += s;
}

// Reads the fields of a reply in order; a short reply leaves ok false.
struct Reader {
    const std::string& data;
    std::size_t at = 0;
    bool ok = true;
    // A read past the end sets ok false and returns 0. ok never turns true again, so a caller
    // checks it once after reading all fields.
    std::uint32_t u32() {
        if (at + 4 > data.size()) {
            ok = false;
            return 0;
        }
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(data[at++]);
        return v;
    }
    std::uint64_t u64() {
        // High word first. If either half is short, ok is false and that half counts as 0.
        const std::uint64_t high = u32();
        return (high << 32) | u32();
    }
    // A length prefix, then that many bytes. A length running past the end fails without moving
    // at.
    std::string str() {
        const std::uint32_t n = u32();
        if (!ok || at + n > data.size()) {
            ok = false;
            return {};
        }
        std::string s = data.substr(at, n);
        at += n;
        return s;
    }
};

// Only what ChangeDir and List use. The has flags tell a missing field from a zero one.
struct Attrs {
    std::uint64_t size = 0;
    std::uint32_t permissions = 0;
    std::uint32_t mtime = 0;
    bool hasSize = false, hasPermissions = false;
};

// Fields are read in flag order. Owner ids, access time and extended pairs are read only to step
// past them, and of the two time fields only the second, the modification time, is kept.
Attrs ReadAttrs(Reader& r) {
    Attrs a;
    const std::uint32_t flags = r.u32();
    if (flags & kAttrSize) {
        a.size = r.u64();
        a.hasSize = true;
    }
    if (flags & kAttrUidGid) {
        r.u32();
        r.u32();
    }
    if (flags & kAttrPermissions) {
        a.permissions = r.u32();
        a.hasPermissions = true;
    }
    if (flags & kAttrTimes) {
        r.u32();
        a.mtime = r.u32();
    }
    if (flags & kAttrExtended) {
        const std::uint32_t n = r.u32();
        for (std::uint32_t i = 0; i < n && r.ok; ++i) {
            r.str();
            r.str();
        }
    }
    return a;
}

// Words for a status that came without a message of its own; an unknown code gives "error".
const char* StatusWords(std::uint32_t code) {
    switch (code) {
        case kEof:
            return "end of file";
        case kNoSuchFile:
            return "No such file or directory";
        case kPermissionDenied:
            return "Permission denied";
        case kFailure:
            return "Failure";
        default:
            return "error";
    }
}

FtpEvent Failed(std::string text) {
    FtpEvent e;
    e.kind = FtpEvent::Kind::Failed;
    e.text = std::move(text);
    return e;
}

// The server answered this file's action with a refusal: the file is set
// aside, the connection and the other files go on.
FtpEvent Refused(std::string text) {
    FtpEvent e = Failed(std::move(text));
    e.refused = true;
    return e;
}

}  // namespace

// Installs the function answerAsk calls for a key's passphrase when no secret was given or it was
// already tried on that prompt.
void SetSshPassphraseAsker(SshPassphraseAsker asker) {
    std::lock_guard lock(askerMutex);
    Asker() = std::move(asker);
}

SftpSession::SftpSession(FtpTimeouts timeouts) : timeouts_(timeouts) {}

// Ends ssh and removes the private folder, so a session going out of scope leaves no process
// behind.
SftpSession::~SftpSession() {
    kill();
}

// Leaves lost_ and diagnostics_ as they are, so lostEvent can still explain a loss after the
// process is gone; Connect resets them for the next session.
void SftpSession::kill() {
    for (int* fd : {&in_, &out_, &err_, &ask_})
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    if (pid_ > 0) {
        // Its own process group: a waiting askpass goes with ssh.
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    // Takes the askpass script and both pipes with the folder.
    if (!privateDir_.empty()) {
        std::error_code ignored;
        fs::remove_all(privateDir_, ignored);
        privateDir_.clear();
    }
    toServer_.clear();
    sentBytes_ = 0;
    fromServer_.clear();
    askBuffer_.clear();
    // Replies never collected are dropped along with the connection.
    replies_.clear();
}

// Resolves against the log-on directory. With loginDir_ "/home/u", "" and "~" give "/home/u",
// "~/www" and "www" give "/home/u/www", and "/srv" stays as it is.
std::string SftpSession::absolute(const std::string& dir) const {
    if (!dir.empty() && dir[0] == '/') return dir;
    std::string rest = dir;
    if (rest == "~") rest.clear();
    if (rest.rfind("~/", 0) == 0) rest = rest.substr(2);
    while (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
    if (rest.empty()) return loginDir_;
    return loginDir_ + (loginDir_.size() > 0 && loginDir_.back() == '/' ? "" : "/") + rest;
}

// Names are relative to currentDir_, which Connect and ChangeDir set; a name with a leading slash
// is used as it is.
std::string SftpSession::remotePath(const std::string& name) const {
    if (!name.empty() && name[0] == '/') return name;
    return currentDir_ + (!currentDir_.empty() && currentDir_.back() == '/' ? "" : "/") + name;
}

// Abandoned and timed-out sessions get fixed texts, and a timeout names the larger of the two
// limits, the one pump applies. Other losses use ssh's error output.
FtpEvent SftpSession::lostEvent(const std::string& what) {
    switch (lost_) {
        case Lost::Abandoned:
            return Failed("Abandoned");
        case Lost::TimedOut: {
            FtpEvent e =
                Failed("Timeout: no answer from " + host_ + " for " +
                       std::to_string(std::max(timeouts_.responseSeconds, timeouts_.stallSeconds)) + " seconds");
            e.transient = true;
            return e;
        }
        case Lost::Ended:
        case Lost::No:
            break;
    }
    // A session never connected, or ended by Disconnect, has no process and no recorded loss.
    if (pid_ < 0 && lost_ == Lost::No) return Failed("Not connected");
    // The last of ssh's own lines says best what went wrong.
    std::string last;
    std::size_t start = 0;
    // Walks every line of ssh's error output and keeps the last non-empty one after trimming.
    while (start < diagnostics_.size()) {
        auto end = diagnostics_.find('\n', start);
        if (end == std::string::npos) end = diagnostics_.size();
        const std::string line = Trimmed(diagnostics_.substr(start, end - start));
        if (!line.empty()) last = line;
        start = end + 1;
    }
    FtpEvent e = Failed(what + ": " + (last.empty() ? "the connection to " + host_ + " was lost" : last));
    // A connection that dropped is worth another try; a log-on that was refused is not.
    e.transient = lost_ == Lost::Ended && what != "Login denied";
    return e;
}

// Takes prompts from the ask pipe, one line each as the askpass script writes them. Each is
// answered through the answer pipe: "+" followed by the answer, or "-" for none, which makes the
// script fail so ssh goes on without it.
void SftpSession::answerAsk() {
    char chunk[1024];
    // Called when poll reports the pipe readable; a partial prompt waits in askBuffer_ for its
    // newline.
    const ssize_t n = ::read(ask_, chunk, sizeof chunk);
    if (n > 0) askBuffer_.append(chunk, static_cast<std::size_t>(n));
    for (;;) {
        const auto nl = askBuffer_.find('\n');
        if (nl == std::string::npos) return;
        const std::string prompt = askBuffer_.substr(0, nl);
        askBuffer_.erase(0, nl + 1);
        std::string lower;
        for (char c : prompt) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const bool passphrase = lower.find("passphrase") != std::string::npos;
        // A prompt naming both words counts as a passphrase prompt.
        const bool password = !passphrase && lower.find("password") != std::string::npos;
        // Each prompt gets the secret once: a wrong one is not tried again.
        const bool tried = triedPrompts_.find("\n" + prompt + "\n") != std::string::npos;
        std::optional<std::string> answer;
        if ((passphrase || password) && !secret_.empty() && !tried) {
            answer = secret_;
            // Prompts are stored framed by newlines, so one prompt never matches as part of a
            // longer one.
            triedPrompts_ += "\n" + prompt + "\n";
        } else if (passphrase) {
            // Only key passphrases go to the asker; a password prompt with no untried secret gets
            // no answer.
            SshPassphraseAsker asker;
            {
                std::lock_guard lock(askerMutex);
                asker = Asker();
            }
            if (asker) answer = asker(prompt);
            if (!answer || answer->empty()) {
                answer.reset();
                const auto q1 = prompt.find('\''), q2 = prompt.rfind('\'');
                // The key's name is the text between the prompt's first and last single quote, for
                // example the path in "Enter passphrase for key '/home/u/.ssh/id_ed25519':".
                // Without quotes it is "your key". Connect adds it to the text of a refused
                // log-on.
                declinedKey_ = q1 != std::string::npos && q2 > q1 ? prompt.substr(q1 + 1, q2 - q1 - 1) : "your key";
            }
        }
        // The script reads one line, so an answer containing a line break is not sent, and "-"
        // goes instead.
        if (answer && answer->find_first_of("\r\n") != std::string::npos) answer.reset();
        // The script waits for its answer on the other pipe.
        const std::string answerPipe = privateDir_ + "/answer";
        int fd = -1;
        // Opening a FIFO for writing without blocking fails until the script opens it to read. So
        // it is retried every 10 ms, for up to 500 tries or five seconds.
        for (int i = 0; i < 500 && fd < 0; ++i) {
            fd = ::open(answerPipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // The prompt is dropped unanswered and the loop moves to the next one.
        if (fd < 0) continue;
        WriteAll(fd, answer ? "+" + *answer + "\n" : std::string("-\n"));
        ::close(fd);
    }
}

// Frames a packet into the outgoing bytes: length (payload plus 5 for type and id), type, id,
// payload. Nothing is sent until pump runs, and the returned id is the key await collects the
// reply under.
std::uint32_t SftpSession::request(unsigned char type, const std::string& payload) {
    const std::uint32_t id = nextId_++;
    PutU32(toServer_, static_cast<std::uint32_t>(payload.size() + 5));
    toServer_ += static_cast<char>(type);
    PutU32(toServer_, id);
    toServer_ += payload;
    return id;
}

// One turn of at most about 50 ms of polling. It checks the stop, polls ssh's three output pipes
// and, when bytes wait to go, its input. It then gathers error text, answers prompts, writes,
// reads, files whole replies and checks for silence. Returns false once the connection is lost,
// with lost_ saying why.
bool SftpSession::pump(const Stop& stop) {
    if (lost_ != Lost::No) return false;
    // No process, whether never connected or already killed, counts as an ended connection.
    if (pid_ < 0) {
        lost_ = Lost::Ended;
        return false;
    }
    if (stop && stop()) {
        lost_ = Lost::Abandoned;
        kill();
        return false;
    }
    pollfd fds[4] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}, {ask_, POLLIN, 0}, {in_, POLLOUT, 0}};
    // Polling ssh's input only when there is something to send keeps poll from returning at once
    // on an ever-writable pipe.
    const nfds_t n = toServer_.empty() ? 3 : 4;
    if (::poll(fds, n, 50) < 0 && errno != EINTR) {
        lost_ = Lost::Ended;
        kill();
        return false;
    }
    const auto now = std::chrono::steady_clock::now();
    char chunk[65536];
    // A zero read means ssh closed its error output; the descriptor goes to -1, which poll skips.
    if (fds[1].revents & (POLLIN | POLLHUP)) {
        const ssize_t got = ::read(err_, chunk, sizeof chunk);
        if (got > 0) diagnostics_.append(chunk, static_cast<std::size_t>(got));
        if (got == 0) {
            ::close(err_);
            err_ = -1;
        }
    }
    if (fds[2].revents & POLLIN) {
        answerAsk();
        lastSign_ = std::chrono::steady_clock::now();  // an operator who types a passphrase is no silent server
    }
    if (n == 4 && (fds[3].revents & (POLLOUT | POLLERR | POLLHUP))) {
        // Writes from sentBytes_ on, as much as the nonblocking pipe takes.
        const ssize_t put = ::write(in_, toServer_.data() + sentBytes_, toServer_.size() - sentBytes_);
        if (put > 0) {
            sentBytes_ += static_cast<std::size_t>(put);
            // Moved down only now and then: a large file's writes would be moved many times.
            if (sentBytes_ == toServer_.size()) {
                toServer_.clear();
                sentBytes_ = 0;
            } else if (sentBytes_ > kWindow) {
                toServer_.erase(0, sentBytes_);
                sentBytes_ = 0;
            }
            lastSign_ = now;
        } else if (put < 0 && errno != EAGAIN && errno != EINTR) {
            // A write error other than a full pipe forces the read of ssh's output below, which
            // finds out whether ssh is gone.
            fds[0].revents |= POLLHUP;
        }
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        const ssize_t got = ::read(out_, chunk, sizeof chunk);
        if (got > 0) {
            fromServer_.append(chunk, static_cast<std::size_t>(got));
            lastSign_ = now;
        } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
            // ssh is gone: its last words are on the other pipe.
            for (int i = 0; i < 40 && err_ >= 0; ++i) {
                // Gathers ssh's remaining error output for up to 40 polls of 50 ms, two seconds in
                // all, stopping at its end, so lostEvent sees ssh's last line.
                pollfd e{err_, POLLIN, 0};
                if (::poll(&e, 1, 50) <= 0) continue;
                const ssize_t more = ::read(err_, chunk, sizeof chunk);
                if (more <= 0) break;
                diagnostics_.append(chunk, static_cast<std::size_t>(more));
            }
            lost_ = Lost::Ended;
            kill();
            return false;
        }
    }
    // Whole packets to their requests.
    while (fromServer_.size() >= 4) {
        // Each packet is a 4-byte length followed by that many bytes; a partial packet stays in
        // fromServer_ until the rest arrives.
        Reader r{fromServer_};
        const std::uint32_t length = r.u32();
        // A zero length, or one over 16 MiB, cannot be a reply and leaves the stream unframed, so
        // the session ends.
        if (length < 1 || length > (1u << 24)) {
            diagnostics_ += "the server sent a malformed SFTP reply\n";
            lost_ = Lost::Ended;
            kill();
            return false;
        }
        if (fromServer_.size() < 4 + length) break;
        Packet p;
        p.type = static_cast<unsigned char>(fromServer_[4]);
        std::uint32_t id = 0;
        // Replies carry their request's id after the type byte. The version greeting has none, so
        // it is filed under id 0, where Connect awaits it, with its body starting at the protocol
        // version.
        if (p.type != kVersion && length >= 5) {
            Reader idr{fromServer_, 5};
            id = idr.u32();
            p.body = fromServer_.substr(9, length - 5);
        } else {
            p.body = fromServer_.substr(5, length - 1);
        }
        fromServer_.erase(0, 4 + length);
        // A second reply with the same id replaces the first.
        replies_[id] = std::move(p);
    }
    // Any read, write or prompt resets lastSign_. With limits of 30 and 60 seconds, 61 seconds
    // without any of them end the session as timed out.
    const long limit = std::max(timeouts_.responseSeconds, timeouts_.stallSeconds);
    if (std::chrono::steady_clock::now() - lastSign_ > std::chrono::seconds(limit)) {
        lost_ = Lost::TimedOut;
        kill();
        return false;
    }
    return true;
}

// Returns a reply already filed, or pumps until it is; returns nullopt once the connection is
// lost, with lost_ set for lostEvent.
std::optional<SftpSession::Packet> SftpSession::await(std::uint32_t id, const Stop& stop) {
    for (;;) {
        if (auto it = replies_.find(id); it != replies_.end()) {
            Packet p = std::move(it->second);
            replies_.erase(it);
            return p;
        }
        if (!pump(stop)) return std::nullopt;
    }
}

// Three outcomes. With no reply at all it returns an empty string. For a reply that is not a
// status, or is the ok status, it returns nullopt. Otherwise it returns the server's message, or
// StatusWords when that is empty. code, when given, receives the status number.
std::optional<std::string> SftpSession::statusError(const std::optional<Packet>& reply, unsigned* code) {
    if (!reply) return std::string();
    if (reply->type != kStatus) return std::nullopt;
    Reader r{reply->body};
    const std::uint32_t status = r.u32();
    if (code) *code = status;
    if (status == kOk) return std::nullopt;
    std::string words = r.str();
    if (words.empty()) words = StatusWords(status);
    return words;
}

FtpEvent SftpSession::Connect(const std::string& host, const std::string& user, const std::string& secret,
                              const Stop& stop) {
    // Each Connect starts from nothing: any earlier ssh process, private folder and buffers go
    // first.
    kill();
    secret_ = secret;
    user_ = user;
    triedPrompts_.clear();
    declinedKey_.clear();
    // "sftp://name[:port]": a port left out is left to ~/.ssh/config.
    std::string rest = host;
    std::string scheme = rest.substr(0, 7);
    for (char& ch : scheme) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (scheme == "sftp://") rest = rest.substr(7);
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
    std::string port;
    if (const auto colon = rest.rfind(':'); colon != std::string::npos) {
        port = rest.substr(colon + 1);
        rest = rest.substr(0, colon);
    }
    host_ = rest;
    auto fail = [](std::string text) {
        FtpEvent e;
        e.kind = FtpEvent::Kind::Failed;
        e.text = std::move(text);
        return e;
    };
    // A name starting with '-' is refused, so ssh cannot read it as an option.
    if (host_.empty() || host_[0] == '-') return fail("The host name \"" + host + "\" is not valid");

    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp makes a folder only this user can enter; the script and pipes inside it are reached
    // by path alone.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/gavlin-ssh-XXXXXX";
    if (!::mkdtemp(pattern.data())) return fail(std::string("Cannot make a private folder: ") + std::strerror(errno));
    privateDir_ = pattern;
    const std::string askPipe = privateDir_ + "/ask", answerPipe = privateDir_ + "/answer";
    const std::string script = privateDir_ + "/askpass";
    // ask carries prompts from the script to this process and answer carries the reply back; both
    // are open to this user only.
    if (::mkfifo(askPipe.c_str(), 0600) != 0 || ::mkfifo(answerPipe.c_str(), 0600) != 0) {
        const std::string why = std::strerror(errno);
        kill();
        return fail("Cannot make a private pipe: " + why);
    }
    {
        // OpenSSH runs this with the prompt; it prints the answer, or fails for "no".
        std::ofstream s(script);
        // The prompt goes out as one line, its own line breaks turned into spaces, to match
        // answerAsk's line-by-line reading. A reply without the leading + makes the script exit
        // with failure.
        s << "#!/bin/sh\n"
          << "{ printf '%s' \"$1\" | tr '\\r\\n' '  '; echo; } > " << ShellQuoted(askPipe) << "\n"
          << "IFS= read -r a < " << ShellQuoted(answerPipe) << " || exit 1\n"
          << "case $a in +*) printf '%s\\n' \"${a#+}\" ;; *) exit 1 ;; esac\n";
    }
    ::chmod(script.c_str(), 0700);
    // Read and write: the pipe never reports an end between two prompts.
    ask_ = ::open(askPipe.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);

    std::vector<std::string> args = {"ssh"};
    for (auto& a : HomeOptions()) args.push_back(a);
    // Keep-alives go every 15 seconds, as many as fit into the stall limit but at least one. A
    // stall limit of 60 gives 4, so ssh gives up after about a minute without answers.
    const long alive = 15;
    const long count = std::max(1L, timeouts_.stallSeconds / alive);
    for (const std::string& o :
         {std::string("-oStrictHostKeyChecking=yes"), "-oConnectTimeout=" + std::to_string(timeouts_.connectSeconds),
          "-oServerAliveInterval=" + std::to_string(alive), "-oServerAliveCountMax=" + std::to_string(count),
          std::string("-oForwardAgent=no"), std::string("-oForwardX11=no"), std::string("-oClearAllForwardings=yes"),
          std::string("-oRequestTTY=no")})
        args.push_back(o);
    // Without a port, ssh takes the one ~/.ssh/config or its own default gives.
    if (!port.empty()) args.push_back("-p" + port);
    if (!user.empty()) args.push_back("-oUser=" + user);
    // -s asks for the sftp subsystem, and "--" ends the options before the host name.
    args.push_back("-s");
    args.push_back("--");
    args.push_back(host_);
    args.push_back("sftp");

    std::vector<std::string> env;
    // Copies the environment without any askpass settings, then makes ssh use the script for every
    // prompt, with or without a terminal or display.
    for (char** e = environ; e && *e; ++e) {
        const std::string v = *e;
        if (v.rfind("SSH_ASKPASS=", 0) == 0 || v.rfind("SSH_ASKPASS_REQUIRE=", 0) == 0) continue;
        env.push_back(v);
    }
    env.push_back("SSH_ASKPASS=" + script);
    env.push_back("SSH_ASKPASS_REQUIRE=force");

    int toChild[2] = {-1, -1}, fromChild[2] = {-1, -1}, errChild[2] = {-1, -1};
    // O_CLOEXEC keeps these ends out of the child except the three dup2'd onto its standard
    // streams.
    if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0 || ::pipe2(errChild, O_CLOEXEC) != 0) {
        const std::string why = std::strerror(errno);
        for (int f : {toChild[0], toChild[1], fromChild[0], fromChild[1], errChild[0], errChild[1]})
            if (f >= 0) ::close(f);
        kill();
        return fail("Cannot start ssh: " + why);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errChild[1], 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A session of its own: no terminal to ask on, and one group to end on cancel.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // The child starts with no blocked signals and every signal at its default action, whatever
    // this process has set.
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp looks ssh up in PATH and reports failure through its return value, not errno.
    const int rc = ::posix_spawnp(&pid, "ssh", &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    ::close(errChild[1]);
    in_ = toChild[1];
    out_ = fromChild[0];
    err_ = errChild[0];
    // The child's ends are closed either way; on failure, kill closes ours and removes the folder.
    if (rc != 0) {
        kill();
        return fail(std::string("Cannot start OpenSSH's ssh (Debian openssh-client): ") + std::strerror(rc));
    }
    pid_ = pid;
    // Nonblocking, as pump expects: a read or write returns EAGAIN instead of waiting.
    for (int f : {in_, out_, err_}) ::fcntl(f, F_SETFL, ::fcntl(f, F_GETFL) | O_NONBLOCK);
    // Larger pipes: fewer turns between this process and ssh while a large file streams.
    ::fcntl(in_, F_SETPIPE_SZ, 1024 * 1024);
    // lost_ and diagnostics_ survived the last kill and are reset only here.
    lost_ = Lost::No;
    diagnostics_.clear();
    lastSign_ = std::chrono::steady_clock::now();

    // The greeting, then where the log-on directory is (relative directories start there).
    PutU32(toServer_, 5);
    // The init packet carries no id: length 5, the type, then protocol version 3.
    toServer_ += static_cast<char>(kInit);
    PutU32(toServer_, 3);
    // pump files the version reply under id 0.
    std::optional<Packet> version = await(0, stop);
    std::optional<Packet> home;
    if (version) {
        Reader r{version->body};
        r.u32();
        bool limits = false;
        posixRename_ = false;
        // After the version come name and data pairs naming extensions, read until the body ends
        // or runs short.
        while (r.ok && r.at < version->body.size()) {
            const std::string name = r.str();
            const std::string data = r.str();
            // An extension counts only if its pair was read whole.
            if (name == "posix-rename@openssh.com") posixRename_ = r.ok;
            if (name == "limits@openssh.com") limits = r.ok;
        }
        // Writes are 32 kB unless the server reports a larger limit.
        chunk_ = kChunk;
        if (limits) {
            std::string payload;
            PutString(payload, "limits@openssh.com");
            auto reply = await(request(kExtended, payload), stop);
            if (reply && reply->type == kExtendedReply) {
                Reader lr{reply->body};
                lr.u64();
                lr.u64();
                // The reply holds several 64-bit limits, and the third is the largest write the
                // server takes. For example, 261120 or more gives chunk_ 261120, while 16384
                // leaves it at 32768.
                const std::uint64_t most = lr.u64();
                if (lr.ok && most > kChunk)
                    chunk_ = static_cast<std::size_t>(std::min<std::uint64_t>(most, kLargestChunk));
            }
        }
        std::string payload;
        PutString(payload, ".");
        // The real path of "." is the directory the server starts in.
        home = await(request(kRealPath, payload), stop);
    }
    // Without a log-on directory, the cause is read from ssh's error output: host key faults
    // first, then a refused log-on, else a plain loss.
    if (!home) {
        if (lost_ == Lost::Abandoned || lost_ == Lost::TimedOut) return lostEvent("");
        const std::string& d = diagnostics_;
        if (d.find("REMOTE HOST IDENTIFICATION HAS CHANGED") != std::string::npos ||
            d.find("Host key for") != std::string::npos)
            return fail(HostKeyRefusal(host_, port, true));
        if (d.find("Host key verification failed") != std::string::npos ||
            d.find("host key is known") != std::string::npos)
            return fail(HostKeyRefusal(host_, port, false));
        if (d.find("Permission denied") != std::string::npos) {
            FtpEvent e = lostEvent("Login denied");
            // A refused log-on after a declined passphrase prompt names the key and the ways to
            // supply its passphrase.
            if (!declinedKey_.empty())
                e.text += "; " + declinedKey_ +
                          " needs its passphrase: add the key to ssh-agent (ssh-add), or give its passphrase as the "
                          "FTP password (a password command works too)";
            return e;
        }
        return lostEvent("Couldn't connect to server");
    }
    Reader r{home->body};
    // The first name of the reply is the log-on directory; a reply with no names fails the
    // connection.
    if (home->type != kName || r.u32() < 1) return fail("Couldn't connect to server: no log-on directory");
    loginDir_ = r.str();
    // Relative paths of ChangeDir resolve from loginDir_; those of Put, Delete and List resolve
    // from currentDir_.
    currentDir_ = loginDir_;
    return {};
}

// Only asks for the target's attributes; nothing changes on the server, and a directory that
// answers becomes currentDir_.
FtpEvent SftpSession::ChangeDir(const std::string& dir, const Stop& stop) {
    const std::string target = absolute(dir);
    std::string payload;
    PutString(payload, target);
    auto reply = await(request(kStat, payload), stop);
    if (!reply) return lostEvent("Server denied you to change to the given directory " + dir);
    if (reply->type == kStatus)
        return Failed("Server denied you to change to the given directory " + dir + ": " +
                      statusError(reply).value_or("error"));
    Reader r{reply->body};
    const Attrs a = ReadAttrs(r);
    // The file-type bits must say directory; a server that sends no permissions is taken at its
    // word.
    if (reply->type != kAttrs || !r.ok || (a.hasPermissions && (a.permissions & 0170000) != 0040000))
        return Failed("Server denied you to change to the given directory " + dir + ": not a directory");
    currentDir_ = target;
    return {};
}

FtpEvent SftpSession::Put(const fs::path& local, const std::string& remote, const std::string& temporary,
                          std::atomic<std::int64_t>& sent, const Stop& stop) {
    // A regular file only, never through a link.
    const int fd = ::open(local.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    // O_NOFOLLOW makes open fail on a symbolic link, and fstat then checks the very file that will
    // be read.
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const std::string why = fd < 0 ? std::strerror(errno) : "not a regular file";
        if (fd >= 0) ::close(fd);
        return Failed("Cannot read " + local.string() + ": " + why);
    }
    // Closes the file on every return from here on.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (pid_ < 0) return Failed("Not connected");
    sent = 0;
    // A file of a sub-folder (pictures/...): the folder is made on first use;
    // one that is there already answers with a failure, which the open then settles.
    if (const std::size_t slash = remote.rfind('/'); slash != std::string::npos && slash > 0 && remote[0] != '/') {
        std::string mkdir;
        // Only a relative name with a folder part, like pictures/a.jpg, gets a folder made: the
        // part up to its last slash.
        PutString(mkdir, remotePath(remote.substr(0, slash)));
        PutU32(mkdir, kAttrPermissions);
        PutU32(mkdir, 0755);
        if (!await(request(kMkdir, mkdir), stop)) return lostEvent("Upload failed");
    }
    const std::string target = remotePath(temporary.empty() ? remote : temporary);
    std::string open;
    PutString(open, target);
    PutU32(open, 0x02 | 0x08 | 0x10);  // write, create, truncate
    // New files get permissions 0644.
    PutU32(open, kAttrPermissions);
    PutU32(open, 0644);
    auto reply = await(request(kOpen, open), stop);
    if (!reply) return lostEvent("Upload failed");
    // A status instead of a handle means the server refused this file; the session goes on.
    if (reply->type != kHandle)
        return Refused("Upload failed: " + statusError(reply).value_or("no handle") + " (" + target + ")");
    Reader hr{reply->body};
    const std::string handle = hr.str();

    // Writes many at a time; the file is closed only once all of them are in.
    std::deque<std::uint32_t> pending;
    std::uint64_t offset = 0;
    std::string failure;
    bool atEnd = false;
    std::vector<char> buffer(chunk_);
    // How many writes may wait for answers: 16 with 32 kB writes, 2 with the largest, and never
    // fewer than 2.
    const std::size_t inFlight = std::max<std::size_t>(2, kWindow / chunk_);
    while (!atEnd || !pending.empty()) {
        // Queuing stops at the write limit, after a failure, or when more than four writes' worth
        // of bytes still wait to go to ssh. This keeps the file from being read into memory faster
        // than the pipe drains.
        while (!atEnd && pending.size() < inFlight && failure.empty() && toServer_.size() - sentBytes_ < 4 * chunk_) {
            ssize_t got = ::read(fd, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                failure = "Cannot read " + local.string() + ": " + std::strerror(errno);
                atEnd = true;
                break;
            }
            if (got == 0) {
                atEnd = true;
                break;
            }
            // Straight into the outgoing bytes: a large file's data is copied once.
            const std::uint32_t id = nextId_++;
            PutU32(toServer_,
                   static_cast<std::uint32_t>(1 + 4 + 4 + handle.size() + 8 + 4 + static_cast<std::size_t>(got)));
            toServer_ += static_cast<char>(kWrite);
            PutU32(toServer_, id);
            PutString(toServer_, handle);
            PutU64(toServer_, offset);
            PutU32(toServer_, static_cast<std::uint32_t>(got));
            toServer_.append(buffer.data(), static_cast<std::size_t>(got));
            pending.push_back(id);
            offset += static_cast<std::uint64_t>(got);
        }
        // Nothing under way and nothing more to queue: end of file, a read failure, or a refused
        // write.
        if (pending.empty()) break;
        // Replies are taken in request order; a later one that arrives first waits in replies_.
        if (auto it = replies_.find(pending.front()); it != replies_.end()) {
            Packet p = std::move(it->second);
            replies_.erase(it);
            pending.pop_front();
            // The first failure wins, and later writes still have their replies collected before
            // the close.
            if (auto error = statusError(p); error && failure.empty()) {
                failure = "Upload failed: " + *error + " (" + target + ")";
                atEnd = true;
            }
            // Bytes answered so far, estimated as offset less a full chunk per unanswered write.
            // When the product exceeds offset, the unsigned difference wraps and min keeps offset.
            // For example, offset 98304 with two writes open at 32768 gives 32768.
            sent = static_cast<std::int64_t>(std::min<std::uint64_t>(offset, offset - pending.size() * chunk_));
            continue;
        }
        // The loop pumps only when the front reply is missing; a lost connection ends the upload
        // there.
        if (!pump(stop)) return lostEvent("Upload failed");
    }
    std::string close;
    PutString(close, handle);
    // The handle is closed even after a failure, and a refused close fails an otherwise good
    // upload.
    reply = await(request(kClose, close), stop);
    if (!reply) return lostEvent("Upload failed");
    if (failure.empty())
        if (auto error = statusError(reply)) failure = "Upload failed: " + *error + " (" + target + ")";
    // Server refusals start with "Upload failed" and set the file aside; a local read failure is a
    // plain failure.
    if (!failure.empty()) return failure.rfind("Upload failed", 0) == 0 ? Refused(failure) : Failed(failure);
    // The final count is the file's size as fstat saw it before reading.
    sent = st.st_size;
    if (temporary.empty()) return {};

    // OpenSSH's server renames over the old page in one step; a server
    // without that has the old page removed just before.
    const std::string final = remotePath(remote);
    // posix-rename goes as an extended request with its name first, and it replaces an existing
    // target in one step.
    auto rename = [&](bool posix) {
        std::string payload;
        if (posix) PutString(payload, "posix-rename@openssh.com");
        PutString(payload, target);
        PutString(payload, final);
        return await(request(posix ? kExtended : kRename, payload), stop);
    };
    reply = rename(posixRename_);
    auto error = statusError(reply);
    // Without posix-rename, a refused rename is retried once after a remove of the final name; the
    // remove's own reply is not looked at.
    if (reply && error && !posixRename_) {
        std::string payload;
        PutString(payload, final);
        await(request(kRemove, payload), stop);
        reply = rename(false);
        error = statusError(reply);
    }
    if (!reply) return lostEvent("Rename failed");
    if (error) {
        FtpEvent e = Failed("Rename failed: " + *error + " (" + target + " to " + final + ")");
        // Marks the failure as a refused rename, apart from refused uploads.
        e.renameRefused = true;
        return e;
    }
    return {};
}

FtpEvent SftpSession::Delete(const std::string& name, const Stop& stop) {
    std::string payload;
    PutString(payload, remotePath(name));
    auto reply = await(request(kRemove, payload), stop);
    if (!reply) return lostEvent("Delete failed");
    unsigned code = 0;
    auto error = statusError(reply, &code);
    // A file that is gone already is as good as deleted.
    if (!error || code == kNoSuchFile) return {};
    // Any other status sets this file aside as refused, while the session goes on.
    return Refused("Delete failed: " + *error + " (" + remotePath(name) + ")");
}

// Reads the current directory in batches until a status ends it; end of file is the normal end,
// and any other status is a failure.
FtpEvent SftpSession::List(const Stop& stop) {
    std::string payload;
    PutString(payload, currentDir_);
    auto reply = await(request(kOpenDir, payload), stop);
    if (!reply) return lostEvent("Listing failed");
    if (reply->type != kHandle)
        return Failed("Listing failed: " + statusError(reply).value_or("no handle") + " (" + currentDir_ + ")");
    Reader hr{reply->body};
    std::string handle;
    // The handle is framed as a string once, and that payload serves both the read requests and
    // the close.
    PutString(handle, hr.str());
    // The long form of a listing, as ParseListing reads it, for the plain files.
    std::string listing, failure;
    for (;;) {
        reply = await(request(kReadDir, handle), stop);
        if (!reply) return lostEvent("Listing failed");
        if (reply->type != kName) {
            unsigned code = 0;
            auto error = statusError(reply, &code);
            if (error && code != kEof) failure = "Listing failed: " + *error + " (" + currentDir_ + ")";
            break;
        }
        Reader r{reply->body};
        const std::uint32_t count = r.u32();
        for (std::uint32_t i = 0; i < count && r.ok; ++i) {
            const std::string name = r.str();
            r.str();  // the server's own long form
            const Attrs a = ReadAttrs(r);
            // Entries without a size, or whose type bits say anything but a regular file, are left
            // out. So are names that would break the one-line-per-file format.
            if (!r.ok || !a.hasSize || (a.hasPermissions && (a.permissions & 0170000) != 0100000)) continue;
            if (name.find_first_of("\r\n") != std::string::npos) continue;
            // Only size and name are real; the permissions, owner and date are fixed fillers.
            listing += "-rw-r--r-- 1 owner group " + std::to_string(a.size) + " Jan 01 00:00 " + name + "\n";
        }
    }
    // The close is awaited before returning, but its reply does not change the result.
    await(request(kClose, handle), stop);
    if (!failure.empty()) return Failed(failure);
    FtpEvent e;
    e.listing = std::move(listing);
    return e;
}

FtpEvent SftpSession::Disconnect() {
    if (pid_ > 0 && in_ >= 0) {
        // The end of its input ends the session; a moment for that, then it goes anyway.
        ::close(in_);
        in_ = -1;
        // Up to 100 checks 20 ms apart give ssh two seconds to exit on its own.
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // kill ends the process group only if pid_ is still set, and it cleans the folder and buffers
    // in any case.
    kill();
    return {};
}

}  // namespace gavlin
