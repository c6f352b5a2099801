#pragma once
// Exclusive hold on an application directory, so that only one process works
// on a site at a time.
#include <filesystem>
#include <stdexcept>

namespace gavlin {

// flock(LOCK_EX) on the file "gavlin.lock" in the directory, released by the
// OS when the process dies. Movable, not copyable; unlocks on destruction.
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

// Thrown when another process holds the directory; what() names the
// directory and the holder's pid.
struct SiteBusy : std::runtime_error {
    long holderPid = 0;
    std::filesystem::path dir;
    using runtime_error::runtime_error;
};

// Takes the lock, waiting up to waitSeconds for it (0 = do not wait).
// Throws SiteBusy or FileError.
SiteLock LockSite(const std::filesystem::path& dir, double waitSeconds = 0);

}  // namespace gavlin
