#include "store/SiteLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/FileError.h"
#include "store/Journal.h"
#include "store/RecordFile.h"

namespace gavlin {

namespace fs = std::filesystem;

SiteLock::SiteLock(SiteLock&& other) noexcept : dir_(std::move(other.dir_)), fd_(other.fd_) {
    other.fd_ = -1;
}

SiteLock& SiteLock::operator=(SiteLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        dir_ = std::move(other.dir_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

SiteLock::~SiteLock() {
    // Closing the descriptor drops the flock; the file itself stays, since
    // removing a lock file races with a process that has just opened it.
    if (fd_ >= 0) ::close(fd_);
}

namespace {

long ReadHolderPid(int fd) {
    char buf[32] = {};
    ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    if (n <= 0) return 0;
    return std::strtol(buf, nullptr, 10);
}

void WriteOwnPid(int fd) {
    std::string pid = std::to_string(static_cast<long>(::getpid())) + "\n";
    // Only informative, for the message a second process shows: a failure
    // here does not weaken the lock itself.
    if (::ftruncate(fd, 0) == 0) {
        ssize_t ignored = ::pwrite(fd, pid.data(), pid.size(), 0);
        (void)ignored;
    }
}

}  // namespace

SiteLock LockSite(const fs::path& dir, double waitSeconds) {
    const fs::path file = dir / kLockFileName;
    int fd;
    do fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, kPrivateFileMode);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) throw FileError(file, "open", errno);

    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(waitSeconds > 0 ? waitSeconds : 0);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
        int err = errno;
        if (err == EINTR) continue;
        if (err != EWOULDBLOCK) {
            ::close(fd);
            throw FileError(file, "lock", err);
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            long pid = ReadHolderPid(fd);
            ::close(fd);
            std::string who = pid > 0 ? " " + std::to_string(pid) : "";
            SiteBusy busy("The directory " + dir.string() + " is in use by another Gavlin process" + who +
                          "; try again when it has finished.");
            busy.holderPid = pid;
            busy.dir = dir;
            throw busy;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    SiteLock lock(dir, fd);
    WriteOwnPid(fd);
    RecoverInterruptedRun(dir);
    return lock;
}

}  // namespace gavlin
