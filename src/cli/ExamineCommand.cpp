#include <ostream>

#include "cli/Commands.h"
#include "cli/ConsoleReporting.h"
#include "mail/ExamineIncomingMessages.h"
#include "platform/FileError.h"
#include "store/Journal.h"

namespace gavlin {

// As Manual in the retrieval window: examine the message files; the batch
// deletes them as part of its commit. After an error the batch is undone and
// the message files stay, so the next examination does it all once.
int CmdExamine(const CliContext& c) {
    ConsoleLog log(c.out);
    try {
        ExamineIncomingMessages(c.dir, log);
    } catch (const RunNotFinished& e) {
        // Committed: what was examined is stored; only the last steps are left.
        c.err << e.what() << '\n';
        return 1;
    } catch (const RunNotUndone& e) {
        // Some of the batch is still in the files until the next command undoes it.
        c.err << e.what() << "\nThe examination was stopped; the message files were kept.\n";
        return 1;
    } catch (const FileError& e) {
        c.err << e.what() << "\nThe examination was stopped; nothing was stored and the message files were kept.\n";
        return 1;
    }
    try {
        DeleteWorkFiles(c.dir);
    } catch (const FileError& e) {
        c.err << e.what() << '\n';
        return 1;
    }
    return 0;
}

}  // namespace gavlin
