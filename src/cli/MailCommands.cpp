/*
 * Both mail commands hand their operation to RunOperation unchanged: retrieve fetches, send sends.
 */
#include "cli/Commands.h"
#include "cli/ConsoleReporting.h"
#include "round/Operations.h"

namespace gavlin {

int CmdRetrieve(const CliContext& c) {
    return RunOperation(c, RetrieveOperation);
}

int CmdSend(const CliContext& c) {
    return RunOperation(c, SendOperation);
}

}  // namespace gavlin
