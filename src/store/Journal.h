#pragma once
// The journal that makes a run which changes several files (a maintenance
// run, an examine batch) one unit: after a crash the next LockSite either
// finishes it or undoes it, never leaves it half done and never does it twice.
//
// Before a run changes a file it notes in the journal how to undo the change
// (the length the file had, the bytes it overwrites, a work file it makes) and
// puts that note on disk. New files the run adds (notices) are made in the
// staging folder. When everything is on disk the run commits: it appends the
// steps that finish it (renames out of the staging folder, deletions) with an
// end mark and a checksum, and syncs. Those steps are repeatable, so a crash
// while they run is finished by the next command.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileError.h"

namespace gavlin {

inline const char* const kJournalFileName = "gavlin.journal";
inline const char* const kStagingFolderName = "gavlin.run";

// A finishing step of a committed run that failed: a rename ('R', file is
// where the file was to go), a deletion ('D'; 'W' for a work file), the sync
// of the folder ('S') or the removal of the journal ('J').
struct UnfinishedStep {
    char kind = 0;
    std::filesystem::path file;
    std::string error;  // the operator's line: what failed and why
};

// The run is committed (it counts as done and is never undone), but some of
// its finishing steps failed: they stay in the journal, and the next command
// that takes the lock carries them out. what() names each failure and says so.
class RunNotFinished : public FileError {
public:
    RunNotFinished(std::vector<UnfinishedStep> steps, const std::string& message);
    const std::vector<UnfinishedStep>& steps() const { return steps_; }

private:
    std::vector<UnfinishedStep> steps_;
};

// A run that was stopped and could not be undone in full: what() gives why
// it stopped, then what is left. The journal stays, and the next command that
// takes the lock undoes the rest before it does anything else.
class RunNotUndone : public FileError {
public:
    using FileError::FileError;
};

// The operator's text for what an undo left (Journal::rollback's answer).
std::string NotUndoneText(const std::string& left);

class Journal {
public:
    // Starts a run in dir (whose lock the caller holds): creates the journal
    // and puts it on disk. Throws FileError.
    explicit Journal(std::filesystem::path dir);
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;
    // A run that neither committed nor rolled back is undone.
    ~Journal();

    const std::filesystem::path& dir() const { return dir_; }
    // The folder for new files that the commit moves into the directory; made on first use.
    std::filesystem::path staging();

    // Undo notes; they are on disk only after sync(), which must come before the change.
    void noteLength(const std::filesystem::path& file);  // once per file; the length it has now (or none)
    void noteBytes(const std::filesystem::path& file, std::int64_t offset, std::string_view original);
    void noteWorkFile(const std::filesystem::path& file);  // removed when the run is undone
    void sync();

    // Steps of the commit, carried out in the order given.
    void finishByRename(const std::filesystem::path& from, const std::filesystem::path& to);
    void finishByDelete(const std::filesystem::path& file);

    // The commit point: everything the run changed must already be on disk.
    // Writes and syncs the finishing steps, then carries them out and removes
    // the journal. Throws FileError when the run could not commit (the caller
    // then undoes it), RunNotFinished when it committed but a finishing step failed.
    void commit();
    // Undoes the run now; returns what could not be undone (empty when all was).
    std::string rollback() noexcept;
    // Only inside a handler: undoes the run and rethrows the exception in
    // flight. When something could not be undone the failure says so: a
    // signal's stop carries it along, anything else becomes RunNotUndone.
    [[noreturn]] void undoAndRethrow();

private:
    void append(std::string_view bytes);
    std::filesystem::path dir_;
    std::filesystem::path file_;
    int fd_ = -1;
    std::string pending_;  // undo notes not yet written
    std::string finish_;   // finishing steps
    std::vector<std::string> noted_;
    bool done_ = false;
    std::uint64_t checksum_ = 1469598103934665603ULL;  // of everything written so far
};

// Finishes a committed or undoes an uncommitted run found in dir; nothing
// when there is none. Called by LockSite. The work files of a finished run
// (pass.2 and pass.3 of an examination) go too. Throws FileError when a step
// fails (the journal then stays for the next attempt).
void RecoverInterruptedRun(const std::filesystem::path& dir);

}  // namespace gavlin
