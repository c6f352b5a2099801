// gavlin config check
#include <ostream>

#include "cli/Commands.h"
#include "cli/SettingsCheck.h"

namespace gavlin {

int CmdConfig(const CliContext& c) {
    bool check = false;
    for (const auto& o : c.options)
        if (o == "check") check = true;
    if (!check) {
        c.err << "gavlin: config needs what to do: config check. Try 'gavlin --help'.\n";
        return 2;
    }
    int rc = 0;
    for (const ServerCheck& s : CheckSettings(c.dir)) {
        if (s.outcome == ServerCheck::Outcome::Fails) {
            c.err << s.line << '\n' << std::flush;
            rc = 1;
        } else {
            c.out << s.line << '\n' << std::flush;
        }
    }
    return rc;
}

}  // namespace gavlin
