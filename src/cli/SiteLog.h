#pragma once
// The site's log, gavlin.log: every command's status lines, warnings, errors
// and its summary, each with the time, so that an operator who runs the round
// from a scheduled job can read later what happened and why.
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

namespace gavlin {

inline constexpr const char* kLogFileName = "gavlin.log";
inline constexpr const char* kOldLogFileName = "gavlin.log.1";
// At this size the log is moved to gavlin.log.1 (replacing the older one), so
// the two together never hold much more than twice this.
inline constexpr std::uintmax_t kLogRotateBytes = 1024 * 1024;

// A moment as the log writes it: "2026-03-07 09:05:01 +0100".
std::string LogTimestamp(std::time_t when);

// A command's summary as the log keeps it: its own, else "COMMAND: finished"
// or "COMMAND: failed", with the exit status after a failure.
std::string CommandSummary(const std::string& command, std::string summary, int exitStatus);

class SiteLog {
public:
    enum class Kind { Status, Problem, Summary };
    // Opens the log for a command. rotate: the caller holds the directory's
    // lock, so moving a full log aside cannot cut another process's lines.
    SiteLog(const std::filesystem::path& dir, std::string command, bool rotate);
    ~SiteLog();
    SiteLog(const SiteLog&) = delete;
    SiteLog& operator=(const SiteLog&) = delete;

    // One line of the log; control characters are shown escaped so that an
    // entry is always one line.
    void write(Kind kind, std::string_view text);
    // Why the log cannot be written or could not be moved aside at its size
    // limit, once, or empty: a log that fails never stops a command.
    std::string takeProblem();

private:
    std::filesystem::path file_;
    std::string command_;
    int fd_ = -1;
    std::string problem_;
    bool problemTaken_ = false;
    std::string notMovedAside_;
};

}  // namespace gavlin
