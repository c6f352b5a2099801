/*
 * Takes an exclusive flock on the site's lock file and finds out who holds it. LockSite opens or
 * creates the file and retries a non-blocking flock every 50 ms until the deadline. When time runs
 * out it throws SiteBusy with the pid read from the file. On success it writes its own pid there
 * and recovers an interrupted run before returning. SiteLock owns the descriptor, and closing it
 * releases the lock. FindLockHolder matches the file's device and inode in /proc/locks.
 */
#include "store/SiteLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/FileError.h"
#include "store/Journal.h"
#include "store/RecordFile.h"

namespace gavlin {

namespace fs = std::filesystem;

SiteLock::SiteLock(SiteLock&& other) noexcept : dir_(std::move(other.dir_)), fd_(other.fd_) {
    other.fd_ = -1;
}

// The descriptor this lock held is closed first, releasing its flock. The moved-from lock keeps
// -1, so its destructor closes nothing.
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

// Reads at most 31 bytes from the start of the file. An empty or unreadable file gives 0, which
// the message treats as no known pid.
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

std::optional<LockHolder> FindLockHolder(const fs::path& dir) {
    struct stat st {};
    if (::stat((dir / kLockFileName).c_str(), &st) != 0) return std::nullopt;
    // The kernel's table of locks names the holder of each flock by pid and
    // by the file's device and inode ("1: FLOCK ADVISORY WRITE 123 08:01:456 0 EOF").
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream words(line);
        std::string number, kind, mode, access, device;
        long pid = 0;
        if (!(words >> number >> kind >> mode >> access >> pid >> device) || kind != "FLOCK") continue;
        unsigned major = 0, minor = 0;
        unsigned long long inode = 0;
        // Device numbers are hex and the inode decimal: "08:01:456" gives major 8, minor 1 and
        // inode 456.
        if (std::sscanf(device.c_str(), "%x:%x:%llu", &major, &minor, &inode) != 3) continue;
        if (inode != st.st_ino || major != ::major(st.st_dev) || minor != ::minor(st.st_dev) || pid <= 0) continue;
        LockHolder holder{pid, {}};
        // The arguments are NUL-separated and are joined with spaces. The line stays empty if the
        // process has gone.
        std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
        for (std::string word; std::getline(cmdline, word, '\0');)
            holder.commandLine += (holder.commandLine.empty() ? "" : " ") + word;
        return holder;
    }
    return std::nullopt;
}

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
    // Recovery runs only after the flock is held and the pid is written.
    RecoverInterruptedRun(dir);
    return lock;
}

}  // namespace gavlin
