/*
 * Runs the round command in this process with a quiet console, keeping its standard output and
 * standard error in strings. It then turns the exit status and the first error line into a
 * QuietRoundResult for the caller to show. The round itself takes its lock and writes its log, as
 * it does from the command line.
 */
#include "cli/QuietRound.h"

#include <sstream>

#include "cli/Cli.h"

namespace gavlin {

namespace {

// The first step named in the round's closing error line
// ("gavlin: the round failed at the step 'upload'.").
std::string FirstFailedStep(const std::string& errors) {
    // Takes the text between the first two single quotes after the mark. Example: "gavlin: the
    // round failed at the step 'upload'." gives upload. A missing mark or quote gives an empty
    // name.
    const std::string mark = "the round failed at the step";
    const auto at = errors.find(mark);
    if (at == std::string::npos) return {};
    const auto open = errors.find('\'', at);
    const auto close = open == std::string::npos ? open : errors.find('\'', open + 1);
    if (close == std::string::npos) return {};
    return errors.substr(open + 1, close - open - 1);
}

}  // namespace

QuietRoundResult RunQuietRound(const std::filesystem::path& dir) {
    std::ostringstream out, err;
    RunOptions options;
    options.console.quiet = true;
    const int rc = RunCommand("round", dir, out, err, options);
    QuietRoundResult result;
    const std::string errors = err.str();
    // The first line of standard error, or all of it when it has no newline; it is empty when the
    // round wrote nothing there.
    result.firstError = errors.substr(0, errors.find('\n'));
    if (rc == 0) {
        result.state = QuietRoundResult::State::Ok;
    } else if (rc == kExitBusy) {
        result.state = QuietRoundResult::State::Busy;
    } else if (rc >= 128) {
        result.state = QuietRoundResult::State::Stopped;
        // A status of 128 or more is read as 128 plus a signal number. Example: 137 gives signal
        // 9.
        result.signal = rc - 128;
    } else {
        result.state = QuietRoundResult::State::Failed;
        result.failedStep = FirstFailedStep(errors);
    }
    return result;
}

}  // namespace gavlin
