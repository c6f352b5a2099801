#pragma once
// One process at a time on an application directory. The lock is an OS lock
// (flock) on the file "gavlin.lock" in the directory, so it goes with the
// process however it ends; there is never a stale lock to guess about.
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace gavlin {

inline const char* const kLockFileName = "gavlin.lock";

// Exclusive hold on an application directory; released on destruction.
class SiteLock {
public:
    SiteLock(SiteLock&& other) noexcept;
    SiteLock& operator=(SiteLock&& other) noexcept;
    SiteLock(const SiteLock&) = delete;
    SiteLock& operator=(const SiteLock&) = delete;
    ~SiteLock();

    const std::filesystem::path& dir() const { return dir_; }

private:
    friend SiteLock LockSite(const std::filesystem::path& dir, double waitSeconds);
    SiteLock(std::filesystem::path dir, int fd) : dir_(std::move(dir)), fd_(fd) {}
    std::filesystem::path dir_;
    int fd_ = -1;
};

// Another process holds the directory; what() names the directory and the holder.
struct SiteBusy : std::runtime_error {
    long holderPid = 0;
    std::filesystem::path dir;
    using runtime_error::runtime_error;
};

// The process that holds the directory's lock now, if any, found without
// touching the lock (a command starting meanwhile never finds it busy
// because of the look): its pid and its command line, words joined by
// blanks ("gavlin --dir /site maintenance"; empty when unreadable).
struct LockHolder {
    long pid = 0;
    std::string commandLine;
};
std::optional<LockHolder> FindLockHolder(const std::filesystem::path& dir);

// Takes the lock (waiting up to waitSeconds for it; 0 = do not wait), then
// finishes a committed or undoes an uncommitted interrupted run found in the
// directory. Throws SiteBusy or FileError.
SiteLock LockSite(const std::filesystem::path& dir, double waitSeconds = 0);

}  // namespace gavlin
