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

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

extern char** environ;

namespace gavlin {

namespace fs = std::filesystem;

namespace {

std::mutex askerMutex;
SshPassphraseAsker& Asker() {
    static SshPassphraseAsker asker;
    return asker;
}

// "[host]:port" as known_hosts names a host on another port than 22.
std::string KnownHostsName(const std::string& host, const std::string& port) {
    return port.empty() || port == "22" ? host : "[" + host + "]:" + port;
}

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

// A path as one argument of an sftp command: in double quotes, where glob
// characters stand for themselves. sftp has no escape that survives every
// command for a double quote or a backslash, and lines end commands.
std::optional<std::string> Quoted(const std::string& path) {
    if (path.find_first_of("\"\\\r\n") != std::string::npos) return std::nullopt;
    return "\"" + path + "\"";
}

std::string ShellQuoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string Trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

// The home OpenSSH uses is the account's, not $HOME; where they differ (a
// test, a sandbox), name $HOME's files so that both agree.
std::vector<std::string> HomeOptions() {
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

// How far the process has read the file at path (its open descriptor's offset), or -1.
long long ReadOffset(int pid, const std::string& path) {
    const std::string fdDir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = ::opendir(fdDir.c_str());
    if (!d) return -1;
    long long pos = -1;
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        char target[4096];
        const ssize_t n = ::readlink((fdDir + "/" + e->d_name).c_str(), target, sizeof target - 1);
        if (n <= 0 || std::string(target, static_cast<std::size_t>(n)) != path) continue;
        std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + e->d_name);
        std::string key;
        while (info >> key)
            if (key == "pos:") {
                info >> pos;
                break;
            }
        break;
    }
    ::closedir(d);
    return pos;
}

}  // namespace

void SetSshPassphraseAsker(SshPassphraseAsker asker) {
    std::lock_guard lock(askerMutex);
    Asker() = std::move(asker);
}

SftpSession::SftpSession(FtpTimeouts timeouts) : timeouts_(timeouts) {}

SftpSession::~SftpSession() {
    kill();
}

void SftpSession::kill() {
    for (int* fd : {&in_, &out_, &ask_})
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    if (pid_ > 0) {
        // Its own process group: ssh goes with it, and so does a waiting askpass.
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    if (!privateDir_.empty()) {
        std::error_code ignored;
        fs::remove_all(privateDir_, ignored);
        privateDir_.clear();
    }
    buffer_.clear();
    askBuffer_.clear();
}

std::string SftpSession::absolute(const std::string& dir) const {
    if (!dir.empty() && dir[0] == '/') return dir;
    std::string rest = dir;
    if (rest == "~") rest.clear();
    if (rest.rfind("~/", 0) == 0) rest = rest.substr(2);
    while (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
    if (rest.empty()) return loginDir_;
    return loginDir_ + (loginDir_.size() > 0 && loginDir_.back() == '/' ? "" : "/") + rest;
}

FtpEvent SftpSession::failure(const Result& r, const std::string& what) {
    FtpEvent e;
    e.kind = FtpEvent::Kind::Failed;
    if (r.abandoned) {
        e.text = "Abandoned";
        return e;
    }
    if (r.timedOut) {
        e.text = "Timeout: no answer from " + host_ + " for " + std::to_string(timeouts_.responseSeconds) + " seconds";
        return e;
    }
    // The last of OpenSSH's own lines says best what went wrong.
    std::string last;
    std::size_t start = 0;
    while (start < r.errors.size()) {
        auto end = r.errors.find('\n', start);
        if (end == std::string::npos) end = r.errors.size();
        const std::string line = Trimmed(r.errors.substr(start, end - start));
        if (!line.empty() && line != "Connection closed" && line != "Connection closed.") last = line;
        start = end + 1;
    }
    e.text = what + (last.empty() ? std::string() : ": " + last);
    if (r.ended && last.empty()) e.text = what + ": the connection to " + host_ + " was lost";
    return e;
}

void SftpSession::answerAsk() {
    char chunk[1024];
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
        const bool password = !passphrase && lower.find("password") != std::string::npos;
        // Each prompt gets the secret once: a wrong one is not tried again.
        const bool tried = triedPrompts_.find("\n" + prompt + "\n") != std::string::npos;
        std::optional<std::string> answer;
        if ((passphrase || password) && !secret_.empty() && !tried) {
            answer = secret_;
            triedPrompts_ += "\n" + prompt + "\n";
        } else if (passphrase) {
            SshPassphraseAsker asker;
            {
                std::lock_guard lock(askerMutex);
                asker = Asker();
            }
            if (asker) answer = asker(prompt);
            if (!answer || answer->empty()) {
                answer.reset();
                const auto q1 = prompt.find('\''), q2 = prompt.rfind('\'');
                declinedKey_ = q1 != std::string::npos && q2 > q1 ? prompt.substr(q1 + 1, q2 - q1 - 1) : "your key";
            }
        }
        if (answer && answer->find_first_of("\r\n") != std::string::npos) answer.reset();
        // The script waits for its answer on the other pipe.
        const std::string answerPipe = privateDir_ + "/answer";
        int fd = -1;
        for (int i = 0; i < 500 && fd < 0; ++i) {
            fd = ::open(answerPipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (fd < 0) continue;
        WriteAll(fd, answer ? "+" + *answer + "\n" : std::string("-\n"));
        ::close(fd);
    }
}

SftpSession::Result SftpSession::collect(const Stop& stop, const std::string& watchedFile,
                                         std::atomic<std::int64_t>* sent) {
    Result r;
    using Clock = std::chrono::steady_clock;
    auto lastSign = Clock::now();
    long long lastPos = -1;
    auto lastProbe = Clock::now();
    bool sawSentinel = false;
    for (;;) {
        // Complete lines first: a command ends where the echo of the "version" after it stands.
        for (auto nl = buffer_.find('\n'); nl != std::string::npos; nl = buffer_.find('\n')) {
            std::string line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            if (sawSentinel) {
                if (line.rfind("SFTP protocol version", 0) == 0) return r;
                continue;
            }
            if (line == "sftp> version") {
                sawSentinel = true;
                continue;
            }
            if (line.rfind("sftp> ", 0) == 0) continue;  // the echo of the command itself
            if (!line.empty() && line.back() == '\r')
                r.errors += line + "\n";
            else
                r.output += line + "\n";
        }
        if (stop && stop()) {
            r.abandoned = true;
            kill();
            return r;
        }
        pollfd fds[2] = {{out_, POLLIN, 0}, {ask_, POLLIN, 0}};
        const int ready = ::poll(fds, ask_ >= 0 ? 2 : 1, 50);
        if (ready < 0 && errno != EINTR) {
            r.ended = true;
            kill();
            return r;
        }
        if (ask_ >= 0 && (fds[1].revents & POLLIN)) {
            answerAsk();
            lastSign = Clock::now();  // an operator who types a passphrase is no silent server
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char chunk[65536];
            const ssize_t n = ::read(out_, chunk, sizeof chunk);
            if (n > 0) {
                buffer_.append(chunk, static_cast<std::size_t>(n));
                lastSign = Clock::now();
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            // The end: the process is gone; what is left are its last words.
            for (std::string rest = buffer_; !rest.empty();) {
                const auto nl = rest.find('\n');
                const std::string line = rest.substr(0, nl);
                rest = nl == std::string::npos ? std::string() : rest.substr(nl + 1);
                (line.rfind("sftp> ", 0) == 0 ? r.output : r.errors) += line + "\n";
            }
            r.ended = true;
            kill();
            return r;
        }
        const auto now = Clock::now();
        if (!watchedFile.empty() && now - lastProbe > std::chrono::milliseconds(200)) {
            lastProbe = now;
            const long long pos = ReadOffset(pid_, watchedFile);
            if (pos > lastPos) {
                lastPos = pos;
                lastSign = now;
                if (sent) *sent = pos;
            }
        }
        const long limit = std::max(timeouts_.responseSeconds, timeouts_.stallSeconds);
        if (now - lastSign > std::chrono::seconds(limit)) {
            r.timedOut = true;
            kill();
            return r;
        }
    }
}

SftpSession::Result SftpSession::command(const std::string& line, const Stop& stop, const std::string& watchedFile,
                                         std::atomic<std::int64_t>* sent) {
    if (pid_ < 0) {
        Result r;
        r.ended = true;
        r.errors = "Not connected\n";
        return r;
    }
    // "version" after each command marks where its output ends; it asks the server nothing.
    if (!WriteAll(in_, line + "\nversion\n")) {
        Result r;
        r.ended = true;
        kill();
        return r;
    }
    return collect(stop, watchedFile, sent);
}

FtpEvent SftpSession::Connect(const std::string& host, const std::string& user, const std::string& secret,
                              const Stop& stop) {
    kill();
    secret_ = secret;
    user_ = user;
    triedPrompts_.clear();
    declinedKey_.clear();
    // "sftp://name[:port]": a port left out is left to ~/.ssh/config.
    std::string rest = host;
    if (rest.size() >= 7 && (rest.compare(0, 7, "sftp://") == 0 || rest.compare(0, 7, "SFTP://") == 0))
        rest = rest.substr(7);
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
    if (host_.empty() || host_[0] == '-') return fail("The host name \"" + host + "\" is not valid");

    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/gavlin-ssh-XXXXXX";
    if (!::mkdtemp(pattern.data())) return fail(std::string("Cannot make a private folder: ") + std::strerror(errno));
    privateDir_ = pattern;
    const std::string askPipe = privateDir_ + "/ask", answerPipe = privateDir_ + "/answer";
    const std::string script = privateDir_ + "/askpass";
    if (::mkfifo(askPipe.c_str(), 0600) != 0 || ::mkfifo(answerPipe.c_str(), 0600) != 0) {
        const std::string why = std::strerror(errno);
        kill();
        return fail("Cannot make a private pipe: " + why);
    }
    {
        // OpenSSH runs this with the prompt; it prints the answer, or fails for "no".
        std::ofstream s(script);
        s << "#!/bin/sh\n"
          << "{ printf '%s' \"$1\" | tr '\\r\\n' '  '; echo; } > " << ShellQuoted(askPipe) << "\n"
          << "IFS= read -r a < " << ShellQuoted(answerPipe) << " || exit 1\n"
          << "case $a in +*) printf '%s\\n' \"${a#+}\" ;; *) exit 1 ;; esac\n";
    }
    ::chmod(script.c_str(), 0700);
    // Read and write: the pipe never reports an end between two prompts.
    ask_ = ::open(askPipe.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);

    std::vector<std::string> args = {"sftp"};
    for (auto& a : HomeOptions()) args.push_back(a);
    const long alive = 15;
    const long count = std::max(1L, timeouts_.stallSeconds / alive);
    for (const std::string& o :
         {std::string("-oStrictHostKeyChecking=yes"), "-oConnectTimeout=" + std::to_string(timeouts_.connectSeconds),
          "-oServerAliveInterval=" + std::to_string(alive), "-oServerAliveCountMax=" + std::to_string(count)})
        args.push_back(o);
    if (!port.empty()) {
        args.push_back("-P");
        args.push_back(port);
    }
    if (!user.empty()) args.push_back("-oUser=" + user);
    args.push_back("--");
    args.push_back(host_);

    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        const std::string v = *e;
        if (v.rfind("SSH_ASKPASS=", 0) == 0 || v.rfind("SSH_ASKPASS_REQUIRE=", 0) == 0) continue;
        env.push_back(v);
    }
    env.push_back("SSH_ASKPASS=" + script);
    env.push_back("SSH_ASKPASS_REQUIRE=force");

    int toChild[2], fromChild[2];
    if (::pipe2(toChild, O_CLOEXEC) != 0) return fail(std::string("Cannot start sftp: ") + std::strerror(errno));
    if (::pipe2(fromChild, O_CLOEXEC) != 0) {
        ::close(toChild[0]);
        ::close(toChild[1]);
        return fail(std::string("Cannot start sftp: ") + std::strerror(errno));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    // One stream for both: an error line stands right after the command it belongs to.
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A session of its own: no terminal to ask on, and one group to end on cancel.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, "sftp", &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    if (rc != 0) {
        ::close(toChild[1]);
        ::close(fromChild[0]);
        kill();
        return fail(std::string("Cannot start OpenSSH's sftp (Debian openssh-client): ") + std::strerror(rc));
    }
    pid_ = pid;
    in_ = toChild[1];
    out_ = fromChild[0];

    // The log-on directory is where relative directories start.
    Result r = command("pwd", stop);
    if (r.abandoned) return failure(r, "");
    const std::string marker = "Remote working directory: ";
    const auto at = r.output.find(marker);
    if (r.ended || r.timedOut || at == std::string::npos) {
        if (r.errors.find("REMOTE HOST IDENTIFICATION HAS CHANGED") != std::string::npos ||
            r.errors.find("Host key for") != std::string::npos)
            return fail(HostKeyRefusal(host_, port, true));
        if (r.errors.find("Host key verification failed") != std::string::npos ||
            r.errors.find("host key is known") != std::string::npos)
            return fail(HostKeyRefusal(host_, port, false));
        if (r.errors.find("Permission denied") != std::string::npos) {
            FtpEvent e = failure(r, "Login denied");
            if (!declinedKey_.empty())
                e.text += "; " + declinedKey_ +
                          " needs its passphrase: add the key to ssh-agent (ssh-add), or give its passphrase as the "
                          "FTP password (a password command works too)";
            return e;
        }
        if (r.timedOut) return failure(r, "");
        return failure(r, "Couldn't connect to server");
    }
    const auto end = r.output.find('\n', at);
    loginDir_ = r.output.substr(at + marker.size(), end - at - marker.size());
    currentDir_ = loginDir_;
    return {};
}

FtpEvent SftpSession::ChangeDir(const std::string& dir, const Stop& stop) {
    const std::string target = absolute(dir);
    const auto quoted = Quoted(target);
    if (!quoted) {
        FtpEvent e;
        e.kind = FtpEvent::Kind::Failed;
        e.text = "The server directory " + dir + " holds a character SFTP cannot send (\" \\ or a line break)";
        return e;
    }
    Result r = command("cd " + *quoted, stop);
    if (r.ended || r.abandoned || r.timedOut || !r.errors.empty())
        return failure(r, "Server denied you to change to the given directory " + dir);
    currentDir_ = target;
    return {};
}

FtpEvent SftpSession::Put(const fs::path& local, const std::string& remote, const std::string& temporary,
                          std::atomic<std::int64_t>& sent, const Stop& stop) {
    FtpEvent bad;
    bad.kind = FtpEvent::Kind::Failed;
    // A regular file only, never through a link; sftp then reads it through a
    // link of ours, so that its name needs no quoting.
    const int fd = ::open(local.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const std::string why = fd < 0 ? std::strerror(errno) : "not a regular file";
        if (fd >= 0) ::close(fd);
        bad.text = "Cannot read " + local.string() + ": " + why;
        return bad;
    }
    ::close(fd);
    std::error_code ec;
    const fs::path real = fs::canonical(local, ec);
    const auto name = Quoted(remote);
    const auto tmp = Quoted(temporary.empty() ? remote : temporary);
    if (!name || !tmp) {
        bad.text = "The name " + remote + " holds a character SFTP cannot send (\" \\ or a line break)";
        return bad;
    }
    if (pid_ < 0) {
        bad.text = "Not connected";
        return bad;
    }
    const std::string link = privateDir_ + "/up";
    fs::remove(link, ec);
    fs::create_symlink(ec ? local : real, link, ec);
    if (ec) {
        bad.text = "Cannot read " + local.string() + ": " + ec.message();
        return bad;
    }
    sent = 0;
    Result r = command("put \"" + link + "\" " + *tmp, stop, real.string(), &sent);
    if (r.ended || r.abandoned || r.timedOut || !r.errors.empty()) return failure(r, "Upload failed");
    sent = st.st_size;
    if (temporary.empty()) return {};
    // OpenSSH's server renames over the old file in one step; one that
    // refuses has the old file removed first.
    r = command("rename " + *tmp + " " + *name, stop);
    if (!r.ended && !r.abandoned && !r.timedOut && !r.errors.empty()) {
        command("rm " + *name, stop);
        r = command("rename " + *tmp + " " + *name, stop);
    }
    if (r.ended || r.abandoned || r.timedOut || !r.errors.empty()) {
        FtpEvent e = failure(r, "Rename failed");
        e.renameRefused = !r.ended && !r.abandoned && !r.timedOut;
        return e;
    }
    return {};
}

FtpEvent SftpSession::Delete(const std::string& name, const Stop& stop) {
    const auto quoted = Quoted(name);
    if (!quoted) {
        FtpEvent e;
        e.kind = FtpEvent::Kind::Failed;
        e.text = "The name " + name + " holds a character SFTP cannot send (\" \\ or a line break)";
        return e;
    }
    Result r = command("rm " + *quoted, stop);
    // A file that is gone already is as good as deleted.
    if (!r.ended && !r.abandoned && !r.timedOut &&
        (r.errors.empty() || r.errors.find("No such file") != std::string::npos))
        return {};
    return failure(r, "Delete failed");
}

FtpEvent SftpSession::List(const Stop& stop) {
    Result r = command("ls -l", stop);
    if (r.ended || r.abandoned || r.timedOut || !r.errors.empty()) return failure(r, "Listing failed");
    FtpEvent e;
    e.listing = r.output;
    return e;
}

FtpEvent SftpSession::Disconnect() {
    if (pid_ > 0 && in_ >= 0) {
        WriteAll(in_, "bye\n");
        ::close(in_);
        in_ = -1;
        // A moment for a polite goodbye; then it goes anyway.
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    kill();
    return {};
}

}  // namespace gavlin
