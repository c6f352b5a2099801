#pragma once
// Exclusive hold on an application directory, so that one process at a time
// works on a site.
#include <filesystem>
#include <stdexcept>

namespace gavlin {

// Exclusive hold on an application directory: flock(LOCK_EX) on the file "gavlin.lock" in it,
// released by the OS when the process dies. Movable, not copyable; unlocks on destruction.
class SiteLock {
public:
    explicit SiteLock(int fd) : fd_(fd) {}
    SiteLock(SiteLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    SiteLock& operator=(SiteLock&&) = delete;
    SiteLock(const SiteLock&) = delete;
    SiteLock& operator=(const SiteLock&) = delete;
    ~SiteLock();

private:
    int fd_;
};

// Thrown when another process holds the directory; what() is the full message naming the
// directory and the holder's pid; the command line prints it and exits 75.
struct SiteBusy : std::runtime_error {
    long holderPid = 0;
    std::filesystem::path dir;
    using runtime_error::runtime_error;
};

// Takes the lock (waiting up to waitSeconds for it; 0 = do not wait). Throws SiteBusy or FileError.
SiteLock LockSite(const std::filesystem::path& dir, double waitSeconds = 0);

}  // namespace gavlin
