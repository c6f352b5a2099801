/*
 * Runs a shell command whose standard input is /dev/null, in its own process group, and collects
 * its standard output and standard error through two pipes. It waits until the command exits or
 * the deadline passes. After an exit it drains what is left in the pipes; after a time-out it
 * kills the whole group. The exit status then becomes a PasswordCommandError that quotes the first
 * line of standard error, or else the first output line is returned.
 */
#include "platform/PasswordCommand.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

extern char** environ;

namespace gavlin {

namespace {

// Cuts at the first CR or LF, and keeps the whole text when there is none: "abc\r\ndef" gives
// "abc".
std::string FirstLine(const std::string& text) {
    const auto end = text.find_first_of("\r\n");
    return text.substr(0, end);
}

// Closes any end still open on every way out, throws included; an end closed by hand is set to -1
// so it is not closed twice.
struct Pipe {
    int fd[2] = {-1, -1};
    ~Pipe() {
        for (int f : fd)
            if (f >= 0) ::close(f);
    }
};

}  // namespace

std::string RunPasswordCommand(const std::string& command, int timeoutSeconds) {
    const std::string named = "The password command \"" + command + "\"";
    // An empty command, or one of spaces only, is refused before any pipe is made.
    if (command.find_first_not_of(' ') == std::string::npos) throw PasswordCommandError("No password command is set.");
    Pipe out, err;
    // O_CLOEXEC keeps these ends out of the child, while the dup2 copies on descriptors 1 and 2 do
    // not carry the flag and so survive the exec.
    if (::pipe2(out.fd, O_CLOEXEC) != 0 || ::pipe2(err.fd, O_CLOEXEC) != 0)
        throw PasswordCommandError(named + " could not start: " + std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.fd[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err.fd[1], 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own process group, so that a time-out stops the whole pipeline.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, "/bin/sh", &actions, &attr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) throw PasswordCommandError(named + " could not start: " + std::strerror(rc));
    ::close(out.fd[1]);
    out.fd[1] = -1;
    ::close(err.fd[1]);
    err.fd[1] = -1;

    std::string output, errors;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    bool timedOut = false, exited = false;
    int status = 0;
    // The command's exit ends the wait, not the end of its output: a helper
    // that leaves a child behind (an agent started on the way) may keep the
    // pipe open long after the answer. A pidfd tells of the exit at once;
    // without one, the exit is looked for every 20 ms.
    const int exitFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    auto read = [&](int i, int fd) {
        char buf[4096];
        const ssize_t got = ::read(fd, buf, sizeof buf);
        if (got > 0) {
            std::string& to = i == 0 ? output : errors;
            // Each stream keeps about 1 MiB at most (one last read can pass it by under 4096
            // bytes), but reading goes on so the child never blocks on a full pipe.
            if (to.size() < (1u << 20)) to.append(buf, static_cast<std::size_t>(got));
        }
        return got;
    };
    pollfd fds[3] = {{out.fd[0], POLLIN, 0}, {err.fd[0], POLLIN, 0}, {exitFd, POLLIN, 0}};
    while (!exited) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        // Without a pidfd the wait is held to 20 ms so that waitpid below is asked often.
        const int wait = exitFd >= 0 ? static_cast<int>(left.count()) : std::min(20, static_cast<int>(left.count()));
        const int n = ::poll(fds, 3, wait);
        // A poll failure other than EINTR leaves the loop with exited false, so the group is
        // killed below.
        if (n < 0 && errno != EINTR) break;
        for (int i = 0; n > 0 && i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t got = read(i, fds[i].fd);
            // End of file or a hard error retires that stream: a negative descriptor is ignored
            // from then on.
            if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) fds[i].fd = -1;
        }
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        exited = done == pid || (done < 0 && errno != EINTR);
    }
    if (exitFd >= 0) ::close(exitFd);
    // What the command wrote before it ended is in the pipes already.
    for (int i = 0; exited && i < 2; ++i) {
        if (fds[i].fd < 0) continue;
        ::fcntl(fds[i].fd, F_SETFL, ::fcntl(fds[i].fd, F_GETFL) | O_NONBLOCK);
        while (read(i, fds[i].fd) > 0) {
        }
    }
    if (!exited) {
        ::kill(-pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (timedOut)
        throw PasswordCommandError(named + " gave no answer for " + std::to_string(timeoutSeconds) +
                                   " seconds and was stopped.");
    const std::string why = FirstLine(errors);
    if (WIFSIGNALED(status))
        throw PasswordCommandError(named + " was ended by signal " + std::to_string(WTERMSIG(status)) +
                                   (why.empty() ? "." : ": " + why));
    if (WEXITSTATUS(status) != 0)
        throw PasswordCommandError(named + " failed (exit status " + std::to_string(WEXITSTATUS(status)) + ")" +
                                   (why.empty() ? "." : ": " + why));
    // Only the first line is the secret; its line end is dropped.
    std::string secret = FirstLine(output);
    if (secret.empty()) throw PasswordCommandError(named + " printed no password.");
    return secret;
}

}  // namespace gavlin
