#pragma once
// Carries out the form submissions found in the message files (names ending
// in ".msg", any case) of the application directory: registrations are
// appended to reguser.dat, new items to auctions.dat, accepted bids rewrite
// their auction. The joined and decoded texts of the recognised messages are
// left in the work files pass.2 and pass.3.
//
// The batch commits as one unit (see the journal): its record changes, the ids
// of the recognised messages (from their ".uid" files) appended to
// consumed.ids, and the deletion of exactly the message files it listed and
// their ".uid" files. A file error ends the operation by throwing FileError,
// which names the file; the batch is then undone and the messages stay.
// The caller holds the directory's lock.
#include <filesystem>

#include "platform/Reporting.h"

namespace gavlin {

// What a batch did, counted as its status lines go out: the messages that held
// a form of the site, the records added or changed, the letters written.
struct ExamineCounts {
    long forms = 0, stored = 0, receipts = 0, outbids = 0;
};
void ExamineIncomingMessages(const std::filesystem::path& dir, StatusLog& log, ExamineCounts* counts = nullptr);

// What the retrieval commands do when they end: delete every message file,
// then pass.2 and pass.3. Throws FileError when one cannot be deleted.
void DeleteMessageFiles(const std::filesystem::path& dir);

// Deletes the work files pass.2 and pass.3.
void DeleteWorkFiles(const std::filesystem::path& dir);

}  // namespace gavlin
