#pragma once
// The operator's daily round as one table of steps: retrieve, maintenance,
// make-all, upload --changed, send. Each step can run (its operation) and can
// plan (say what it would do now, from the site's files and what the steps
// before it would leave, doing nothing). The same table drives the round, its
// dry run and status, so the order and the dependencies are written once.
#include <chrono>
#include <ctime>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "round/Operations.h"

namespace gavlin {

enum class StepOutcome {
    Done,
    Failed,
    Skipped,  // the site has no such step (no POP3 or FTP server)
    Blocked,  // a step it needs did not succeed
    Stopped,  // a signal ended it
};

struct StepResult {
    std::string name;
    StepOutcome outcome = StepOutcome::Done;
    std::string summary;  // its summary as gavlin.log keeps it, with its time when it ran
    std::optional<Failure> failure;
    std::chrono::milliseconds time{0};  // wall time, when it ran
};

// What a round did, for the command's exit status, gavlin.log, status and a window.
struct RoundResult {
    std::time_t started = 0;
    std::string when;  // when it began, as gavlin.log writes the time
    std::vector<StepResult> steps;
    int signal = 0;       // a signal ended it
    std::string summary;  // "round: retrieve: ... (1.2 s); maintenance: ..."
    bool ok() const;      // every step that ran succeeded
    // The first step that failed, or null.
    const StepResult* failedAt() const;
    // "ok", "failed at upload (see the log)", "stopped by a signal during make-all".
    std::string outcomeText() const;
    int exitStatus() const;
};

// Runs the round under the lock the caller holds. Each step's lines go
// through io as its operation writes them, headed by "== NAME"; each step
// runs unless one it needs failed. The result is also kept in the site's
// round record (for status and the dry run's estimate). A signal inside
// maintenance passes on as Interrupted, once the record is written.
RoundResult RunRound(const OperationIO& io);

// round --dry-run: each step's plan on out (problems on err), nothing
// changed; the last line estimates the time from the last rounds. Returns the
// exit status (1 when a step would fail).
int PlanRound(const std::filesystem::path& dir, std::ostream& out, std::ostream& err);

// status: what each step finds waiting now, then the last round; offline:
// without asking the mail server. Returns the exit status.
int LookAtSite(const std::filesystem::path& dir, std::ostream& out, std::ostream& err, bool offline);

// The round record: one line a round, kept beside gavlin.log, the newest last.
inline constexpr const char* kRoundRecordName = "gavlin.rounds";
// Appends the round; returns why it could not, or empty.
std::string RecordRound(const std::filesystem::path& dir, const RoundResult& round);
// The last rounds recorded, oldest first (at most `most`).
std::vector<RoundResult> RecordedRounds(const std::filesystem::path& dir, std::size_t most);

// "1.2 s", "2 min 5 s".
std::string Duration(std::chrono::milliseconds time);

}  // namespace gavlin
