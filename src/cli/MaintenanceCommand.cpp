#include "cli/Commands.h"
#include "cli/ConsoleReporting.h"
#include "round/Operations.h"

namespace gavlin {

// As Run System Maintenance: the two informational messages end the command
// normally; a run that stopped on a file error exits with 1.
int CmdMaintenance(const CliContext& c) {
    return RunOperation(c, MaintenanceOperation);
}

}  // namespace gavlin
