#include "store/RecordFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace gavlin {

namespace {

// Owns a POSIX descriptor; every failure is thrown as a FileError naming the file.
class Fd {
public:
    // O_NONBLOCK and the check that follows: a named pipe or a device in a
    // record file's or template's place gives an error instead of a hang.
    Fd(const fs::path& file, int flags, const char* action, mode_t mode = kPrivateFileMode) : file_(file) {
        do fd_ = ::open(file.c_str(), flags | O_CLOEXEC | O_NONBLOCK, mode);
        while (fd_ < 0 && errno == EINTR);
        if (fd_ < 0) throw FileError(file, action, errno);
        struct stat st {};
        if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd_);
            fd_ = -1;
            throw FileError(file,
                            std::string("Could not ") + action + " " + file.string() + ": it is not a regular file");
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }

    std::int64_t size() const {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) throw FileError(file_, "read", errno);
        return st.st_size;
    }

    // Reads up to n bytes at offset; returns the count read (short at end of file).
    std::size_t readAt(char* buf, std::size_t n, std::int64_t offset) const {
        std::size_t done = 0;
        while (done < n) {
            ssize_t r =
                ::pread(fd_, buf + done, n - done, static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
            if (r < 0) {
                if (errno == EINTR) continue;
                throw FileError(file_, "read", errno);
            }
            if (r == 0) break;
            done += static_cast<std::size_t>(r);
        }
        return done;
    }

    void writeAt(std::string_view bytes, std::int64_t offset) const {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t r = ::pwrite(fd_, bytes.data() + done, bytes.size() - done,
                                 static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
            if (r < 0) {
                if (errno == EINTR) continue;
                throw FileError(file_, "write", errno);
            }
            done += static_cast<std::size_t>(r);
        }
    }

    void truncate(std::int64_t length) const noexcept { (void)::ftruncate(fd_, static_cast<off_t>(length)); }

    // Gives a replacement copy the owner and mode of the file it replaces, so
    // that a rewrite never opens a private file to others or changes hands.
    void takeOwnerAndModeOf(const fs::path& original) const {
        struct stat st {};
        if (::stat(original.c_str(), &st) != 0) {
            // A new file is private.
            (void)::fchmod(fd_, kPrivateFileMode);
            return;
        }
        struct stat own {};
        if (::fstat(fd_, &own) == 0 && (own.st_uid != st.st_uid || own.st_gid != st.st_gid))
            (void)::fchown(fd_, st.st_uid, st.st_gid);  // only root may give a file away; the mode still holds
        if (::fchmod(fd_, st.st_mode & 07777) != 0) throw FileError(file_, "write", errno);
    }

    void sync() const {
        if (::fsync(fd_) != 0) throw FileError(file_, "write", errno);
    }

    void close() {
        int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0 && errno != EINTR) throw FileError(file_, "write", errno);
    }

private:
    fs::path file_;
    int fd_ = -1;
};

// Opens a new work copy (auctions.$$$ and the like) for writing. The name is
// Gavlin's own: whatever is in its place (a copy left by a crash, a symbolic
// link planted to send the write elsewhere) is removed first, and O_EXCL with
// O_NOFOLLOW make sure the bytes land in a new file of the run's own.
void ClearWorkCopy(const fs::path& copy) {
    if (::unlink(copy.c_str()) != 0 && errno != ENOENT && errno != EISDIR) throw FileError(copy, "write", errno);
}
constexpr int kNewWorkCopy = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;

bool Missing(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0) return false;
    if (errno == ENOENT) return true;
    throw FileError(file, "read", errno);
}

// Puts a rename on disk. The rename has happened either way; a failure is
// still reported, since the disk may then lose it.
void SyncDirectory(const fs::path& dir) {
    const fs::path d = dir.empty() ? fs::path(".") : dir;
    int fd = ::open(d.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw FileError(d, "write", errno);
    int err = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    if (err != 0) throw FileError(d, "write", err);
}

constexpr std::size_t kChunkRecords = 64;

}  // namespace

fs::path TemporaryCopyPath(const fs::path& file) {
    fs::path tmp = file;
    tmp.replace_extension(".$$$");
    return tmp;
}

RecordNo RecordCountRaw(const fs::path& file, int length) {
    if (Missing(file)) return 0;
    Fd fd(file, O_RDONLY, "read");
    return fd.size() / length;
}

std::string ReadRecordRaw(const fs::path& file, int length, RecordNo n) {
    Fd fd(file, O_RDONLY, "read");
    std::int64_t count = fd.size() / length;
    if (n < 1 || n > count)
        throw FileError(file, "Could not read record " + std::to_string(n) + " of " + file.string() +
                                  ": the file holds " + std::to_string(count) + " records");
    std::string buf(static_cast<std::size_t>(length), ' ');
    fd.readAt(buf.data(), buf.size(), (n - 1) * length);
    return buf;
}

void ForEachRecordRaw(const fs::path& file, int length, const std::function<bool(RecordNo, std::string_view)>& fn) {
    if (Missing(file)) return;
    Fd fd(file, O_RDONLY, "read");
    const std::int64_t count = fd.size() / length;
    std::vector<char> buf(kChunkRecords * static_cast<std::size_t>(length));
    for (RecordNo first = 1; first <= count; first += static_cast<RecordNo>(kChunkRecords)) {
        std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(kChunkRecords, count - first + 1));
        std::size_t got = fd.readAt(buf.data(), want * static_cast<std::size_t>(length), (first - 1) * length);
        std::size_t whole = got / static_cast<std::size_t>(length);
        for (std::size_t i = 0; i < whole; ++i)
            if (!fn(first + static_cast<RecordNo>(i),
                    std::string_view(buf.data() + i * static_cast<std::size_t>(length),
                                     static_cast<std::size_t>(length))))
                return;
        if (whole < want) return;  // the file shrank under us: stop at its end
    }
}

void WriteRecordRaw(const fs::path& file, int length, RecordNo n, std::string_view bytes) {
    Fd fd(file, O_RDWR | O_CREAT, "write");
    std::int64_t count = fd.size() / length;
    if (n < 1 || n > count + 1)
        throw FileError(file, "Could not write record " + std::to_string(n) + " of " + file.string() +
                                  ": the file holds " + std::to_string(count) + " records");
    fd.writeAt(bytes.substr(0, static_cast<std::size_t>(length)), (n - 1) * length);
    fd.close();
}

RecordNo AppendRecordRaw(const fs::path& file, int length, std::string_view bytes) {
    Fd fd(file, O_RDWR | O_CREAT, "write");
    std::int64_t count = fd.size() / length;
    // A damaged file's partial tail is shorter than a record, so this covers it.
    const std::int64_t before = fd.size();
    try {
        fd.writeAt(bytes.substr(0, static_cast<std::size_t>(length)), count * length);
    } catch (...) {
        // A full disk must not leave part of a record behind.
        fd.truncate(std::max(before, count * length));
        throw;
    }
    fd.close();
    return count + 1;
}

namespace {

// Writes a new copy beside the target and renames it over the target in one
// step; on any failure the copy is removed and the target stays as it was.
void ReplaceThrough(const fs::path& target, const fs::path& temporary,
                    const std::function<void(const std::function<void(std::string_view)>&)>& produce) {
    try {
        ClearWorkCopy(temporary);
        Fd out(temporary, kNewWorkCopy, "write");
        out.takeOwnerAndModeOf(target);
        std::int64_t offset = 0;
        produce([&](std::string_view bytes) {
            out.writeAt(bytes, offset);
            offset += static_cast<std::int64_t>(bytes.size());
        });
        out.sync();
        out.close();
        if (::rename(temporary.c_str(), target.c_str()) != 0) throw FileError(target, "replace", errno);
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    SyncDirectory(target.parent_path());
}

}  // namespace

void ReplaceFileAtomically(const fs::path& target, const fs::path& temporary, std::string_view content) {
    ReplaceThrough(target, temporary, [&](const auto& write) { write(content); });
}

void WriteReplacementCopy(const fs::path& target, const fs::path& copy, std::string_view content) {
    try {
        ClearWorkCopy(copy);
        Fd out(copy, kNewWorkCopy, "write");
        out.takeOwnerAndModeOf(target);
        out.writeAt(content, 0);
        out.sync();
        out.close();
    } catch (...) {
        ::unlink(copy.c_str());
        throw;
    }
}

void KeepRecordsRaw(const fs::path& file, int length, const std::function<bool(RecordNo, std::string_view)>& keep) {
    ReplaceThrough(file, TemporaryCopyPath(file), [&](const auto& write) {
        ForEachRecordRaw(file, length, [&](RecordNo n, std::string_view b) {
            if (keep(n, b)) write(b);
            return true;
        });
    });
}

void WriteKeptRecordsRaw(const fs::path& file, const fs::path& copy, int length,
                         const std::function<bool(RecordNo, std::string_view)>& keep, bool sync) {
    try {
        ClearWorkCopy(copy);
        Fd out(copy, kNewWorkCopy, "write");
        out.takeOwnerAndModeOf(file);
        // Gathered into large writes: a record at a time was a system call per record.
        std::string pending;
        std::int64_t offset = 0;
        auto flush = [&] {
            out.writeAt(pending, offset);
            offset += static_cast<std::int64_t>(pending.size());
            pending.clear();
        };
        ForEachRecordRaw(file, length, [&](RecordNo n, std::string_view b) {
            if (keep(n, b)) {
                pending.append(b);
                if (pending.size() >= kChunkRecords * static_cast<std::size_t>(length)) flush();
            }
            return true;
        });
        if (!pending.empty()) flush();
        if (sync) out.sync();
        out.close();
    } catch (...) {
        ::unlink(copy.c_str());
        throw;
    }
}

void ApplyRecordChanges(const fs::path& file, int length, RecordNo baseCount,
                        const std::vector<std::pair<RecordNo, std::string>>& rewritten, std::string_view appended) {
    Fd fd(file, O_RDWR | O_CREAT, "write");
    for (const auto& [n, bytes] : rewritten) fd.writeAt(bytes, (n - 1) * length);
    if (!appended.empty()) fd.writeAt(appended, baseCount * length);
    fd.sync();
    fd.close();
}

void RemoveRecordRaw(const fs::path& file, int length, RecordNo s) {
    RecordNo count = RecordCountRaw(file, length);
    if (s < 1 || s > count)
        throw FileError(file, "Could not remove record " + std::to_string(s) + " of " + file.string() +
                                  ": the file holds " + std::to_string(count) + " records");
    if (count == 1) {
        DeleteFile(file);
        return;
    }
    KeepRecordsRaw(file, length, [s](RecordNo n, std::string_view) { return n != s; });
}

bool FileExists(const fs::path& file) {
    return !Missing(file);
}

void DeleteFile(const fs::path& file) {
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) throw FileError(file, "delete", errno);
}

void RenameFile(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) throw FileError(from, "rename", errno);
}

void WriteWholeFile(const fs::path& file, std::string_view content, mode_t mode) {
    Fd fd(file, O_WRONLY | O_CREAT | O_TRUNC, "write", mode);
    fd.writeAt(content, 0);
    fd.close();
}

void WriteWholeFileSynced(const fs::path& file, std::string_view content) {
    Fd fd(file, O_WRONLY | O_CREAT | O_TRUNC, "write", kPrivateFileMode);
    fd.writeAt(content, 0);
    fd.sync();
    fd.close();
}

std::string ReadWholeFile(const fs::path& file) {
    Fd fd(file, O_RDONLY, "read");
    std::string out(static_cast<std::size_t>(fd.size()), '\0');
    out.resize(fd.readAt(out.data(), out.size(), 0));
    return out;
}

std::string ReadWholeFileFrom(const fs::path& file, std::int64_t offset) {
    Fd fd(file, O_RDONLY, "read");
    std::int64_t size = fd.size();
    if (offset >= size) return {};
    std::string out(static_cast<std::size_t>(size - offset), '\0');
    out.resize(fd.readAt(out.data(), out.size(), offset));
    return out;
}

void AppendToFile(const fs::path& file, std::string_view bytes) {
    Fd fd(file, O_RDWR | O_CREAT, "write");
    fd.writeAt(bytes, fd.size());
    fd.sync();
    fd.close();
}

}  // namespace gavlin
