#include <ostream>

#include "cli/Commands.h"
#include "cli/ConsoleReporting.h"
#include "round/Round.h"

namespace gavlin {

// The operator's daily round in one run, under the one lock the command line
// already holds; the steps and their order are the round's table.
int CmdRound(const CliContext& c) {
    for (const auto& o : c.options)
        if (o == "--dry-run") return RoundDryRun(c);
    ConsoleIO console(c);
    const RoundResult round = RunRound(console.io);
    c.summarize(round.summary);
    return round.exitStatus();
}

}  // namespace gavlin
