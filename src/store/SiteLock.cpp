#include "store/SiteLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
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
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(waitSeconds);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            const int e = errno;
            ::close(fd);
            throw FileError(file, "lock", e);
        }
        if (std::chrono::steady_clock::now() >= until) {
            ::close(fd);
            SiteBusy busy("The directory " + dir.string() + " is in use by another Gavlin process.");
            busy.dir = dir;
            throw busy;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return SiteLock(fd);
}

}  // namespace gavlin
