/*
 * Parses the upload options and then either prints a dry run or runs UploadOperation through
 * RunOperation. Usage errors return 2 before anything is contacted.
 */
#include <cstdlib>
#include <ostream>

#include "cli/Commands.h"
#include "cli/ConsoleReporting.h"
#include "round/Operations.h"

namespace gavlin {

namespace {

constexpr int kMostConnections = 16;

}  // namespace

// As FTP Files in the FTP window with the configured settings; the files are
// shared among several log-ons.
int CmdUpload(const CliContext& c) {
    UploadOptions options;
    options.connections = kDefaultUploadConnections;
    bool dryRun = false;
    for (const auto& o : c.options) {
        if (o == "--dry-run") dryRun = true;
        if (o == "--changed") options.changedOnly = true;
        if (o == "--verify") options.verify = true;
        // "--connections=" is 14 characters long, so substr(14) is the value. Example: "=4" gives
        // 4, while "=0", "=17", "=4x" and an empty value return 2. A later occurrence overrides an
        // earlier one.
        if (o.rfind("--connections=", 0) == 0) {
            const std::string value = o.substr(14);
            char* end = nullptr;
            const long n = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || n < 1 || n > kMostConnections) {
                c.err << "upload: --connections needs a number from 1 to " << kMostConnections << ", not " << value
                      << '\n';
                return 2;
            }
            options.connections = static_cast<int>(n);
        }
    }
    // --verify is only accepted together with --changed.
    if (options.verify && !options.changedOnly) {
        c.err << "upload: --verify goes with --changed\n";
        return 2;
    }
    // The dry run is chosen only after every option has been checked.
    if (dryRun) return UploadDryRun(c, options.changedOnly, options.verify);
    return RunOperation(c, [&](const OperationIO& io) { return UploadOperation(io, options); });
}

}  // namespace gavlin
