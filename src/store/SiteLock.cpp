#include "store/SiteLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "store/FileError.h"

namespace gavlin {

SiteLock::~SiteLock() {
    if (fd_ >= 0) ::close(fd_);
}

SiteLock LockSite(const std::filesystem::path& dir, double waitSeconds) {
    const auto file = dir / "gavlin.lock";
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) throw FileError(file, "open", errno);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(waitSeconds);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            const int e = errno;
            ::close(fd);
            throw FileError(file, "lock", e);
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            char buf[32] = {};
            const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
            ::close(fd);
            const long pid = n > 0 ? std::strtol(buf, nullptr, 10) : 0;
            SiteBusy busy("The directory " + dir.string() + " is in use by another Gavlin process (pid " +
                          std::to_string(pid) + ").");
            busy.holderPid = pid;
            busy.dir = dir;
            throw busy;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
        // The pid is only a courtesy for the busy message; the lock itself holds.
    }
    return SiteLock(fd);
}

}  // namespace gavlin
