/*
 * Runs the daily round from one table of steps, kSteps, which also drives the dry run (PlanRound)
 * and status (LookAtSite). Each table entry holds function pointers: unset says why the site has
 * no such step, run performs it, plan previews it and look reports what waits for it. A step whose
 * needs entry did not succeed is Blocked rather than run. RunRound gathers a StepResult per step
 * and writes the finished RoundResult to the round record through its keep lambda. PlanRound
 * estimates the round's time from the medians of recorded step times, and Duration formats every
 * time shown.
 */
#include "round/Round.h"

#include <algorithm>
#include <exception>
#include <ostream>

#include "cli/SiteLog.h"
#include "closeout/MaintenanceRun.h"
#include "platform/FileError.h"
#include "platform/Interrupt.h"
#include "round/Looks.h"
#include "store/AppDir.h"
#include "store/Text.h"

namespace gavlin {

namespace fs = std::filesystem;

namespace {

// The round uploads only changed pages, with the same connection count as the command line's
// default.
OperationResult RunUploadChanged(const OperationIO& io) {
    UploadOptions options;
    options.changedOnly = true;
    options.connections = kDefaultUploadConnections;
    return UploadOperation(io, options);
}

OperationResult RunMakeAll(const OperationIO& io) {
    return PagesOperation(io, PageCommand::All);
}

// Returns the reason as text when the trimmed POP3 host is blank, or null when the step can run;
// NoFtp works the same way for the FTP host.
const char* NoPop3(const ConfigRecord& c) {
    return Trim(c.EmailPop3HostName).empty() ? "no POP3 server in the configuration" : nullptr;
}

const char* NoFtp(const ConfigRecord& c) {
    return Trim(c.FTPHostName).empty() ? "no FTP server in the configuration" : nullptr;
}

// One step of the round. needs: the step that must have succeeded first, or
// -1: closing auctions needs the mail in (a bid waiting in the mailbox must
// count before its auction closes), the pages need the closing, the upload
// needs the pages; the waiting notices go out whatever else failed.
struct Step {
    // The name also identifies the step in the round record: PlanRound matches recorded
    // StepResults against it to estimate times.
    const char* name;
    const char* planned;  // its name in the dry run
    // Must be lower than the step's own index: RunRound reads round.steps[needs] and PlanRound
    // reads outcome[needs], and both are filled only for earlier steps.
    int needs;
    // Why a site has no such step (no mailbox, no web space), or null.
    const char* (*unset)(const ConfigRecord&);
    OperationResult (*run)(const OperationIO&);
    // The dry run: what it would do now; false: it would fail.
    bool (*plan)(RoundLook&);
    // status: what waits for it now, under its label; false: it could not be looked at.
    const char* label;
    // Null leaves the step out of status entirely, as with make-all.
    bool (*look)(RoundLook&);
};

// Table order is run order, and needs counts positions here: 0 retrieve, 1 maintenance, 2
// make-all. Send needs -1, so it runs even after the upload fails.
const Step kSteps[] = {
    {"retrieve", "retrieve", -1, NoPop3, RetrieveOperation, PlanRetrieve, "Mail", LookRetrieve},
    {"maintenance", "maintenance", 0, nullptr, MaintenanceOperation, PlanMaintenance, "Auctions", LookMaintenance},
    {"make-all", "make-all", 1, nullptr, RunMakeAll, PlanMakeAll, nullptr, nullptr},
    {"upload", "upload --changed", 2, NoFtp, RunUploadChanged, PlanUpload, "Pages", LookUpload},
    {"send", "send", -1, nullptr, SendOperation, PlanSend, "Notices", LookSend},
};
constexpr int kStepCount = sizeof kSteps / sizeof kSteps[0];

// Skipped counts as success, so a site with no POP3 server still runs maintenance and the steps
// after it.
bool Succeeded(StepOutcome o) {
    return o == StepOutcome::Done || o == StepOutcome::Skipped;
}

// For example, {"upload", "send"} gives "'upload', 'send'".
std::string Quoted(const std::vector<std::string>& names) {
    std::string s;
    for (const auto& n : names) s += (s.empty() ? "'" : ", '") + n + "'";
    return s;
}

// Joins each step's summary after "round:", for example "round: retrieve: ...; maintenance: ...".
std::string Summary(const std::vector<StepResult>& steps) {
    std::string s = "round:";
    for (std::size_t i = 0; i < steps.size(); ++i) s += (i ? "; " : " ") + steps[i].summary;
    return s;
}

}  // namespace

// Under a minute, it rounds to tenths: 1249 ms gives 12 tenths, shown as "1.2 s", and 59 960 ms
// gives "60.0 s". Longer times round to whole seconds: 125 400 ms gives 125 s, shown as "2 min 5
// s".
std::string Duration(std::chrono::milliseconds time) {
    const long long ms = time.count();
    if (ms < 60'000) {
        const long long tenths = (ms + 50) / 100;
        return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
    }
    const long long s = (ms + 500) / 1000;
    return std::to_string(s / 60) + " min " + std::to_string(s % 60) + " s";
}

// An empty step list is not ok; that is the result returned when the configuration cannot be read.
bool RoundResult::ok() const {
    return signal == 0 && !steps.empty() && !failedAt() &&
           std::none_of(steps.begin(), steps.end(),
                        [](const StepResult& s) { return s.outcome == StepOutcome::Stopped; });
}

const StepResult* RoundResult::failedAt() const {
    for (const StepResult& s : steps)
        if (s.outcome == StepOutcome::Failed) return &s;
    return nullptr;
}

// Checks in order: a stopped step, then the first failure, then no steps, then a signal that
// arrived after a step had ended.
std::string RoundResult::outcomeText() const {
    for (const StepResult& s : steps)
        if (s.outcome == StepOutcome::Stopped) return "stopped by a signal during " + s.name;
    if (const StepResult* f = failedAt()) return "failed at " + f->name + " (see the log)";
    if (steps.empty()) return "failed (see the log)";
    if (signal) return "stopped by a signal";
    return "ok";
}

int RoundResult::exitStatus() const {
    if (signal) return 128 + signal;
    return ok() ? 0 : 1;
}

RoundResult RunRound(const OperationIO& io) {
    RoundResult round;
    round.started = std::time(nullptr);
    round.when = LogTimestamp(round.started);
    // A site that has no mailbox or no web space simply has no such step.
    ConfigRecord config;
    // On a read failure the round returns with no steps and keep is never called, so no record is
    // written and outcomeText gives "failed (see the log)".
    try {
        config = ReadConfig(io.dir);
    } catch (const FileError& e) {
        ReportFailure(io.problems, Failure::From(e));
        round.summary = "round: the configuration could not be read";
        return round;
    }

    std::vector<std::string> failed, blocked;
    // Sets the round's summary and appends the round to the record. A failed write becomes a
    // problem line only; it does not fail the round.
    auto keep = [&](const std::string& ending = {}) {
        round.summary = Summary(round.steps) + ending;
        if (std::string problem = RecordRound(io.dir, round); !problem.empty()) io.problems.addLine(problem);
    };
    for (int i = 0; i < kStepCount; ++i) {
        const Step& step = kSteps[i];
        // This reference stays valid through the iteration, because nothing else is added to
        // round.steps until the next pass.
        StepResult& r = round.steps.emplace_back();
        r.name = step.name;
        if (const char* why = step.unset ? step.unset(config) : nullptr) {
            r.outcome = StepOutcome::Skipped;
            io.status.addLine("== " + r.name + " skipped: " + why);
            r.summary = r.name + ": skipped, " + why;
            continue;
        }
        if (step.needs >= 0 && !Succeeded(round.steps[step.needs].outcome)) {
            r.outcome = StepOutcome::Blocked;
            io.status.addLine("== " + r.name + " not run: the step '" + kSteps[step.needs].name + "' did not succeed");
            blocked.push_back(r.name);
            r.summary = r.name + ": not run";
            continue;
        }
        io.status.addLine("== " + r.name);
        const auto begun = std::chrono::steady_clock::now();
        auto took = [&] {
            r.time = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun);
        };
        OperationResult done;
        try {
            // "No Auctions Currently on File", "No files to send!" and the like
            // end their step normally: nothing to do is no failure.
            done = step.run(io);
        } catch (const Interrupted&) {
            // The step undid itself; the round ends here, and says so in its record.
            took();
            // The record is written with this step marked Stopped before the exception is
            // rethrown. round.signal stays 0 on this path.
            r.outcome = StepOutcome::Stopped;
            r.summary = r.name + ": stopped by a signal (" + Duration(r.time) + ")";
            keep();
            throw;
        } catch (const std::exception& e) {
            // A failure the step did not foresee is still its failure: the
            // round goes on as after any other, and the log has the cause.
            done.end = OperationResult::End::Failed;
            // An unexpected exception becomes an ordinary failure, so the later steps still run,
            // or are blocked, as after any other failure.
            done.failure = Failure{"The step '" + r.name + "' was stopped by an unexpected error", e.what(), {}};
            ReportFailure(io.problems, *done.failure);
        }
        took();
        r.failure = done.failure;
        // An empty summary falls back to the name: a failed upload taking 2345 ms gives "upload:
        // failed (2.3 s)".
        r.summary = (done.summary.empty() ? r.name + (done.ok() ? ": finished" : ": failed") : done.summary) + " (" +
                    Duration(r.time) + ")";
        // A signal ends the round after the step it came in: that step is
        // whole (undone, or complete), the later ones are not run.
        if (int sig = PendingInterrupt(); sig != 0 || done.end == OperationResult::End::Stopped) {
            // A signal that arrived while the step ended on its own keeps the step's own outcome.
            // A step that reports Stopped supplies the signal itself.
            if (done.end != OperationResult::End::Stopped) {
                io.problems.addLine("Stopped by signal " + std::to_string(sig) + " after the step '" + r.name +
                                    "' had ended; the steps after it were not run.");
                r.outcome = done.ok() ? StepOutcome::Done : StepOutcome::Failed;
            } else {
                sig = done.signal;
                r.outcome = StepOutcome::Stopped;
            }
            round.signal = sig;
            // Later steps get no StepResult at all, so the record lists only the steps reached.
            keep("; stopped by a signal during '" + r.name + "'");
            return round;
        }
        r.outcome = done.ok() ? StepOutcome::Done : StepOutcome::Failed;
        if (!done.ok()) failed.push_back(r.name);
    }
    keep();
    if (failed.empty()) {
        io.status.addLine("== round finished");
    } else {
        // For example, failed {"maintenance"} and blocked {"make-all", "upload"} give "gavlin: the
        // round failed at the step 'maintenance'; not run as a result: 'make-all', 'upload'."
        io.problems.addLine("gavlin: the round failed at the step" + std::string(failed.size() == 1 ? " " : "s ") +
                            Quoted(failed) + (blocked.empty() ? "" : "; not run as a result: " + Quoted(blocked)) +
                            ".");
    }
    return round;
}

int PlanRound(const fs::path& dir, std::ostream& out, std::ostream& err) {
    int rc = 0;
    try {
        RoundLook look(dir, out, err, false);
        // Filled in table order, so outcome[step.needs] is always set before a later step reads
        // it.
        StepOutcome outcome[kStepCount];
        for (int i = 0; i < kStepCount; ++i) {
            const Step& step = kSteps[i];
            if (const char* why = step.unset ? step.unset(look.config) : nullptr) {
                outcome[i] = StepOutcome::Skipped;
                out << "== " << step.name << " skipped: " << why << '\n';
            } else if (step.needs >= 0 && !Succeeded(outcome[step.needs])) {
                outcome[i] = StepOutcome::Blocked;
                out << "== " << step.name << " not run: the step '" << kSteps[step.needs].name << "' did not succeed\n";
            } else {
                out << "== " << step.planned << " (dry run): ";
                outcome[i] = step.plan(look) ? StepOutcome::Done : StepOutcome::Failed;
                if (outcome[i] == StepOutcome::Failed) rc = 1;
            }
            // Flushing after each step keeps out in order with anything a plan writes to err.
            out << std::flush;
        }

        // The time it would take, by the rounds before.
        const std::vector<RoundResult> earlier = RecordedRounds(dir, 5);
        out << "== estimate: ";
        if (earlier.empty()) {
            out << "no earlier round\n";
        } else {
            std::chrono::milliseconds total{0};
            std::string parts;
            for (int i = 0; i < kStepCount; ++i) {
                // Steps that would be skipped or blocked add nothing to the estimate.
                if (outcome[i] == StepOutcome::Skipped || outcome[i] == StepOutcome::Blocked) continue;
                std::vector<std::chrono::milliseconds> times;
                // Only Done and Failed runs count; a Stopped step's time covers just part of its
                // work.
                for (const RoundResult& r : earlier)
                    for (const StepResult& s : r.steps)
                        if (s.name == kSteps[i].name &&
                            (s.outcome == StepOutcome::Done || s.outcome == StepOutcome::Failed))
                            times.push_back(s.time);
                parts += std::string(parts.empty() ? "" : ", ") + kSteps[i].name + " ";
                if (times.empty()) {
                    parts += "not run before";
                    continue;
                }
                std::sort(times.begin(), times.end());
                // Times of 2, 4 and 9 s give 4 s; times of 2, 4, 6 and 9 s give (4 + 6) / 2 = 5 s.
                const auto median = times.size() % 2 ? times[times.size() / 2]
                                                     : (times[times.size() / 2 - 1] + times[times.size() / 2]) / 2;
                total += median;
                parts += Duration(median);
            }
            out << "about " << Duration(total) << " by the median of the last "
                << (earlier.size() == 1 ? std::string("round") : std::to_string(earlier.size()) + " rounds") << " ("
                << parts << ")\n";
        }
        out << "== round (dry run): nothing was changed\n" << std::flush;
    } catch (const std::exception& e) {
        out << std::flush;
        err << e.what() << '\n' << std::flush;
        return 1;
    }
    return rc;
}

int LookAtSite(const fs::path& dir, std::ostream& out, std::ostream& err, bool offline) {
    int rc = 0;
    try {
        RoundLook look(dir, out, err, offline);
        for (const Step& step : kSteps) {
            // A step whose look fails sets the exit status to 1, but the remaining steps are still
            // shown.
            if (!step.look) continue;
            if (const char* why = step.unset ? step.unset(look.config) : nullptr)
                out << step.label << ": " << why << '\n';
            else if (!step.look(look))
                rc = 1;
            out << std::flush;
        }
        // RecordedRounds lists the oldest first, so back() is the newest round.
        const std::vector<RoundResult> last = RecordedRounds(dir, 1);
        out << "Last round: " << (last.empty() ? "none on record" : last.back().when + ": " + last.back().summary)
            << '\n'
            << std::flush;
    } catch (const std::exception& e) {
        out << std::flush;
        err << e.what() << '\n' << std::flush;
        return 1;
    }
    return rc;
}

}  // namespace gavlin
