#include "store/Journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/FileError.h"
#include "platform/Interrupt.h"
#include "store/RecordFile.h"

namespace gavlin {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kHeader = "GAVLIN JOURNAL 1\n";

// Entries: a tag letter, then each field as "<length>:<bytes>", then a line end.
//   L name length   the file's length before the run (-1: it did not exist)
//   B name offset bytes   bytes that the run overwrites
//   W name          a work file of the run
//   R from to       finishing step: rename
//   D name          finishing step: delete
//   E sum           the commit mark: checksum of everything before it
std::string Field(std::string_view s) {
    return std::to_string(s.size()) + ":" + std::string(s);
}

constexpr std::uint64_t kChecksumStart = 1469598103934665603ULL;

std::uint64_t Checksum(std::string_view bytes, std::uint64_t h = kChecksumStart) {  // FNV-1a
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    return h;
}

struct Entry {
    char tag = 0;
    std::vector<std::string> fields;
};

int FieldCount(char tag) {
    switch (tag) {
        case 'L':
            return 2;
        case 'B':
            return 3;
        case 'W':
            return 1;
        case 'R':
            return 2;
        case 'D':
            return 1;
        case 'E':
            return 1;
        default:
            return -1;
    }
}

// Reads entries up to the first one that is incomplete or damaged (a torn tail).
// committed is set when an end mark with the right checksum is found.
std::vector<Entry> Parse(const std::string& text, bool& committed) {
    committed = false;
    std::vector<Entry> out;
    if (text.compare(0, kHeader.size(), kHeader) != 0) return out;
    std::size_t pos = kHeader.size();
    while (pos < text.size()) {
        const std::size_t start = pos;
        Entry e;
        e.tag = text[pos++];
        int n = FieldCount(e.tag);
        if (n < 0) break;
        bool ok = true;
        for (int i = 0; i < n && ok; ++i) {
            std::size_t colon = text.find(':', pos);
            if (colon == std::string::npos || colon == pos || colon - pos > 19) {
                ok = false;
                break;
            }
            std::size_t len = 0;
            for (std::size_t k = pos; k < colon; ++k) {
                if (text[k] < '0' || text[k] > '9') ok = false;
                len = len * 10 + static_cast<std::size_t>(text[k] - '0');
            }
            if (!ok || len > text.size() - colon - 1) {
                ok = false;
                break;
            }
            e.fields.emplace_back(text, colon + 1, len);
            pos = colon + 1 + len;
        }
        if (!ok || pos >= text.size() || text[pos] != '\n') break;
        ++pos;
        if (e.tag == 'E') {
            committed = e.fields[0] == std::to_string(Checksum(std::string_view(text).substr(0, start)));
            break;
        }
        out.push_back(std::move(e));
    }
    return out;
}

// Puts a file or folder on disk; returns 0 or the error number. Every result
// counts: a sync that failed may have lost what it was to keep.
int SyncPath(const fs::path& p, bool directory) {
    int fd;
    do fd = ::open(p.c_str(), (directory ? O_RDONLY | O_DIRECTORY : O_RDONLY | O_NONBLOCK) | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;
    int err = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return err;
}

fs::path DirOrDot(const fs::path& dir) {
    return dir.empty() ? fs::path(".") : dir;
}

void SyncDir(const fs::path& dir) {
    if (int err = SyncPath(DirOrDot(dir), true)) throw FileError(DirOrDot(dir), "write", err);
}

std::string ReadJournal(const fs::path& file, bool& exists) {
    exists = false;
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) return {};
        throw FileError(file, "read", errno);
    }
    exists = true;
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t r = ::read(fd, buf, sizeof buf);
        if (r < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            throw FileError(file, "read", err);
        }
        if (r == 0) break;
        out.append(buf, static_cast<std::size_t>(r));
    }
    ::close(fd);
    return out;
}

// Whether file holds original at offset already: the run never got to
// change it, or an earlier undo put it back.
bool HoldsBytes(const fs::path& file, off_t offset, const std::string& original) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    std::string now(original.size(), '\0');
    std::size_t done = 0;
    while (done < now.size()) {
        ssize_t r = ::pread(fd, now.data() + done, now.size() - done, offset + static_cast<off_t>(done));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        done += static_cast<std::size_t>(r);
    }
    ::close(fd);
    return done == now.size() && now == original;
}

// Undoes the notes in reverse order. Every step can be repeated, so a crash
// while undoing is undone again by the next command. A file that already is
// as the note says is left alone: a run that stopped before it changed a file
// (a read-only archive it never appended to) must not fail to restore it.
std::string Undo(const fs::path& dir, const std::vector<Entry>& entries) {
    std::string problems;
    auto note = [&](const fs::path& file, const char* action, int err) {
        problems += std::string("Could not ") + action + " " + file.string() + ": " + std::strerror(err) + "\n";
    };
    std::vector<fs::path> changed;    // must reach the disk before the journal goes
    std::vector<fs::path> unchanged;  // may still be on its way there from an earlier undo
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        const fs::path file = dir / it->fields[0];
        if (it->tag == 'L') {
            long long length = std::stoll(it->fields[1]);
            struct stat st {};
            const bool exists = ::stat(file.c_str(), &st) == 0;
            if (!exists && errno != ENOENT) {
                note(file, "restore", errno);
            } else if (length < 0) {
                if (exists && ::unlink(file.c_str()) != 0 && errno != ENOENT) note(file, "delete", errno);
            } else if (!exists) {
                // Gone since: nothing of the run's is left in it.
            } else if (st.st_size == length) {
                unchanged.push_back(file);
            } else if (::truncate(file.c_str(), static_cast<off_t>(length)) != 0 && errno != ENOENT) {
                note(file, "restore", errno);
            } else {
                changed.push_back(file);
            }
        } else if (it->tag == 'B') {
            const std::string& bytes = it->fields[2];
            off_t offset = static_cast<off_t>(std::stoll(it->fields[1]));
            if (HoldsBytes(file, offset, bytes)) {
                unchanged.push_back(file);
                continue;
            }
            int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
            if (fd < 0) {
                if (errno != ENOENT) note(file, "restore", errno);
                continue;
            }
            std::size_t done = 0;
            while (done < bytes.size()) {
                ssize_t r = ::pwrite(fd, bytes.data() + done, bytes.size() - done, offset + static_cast<off_t>(done));
                if (r < 0 && errno == EINTR) continue;
                if (r <= 0) {
                    note(file, "restore", r < 0 ? errno : EIO);
                    break;
                }
                done += static_cast<std::size_t>(r);
            }
            ::close(fd);
            changed.push_back(file);
        } else if (it->tag == 'W') {
            // A directory in the work file's place was never the run's.
            if (::unlink(file.c_str()) != 0 && errno != ENOENT && errno != EISDIR) note(file, "delete", errno);
        }
    }
    std::error_code ec;
    fs::remove_all(dir / kStagingFolderName, ec);
    if (ec) note(dir / kStagingFolderName, "delete", ec.value());
    auto unique = [](std::vector<fs::path>& v) {
        std::sort(v.begin(), v.end());
        v.erase(std::unique(v.begin(), v.end()), v.end());
    };
    unique(changed);
    unique(unchanged);
    for (const fs::path& f : changed)
        if (int err = SyncPath(f, false); err != 0 && err != ENOENT) note(f, "write", err);
    for (const fs::path& f : unchanged) {
        if (std::binary_search(changed.begin(), changed.end(), f)) continue;
        // Opening may be refused (a file the run could not write either);
        // then nothing of the run's is in it to sync.
        if (int err = SyncPath(f, false); err == EIO || err == ENOSPC || err == EDQUOT) note(f, "write", err);
    }
    if (problems.empty())
        if (int err = SyncPath(DirOrDot(dir), true)) note(DirOrDot(dir), "write", err);
    if (!problems.empty()) problems.pop_back();
    return problems;
}

// Carries out the finishing steps, each of which can be repeated. A step that
// fails does not stop the others: what can be finished is finished, and the
// failures are returned. workFiles: also delete the run's work files (a run
// found committed at start-up; the process that made them is gone).
std::vector<UnfinishedStep> Finish(const fs::path& dir, const std::vector<Entry>& entries, bool workFiles) {
    std::vector<UnfinishedStep> failed;
    auto fail = [&](char kind, const fs::path& file, const fs::path& named, const char* action, int err) {
        failed.push_back({kind, file, FileError(named, action, err).what()});
    };
    auto remove = [&](const Entry& e) {
        const fs::path file = dir / e.fields[0];
        // A directory that took a page's place since is not the run's to delete.
        if (::unlink(file.c_str()) != 0 && errno != ENOENT && errno != EISDIR) fail(e.tag, file, file, "delete", errno);
    };
    for (const Entry& e : entries) {
        if (e.tag == 'R') {
            const fs::path from = dir / e.fields[0], to = dir / e.fields[1];
            if (::rename(from.c_str(), to.c_str()) != 0 && errno != ENOENT) fail('R', to, from, "rename", errno);
        } else if (e.tag == 'D') {
            remove(e);
        }
    }
    // Only once every rename is done: one of them may move a work file into
    // place, and a copy whose rename failed is still needed.
    if (workFiles && failed.empty())
        for (const Entry& e : entries)
            if (e.tag == 'W') remove(e);
    if (failed.empty()) {
        std::error_code ec;
        fs::remove_all(dir / kStagingFolderName, ec);
    }
    // The finishing steps are on disk before the journal that repeats them
    // goes. One syncfs rather than a sync of every renamed file's folder: the
    // steps touch the site folder and HTML/, and syncfs covers both at once.
    int fd = ::open(DirOrDot(dir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int err = fd < 0 ? errno : ::syncfs(fd) == 0 ? 0 : errno;
    if (fd >= 0) ::close(fd);
    if (err != 0) fail('S', DirOrDot(dir), DirOrDot(dir), "write", err);
    return failed;
}

std::string Lines(const std::vector<UnfinishedStep>& steps) {
    std::string out;
    for (const UnfinishedStep& s : steps) out += (out.empty() ? "" : "\n") + s.error;
    return out;
}

void RemoveJournal(const fs::path& dir) {
    const fs::path file = dir / kJournalFileName;
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) throw FileError(file, "delete", errno);
    SyncDir(dir);
}

}  // namespace

Journal::Journal(fs::path dir) : dir_(std::move(dir)), file_(dir_ / kJournalFileName) {
    RecoverInterruptedRun(dir_);
    do fd_ = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPrivateFileMode);
    while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) throw FileError(file_, "create", errno);
    try {
        append(kHeader);
        if (::fsync(fd_) != 0) throw FileError(file_, "write", errno);
        SyncDir(dir_);
    } catch (...) {
        ::close(fd_);
        ::unlink(file_.c_str());
        throw;
    }
}

Journal::~Journal() {
    if (!done_) rollback();
    if (fd_ >= 0) ::close(fd_);
}

fs::path Journal::staging() {
    fs::path s = dir_ / kStagingFolderName;
    if (::mkdir(s.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST) throw FileError(s, "create", errno);
    return s;
}

void Journal::append(std::string_view bytes) {
    checksum_ = Checksum(bytes, checksum_);
    while (!bytes.empty()) {
        ssize_t r = ::write(fd_, bytes.data(), bytes.size());
        if (r < 0) {
            if (errno == EINTR) continue;
            throw FileError(file_, "write", errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(r));
    }
}

void Journal::noteLength(const fs::path& file) {
    std::string name = file.lexically_relative(dir_).string();
    if (std::find(noted_.begin(), noted_.end(), name) != noted_.end()) return;
    struct stat st {};
    long long length = -1;
    if (::stat(file.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            throw FileError(file, "Could not open " + file.string() + ": it is not a regular file");
        length = st.st_size;
    } else if (errno != ENOENT)
        throw FileError(file, "read", errno);
    noted_.push_back(name);
    pending_ += "L" + Field(name) + Field(std::to_string(length)) + "\n";
}

void Journal::noteBytes(const fs::path& file, std::int64_t offset, std::string_view original) {
    pending_ +=
        "B" + Field(file.lexically_relative(dir_).string()) + Field(std::to_string(offset)) + Field(original) + "\n";
}

void Journal::noteWorkFile(const fs::path& file) {
    pending_ += "W" + Field(file.lexically_relative(dir_).string()) + "\n";
}

void Journal::sync() {
    if (pending_.empty()) return;
    append(pending_);
    pending_.clear();
    if (::fsync(fd_) != 0) throw FileError(file_, "write", errno);
}

void Journal::finishByRename(const fs::path& from, const fs::path& to) {
    finish_ += "R" + Field(from.lexically_relative(dir_).string()) + Field(to.lexically_relative(dir_).string()) + "\n";
}

void Journal::finishByDelete(const fs::path& file) {
    finish_ += "D" + Field(file.lexically_relative(dir_).string()) + "\n";
}

void Journal::commit() {
    sync();
    const off_t before = ::lseek(fd_, 0, SEEK_END);
    try {
        append(finish_);
        append("E" + Field(std::to_string(checksum_)) + "\n");
        if (::fsync(fd_) != 0) throw FileError(file_, "write", errno);
    } catch (...) {
        // Without a whole, synced end mark the run is not committed: take the
        // mark back so that undoing cannot turn into finishing.
        if (before >= 0 && ::ftruncate(fd_, before) == 0) ::fsync(fd_);
        throw;
    }
    done_ = true;
    ::close(fd_);
    fd_ = -1;
    // Past the commit point the run counts as done and is never undone. A
    // finishing step that fails leaves the journal, the next command finishes
    // the run, and the caller is told which steps are left.
    bool ignored = false;
    std::vector<UnfinishedStep> left = Finish(dir_, Parse(std::string(kHeader) + finish_, ignored), false);
    if (left.empty()) {
        try {
            RemoveJournal(dir_);
        } catch (const FileError& e) {
            left.push_back({'J', e.file(), e.what()});
        }
    }
    if (!left.empty())
        throw RunNotFinished(left, Lines(left) + "\nThe run is complete, but " +
                                       (left.size() == 1 ? "one of its last steps" : "some of its last steps") +
                                       " could not be carried out; the next Gavlin command carries " +
                                       (left.size() == 1 ? "it" : "them") + " out.");
}

std::string Journal::rollback() noexcept {
    if (done_) return {};
    done_ = true;
    try {
        if (!pending_.empty()) {
            append(pending_);
            pending_.clear();
        }
    } catch (...) {
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    try {
        bool exists = false;
        bool committed = false;
        std::vector<Entry> entries = Parse(ReadJournal(file_, exists), committed);
        if (!exists) return {};
        std::string problems = Undo(dir_, entries);
        if (problems.empty()) RemoveJournal(dir_);
        return problems;
    } catch (const std::exception& e) {
        return e.what();
    }
}

void RecoverInterruptedRun(const fs::path& dir) {
    bool exists = false;
    bool committed = false;
    const fs::path file = dir / kJournalFileName;
    std::vector<Entry> entries = Parse(ReadJournal(file, exists), committed);
    if (!exists) {
        // A staging folder without a journal is what is left when the
        // journal went just before the folder did.
        std::error_code ec;
        fs::remove_all(dir / kStagingFolderName, ec);
        return;
    }
    if (committed) {
        std::vector<UnfinishedStep> left = Finish(dir, entries, true);
        if (!left.empty())
            throw RunNotFinished(left, "An interrupted run in " + dir.string() +
                                           " is complete, but its last steps could not be carried out:\n" +
                                           Lines(left) + "\nNo command can work on the folder until they are.");
    } else {
        std::string problems = Undo(dir, entries);
        if (!problems.empty())
            throw FileError(file, "An interrupted run in " + dir.string() + " could not be undone:\n" + problems +
                                      "\nNo command can work on the folder until it is.");
    }
    RemoveJournal(dir);
}

std::string NotUndoneText(const std::string& left) {
    return "Not all of it could be undone:\n" + left +
           "\nThe next Gavlin command undoes the rest before it does anything else; until it can, no command works on "
           "the folder.";
}

void Journal::undoAndRethrow() {
    const std::string left = rollback();
    if (left.empty()) throw;
    const std::string undo = "\n" + NotUndoneText(left);
    try {
        throw;
    } catch (Interrupted& stop) {
        stop.notUndone = left;
        throw;
    } catch (const FileError& e) {
        throw RunNotUndone(e.file(), e.what() + undo);
    } catch (const std::exception& e) {
        throw RunNotUndone(file_, e.what() + undo);
    } catch (...) {
        throw RunNotUndone(file_, "The run was stopped by an unexpected error." + undo);
    }
}

RunNotFinished::RunNotFinished(std::vector<UnfinishedStep> steps, const std::string& message)
    : FileError(steps.empty() ? fs::path() : steps.front().file, message), steps_(std::move(steps)) {}

}  // namespace gavlin
