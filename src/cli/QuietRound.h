#pragma once
// The daily round as the open program runs it between the operator's commands:
// the same command as `gavlin round` (its lock, its steps, its lines and
// summary in gavlin.log), with nothing printed; the caller shows the outcome.
#include <filesystem>
#include <string>

namespace gavlin {

struct QuietRoundResult {
    enum class State {
        Ok,       // every step that had something to do did it
        Failed,   // a step failed; failedStep names the first one when known
        Busy,     // another process held the directory: nothing was done
        Stopped,  // a signal stopped it between steps (signal says which)
    } state = State::Ok;
    std::string failedStep;
    std::string firstError;  // the first line the round wrote on standard error, if any
    int signal = 0;
};

QuietRoundResult RunQuietRound(const std::filesystem::path& dir);

}  // namespace gavlin
