#include <ostream>
#include <string>

#include "cli/Commands.h"
#include "cli/ConsoleReporting.h"
#include "closeout/MaintenanceRun.h"

namespace gavlin {

// As Run System Maintenance: the two informational messages end the command
// normally; a run that stopped on a file error exits with 1.
int CmdMaintenance(const CliContext& c) {
    try {
        switch (CheckAuctionsFile(c.dir)) {
            case AuctionsFileState::Missing:
                c.info() << kNoAuctionsOnFile << '\n';
                c.summarize("maintenance: no auctions on file");
                return 0;
            case AuctionsFileState::TooShort:
                c.info() << kNoAuctionsFound << '\n';
                c.summarize("maintenance: no auctions");
                return 0;
            case AuctionsFileState::Ready:
                break;
        }
        ConsoleLog log(c.out);
        ConsoleProgress progress(c.out);
        MaintenanceSummary done = MaintenanceRun(c.dir, log, progress);
        c.summarize("maintenance: " + std::to_string(done.checked) + " auctions checked, " +
                    std::to_string(done.closed) + " closed, " + std::to_string(done.notices.size()) +
                    " notices written");
    } catch (const FileError& e) {
        c.err << e.what() << '\n';
        return 1;
    }
    return 0;
}

}  // namespace gavlin
