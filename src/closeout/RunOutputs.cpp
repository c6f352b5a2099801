#include "closeout/RunOutputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/Clock.h"
#include "platform/FileError.h"
#include "platform/Random.h"
#include "store/RecordFile.h"

namespace gavlin {

namespace fs = std::filesystem;

namespace {

void WriteAll(int fd, const fs::path& file, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t r = ::write(fd, bytes.data(), bytes.size());
        if (r < 0) {
            if (errno == EINTR) continue;
            throw FileError(file, "write", errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(r));
    }
}

void CloseChecked(int fd, const fs::path& file) {
    if (::close(fd) != 0 && errno != EINTR) throw FileError(file, "write", errno);
}

std::string NoticeName(std::string_view prefix) {
    std::string name(8, 'a');
    for (char& c : name) c = static_cast<char>('a' + RandomBelow(26));
    return std::string(prefix) + name + ".out";
}

constexpr std::size_t kArchivePiece = 256 * 1024;

}  // namespace

std::string RunOutputs::writeNotice(std::string_view content, std::string_view prefix) {
    const fs::path staging = journal_.staging();
    for (;;) {
        std::string name = NoticeName(prefix);
        fs::path final = dir_ / name;
        struct stat st {};
        if (::lstat(final.c_str(), &st) == 0) continue;
        if (errno != ENOENT) throw FileError(final, "create", errno);
        fs::path file = staging / name;
        // O_EXCL makes "the name is free" and "the file is ours" one step; a
        // name taken in any letter case on a case-blind disk also fails here.
        int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPrivateFileMode);
        if (fd < 0) {
            if (errno == EEXIST || errno == EISDIR) continue;
            throw FileError(final, "create", errno);
        }
        try {
            WriteAll(fd, final, content);
        } catch (...) {
            ::close(fd);
            throw;
        }
        CloseChecked(fd, final);
        notices_.push_back(final);
        journal_.finishByRename(file, final);
        return name;
    }
}

RunOutputs::~RunOutputs() {
    if (archiveFd_ >= 0) ::close(archiveFd_);
}

void RunOutputs::writeArchive() {
    if (archivePending_.empty()) return;
    WriteAll(archiveFd_, archive_, archivePending_);
    archivePending_.clear();
}

void RunOutputs::closeArchive() {
    if (archiveFd_ < 0) return;
    writeArchive();
    const int fd = archiveFd_;
    archiveFd_ = -1;
    CloseChecked(fd, archive_);
}

void RunOutputs::appendArchive(std::string_view entry) {
    fs::path file = dir_ / (std::to_string(Now().year) + ".old");
    if (archiveFd_ >= 0 && file != archive_) closeArchive();  // a new year began during the run
    if (archiveFd_ < 0) {
        if (std::find(archives_.begin(), archives_.end(), file) == archives_.end()) {
            journal_.noteLength(file);
            journal_.sync();
            archives_.push_back(file);
        }
        int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, kPrivateFileMode);
        if (fd < 0) throw FileError(file, "open", errno);
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            int err = errno;
            ::close(fd);
            throw FileError(file, "Could not open " + file.string() + ": " +
                                      (S_ISREG(st.st_mode) ? std::strerror(err) : "it is not a regular file"));
        }
        archive_ = file;
        archiveFd_ = fd;
    }
    archivePending_.append(entry);
    if (archivePending_.size() >= kArchivePiece) writeArchive();
}

void RunOutputs::makeDurable() {
    closeArchive();
    // One flush of the whole file system instead of an fsync per notice: on
    // a full site (30,000 notices) the per-file syncs took about twenty times
    // as long. The price is that syncfs also flushes other programs' files on
    // the same disk. Its result counts like any write's.
    int fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw FileError(dir_, "open", errno);
    int rc = ::syncfs(fd);
    int err = errno;
    ::close(fd);
    if (rc != 0) throw FileError(dir_, "write", err);
}

}  // namespace gavlin
