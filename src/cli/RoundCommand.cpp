#include <ostream>

#include "cli/Commands.h"
#include "platform/Interrupt.h"

namespace gavlin {

// The operator's daily round in one run, under the one lock the command line
// already holds: each step is the command of the same name, called directly so
// that nothing takes the lock a second time. Each step is whole or not done
// (the steps themselves see to that), so stopping at the first failure leaves
// the directory as the failed step left it and the next round carries on.
int CmdRound(const CliContext& c) {
    struct Step {
        const char* name;
        int (*run)(const CliContext&);
        std::vector<std::string> options;
    };
    const Step steps[] = {
        {"retrieve", CmdRetrieve, {}}, {"maintenance", CmdMaintenance, {}},
        {"make-all", CmdMakeAll, {}},  {"upload", CmdUpload, {"--changed"}},
        {"send", CmdSend, {}},
    };
    for (const Step& step : steps) {
        c.out << "== " << step.name << '\n' << std::flush;
        // "No Auctions Currently on File", "No files to send!" and the like end
        // their step with 0: nothing to do is no failure.
        int rc = step.run(CliContext{c.dir, c.out, c.err, step.options});
        if (PendingInterrupt()) return rc;
        if (rc != 0) {
            c.err << "gavlin: the round stopped at the step '" << step.name << "'; the steps after it were not run.\n"
                  << std::flush;
            return 1;
        }
    }
    c.out << "== round finished\n" << std::flush;
    return 0;
}

}  // namespace gavlin
