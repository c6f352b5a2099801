/*
 * Delivers a record edit's note in one of two ways: on the console, a problem goes to the error
 * stream and any other note to the informing stream, with the summary given to the command.
 * Otherwise the note is written directly into the site's log.
 */
#include "cli/EditLogs.h"

#include <ostream>

#include "cli/SiteLog.h"

namespace gavlin {

void ConsoleEditLog::note(const EditNote& note) {
    (note.problem ? c_.err : c_.info()) << note.line << '\n' << std::flush;
    c_.summarize(note.summary);
}

void SiteEditLog::note(const EditNote& note) {
    // Each note opens its own SiteLog, so nothing stays open between edits.
    SiteLog log(dir_, note.command, true);
    log.write(note.problem ? SiteLog::Kind::Problem : SiteLog::Kind::Status, note.line);
    log.write(SiteLog::Kind::Summary, note.summary);
}

}  // namespace gavlin
