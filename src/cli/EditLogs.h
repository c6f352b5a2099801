#pragma once
// The two ways a record edit reaches the site's log, gavlin.log: a command
// prints its lines (the log keeps what the console shows), a window writes
// them straight to the log. Either way the log holds the same lines: the
// edit's line (marked ! for a problem) and its summary.
#include <filesystem>

#include "cli/Commands.h"
#include "store/RecordEdits.h"

namespace gavlin {

// For a command: a done edit's line goes where informational texts go
// (standard error, silenced by -q), a problem on standard error; the
// summary is the command's.
class ConsoleEditLog : public EditLog {
public:
    explicit ConsoleEditLog(const CliContext& c) : c_(c) {}
    void note(const EditNote& note) override;

private:
    const CliContext& c_;
};

// For a window: each edit opens the log, writes its lines and closes it.
// The window holds the site's lock while it edits.
class SiteEditLog : public EditLog {
public:
    explicit SiteEditLog(std::filesystem::path dir) : dir_(std::move(dir)) {}
    void note(const EditNote& note) override;

private:
    std::filesystem::path dir_;
};

}  // namespace gavlin
