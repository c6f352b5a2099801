#include "closeout/MaintenanceRun.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>

#include "closeout/EndTest.h"
#include "closeout/Notices.h"
#include "closeout/RunOutputs.h"
#include "platform/Clock.h"
#include "platform/Interrupt.h"
#include "store/AppDir.h"
#include "store/Journal.h"
#include "store/Pictures.h"
#include "store/Text.h"
#include "store/UserIndex.h"

namespace gavlin {

namespace fs = std::filesystem;

namespace {

int Percent(RecordNo k, RecordNo n) {
    if (n <= 0) return 100;
    return static_cast<int>((k * 200 + n) / (2 * n));
}

// What a committed run whose last steps failed has left, for the operator:
// the run is done, and the next command carries out the rest.
std::string UnfinishedMessage(const RunNotFinished& e, const fs::path& auctions, RecordNo closed) {
    bool records = false;
    int notices = 0, pages = 0;
    std::string causes;
    for (const UnfinishedStep& s : e.steps()) {
        causes += s.error + "\n";
        if (s.kind == 'R' && s.file == auctions)
            records = true;
        else if (s.kind == 'R')
            ++notices;
        else if (s.kind == 'D' && s.file.parent_path().filename() != kPicturesFolderName)
            ++pages;
    }
    std::vector<std::string> left;
    if (records)
        left.push_back(auctions.filename().string() + " still holds the " + std::to_string(closed) +
                       " closed auctions");
    if (notices > 0)
        left.push_back(std::to_string(notices) + (notices == 1 ? " notice is" : " notices are") +
                       " not yet in the folder");
    if (pages > 0)
        left.push_back("the pages of " + std::to_string(pages) +
                       (pages == 1 ? " closed auction are" : " closed auctions are") + " still in HTML");
    if (left.empty()) left.push_back("the run's changes are not yet safely on disk");
    std::string what;
    for (std::size_t i = 0; i < left.size(); ++i)
        what += (i == 0 ? "" : i + 1 == left.size() ? " and " : ", ") + left[i];
    return causes + "The maintenance run closed " + std::to_string(closed) + (closed == 1 ? " auction" : " auctions") +
           ", but its last steps could not all be carried out: " + what +
           ". The next Gavlin command finishes them before it does anything else.";
}

}  // namespace

AuctionsFileState CheckAuctionsFile(const fs::path& dir) {
    fs::path file = RecordPath<AuctionRecord>(dir);
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        if (errno == ENOENT) return AuctionsFileState::Missing;
        throw FileError(file, "read", errno);
    }
    return st.st_size < 2 ? AuctionsFileState::TooShort : AuctionsFileState::Ready;
}

// The run is one unit under a journal, so that a failure, a signal or a
// crash at any point loses nothing and does nothing twice: the notices are
// written to the staging folder, the archive's old length is noted before it
// grows, and the shortened auctions.dat is written as a copy. Once all of it
// is on disk the run commits; the commit moves the notices in and renames the
// copy over auctions.dat, and the next command finishes those steps if the
// process dies meanwhile. A run that stops before the commit takes the
// notices and archive entries back, so the next run does the same work once.
MaintenanceSummary MaintenanceRun(const fs::path& dir, StatusLog& log, ProgressSink& progress) {
    const fs::path auctions = RecordPath<AuctionRecord>(dir);
    MaintenanceSummary summary;
    InterruptibleRun interruptible;
    std::optional<Journal> journal;
    std::optional<RunOutputs> outputs;
    bool committing = false;

    progress.setPercent(0);
    log.addLine("Running System Maintenance");
    const LocalTime reference = Now();

    try {
        if (!FileExists(auctions)) throw FileError(auctions, "read", ENOENT);
        journal.emplace(dir);
        outputs.emplace(*journal);
        const UserIndex users = UserIndex::Load(RecordPath<UserRecord>(dir));
        const FullAddresses addresses = FullAddresses::Load(dir);

        // One scan: the kept records go to the copy while the notices and
        // archive entries are written; one flush of the file system then puts
        // all of it on disk before the commit renames the copy over auctions.dat.
        const RecordNo n = RecordCount<AuctionRecord>(auctions);
        const fs::path copy = TemporaryCopyPath(auctions);
        journal->noteWorkFile(copy);
        journal->sync();
        std::vector<std::string> closedSellers;
        std::vector<RecordNo> closedAt;
        WriteKeptRecordsRaw(
            auctions, copy, AuctionRecord::Length,
            [&](RecordNo k, std::string_view bytes) {
                const AuctionRecord a = DecodeRecord<AuctionRecord>(bytes);
                CheckInterrupted();
                ++summary.checked;
                progress.setPercent(Percent(k, n));
                log.addLine("Checking Auction " + Trim(a.Description));
                if (!AuctionHasEnded(a, reference)) return true;
                // The page goes when the run commits.
                if (auto page = ItemPageToDelete(dir, a.FileName)) journal->finishByDelete(*page);
                for (const fs::path& picture : ItemPicturesToDelete(dir, a.FileName)) journal->finishByDelete(picture);
                log.addLine("Making Mail Notification Message for " + Trim(a.SellerEmail));
                outputs->writeNotice(SellerNotice(a, users, addresses));
                log.addLine("Making Mail Notification Message for " + Trim(a.HighBidder));
                outputs->writeNotice(HighBidderNotice(a, users, addresses));
                outputs->appendArchive(ArchiveEntry(a));
                closedSellers.push_back(Trim(a.SellerEmail));
                closedAt.push_back(k);
                return false;
            },
            false);
        outputs->makeDurable();

        progress.setPercent(100);
        log.addLine("Deleting Old Auctions from Main Database");
        progress.setPercent(0);
        // The second half's lines and progress as a scan of its own gives them.
        const RecordNo closed = static_cast<RecordNo>(closedSellers.size());
        std::size_t next = 0;
        for (RecordNo k = 1; k <= summary.checked; ++k) {
            progress.setPercent(Percent(k, n));
            if (next < closedAt.size() && closedAt[next] == k)
                log.addLine("Deleting Auction for " + closedSellers[next++]);
        }
        closedSellers = {};
        closedAt = {};
        summary.closed = closed;
        CheckInterrupted();
        journal->finishByRename(copy, auctions);
        committing = true;
        journal->commit();
    } catch (const FileError& e) {
        // Only the commit's own steps: a run found unfinished when the journal
        // was opened belongs to an earlier process, and this run was not started.
        if (const auto* unfinished = dynamic_cast<const RunNotFinished*>(&e); unfinished && committing)
            throw MaintenanceError(e.file(), UnfinishedMessage(*unfinished, auctions, summary.closed));
        std::string message = e.what();
        const bool wroteSome = outputs && outputs->wroteAnything();
        std::string leftOver = journal ? journal->rollback() : std::string();
        message += "\nThe maintenance run was stopped; auctions.dat has not been changed";
        if (!leftOver.empty()) {
            // The journal stays: the next command undoes the rest before it
            // does anything else, so nothing is sent or archived twice.
            message += ", but not all that this run wrote could be removed yet:\n" + leftOver +
                       "\nThe next Gavlin command removes it before it does anything else; until it can, no command "
                       "works on the folder.";
        } else if (!wroteSome) {
            message += ".";
        } else {
            message += ", and the notices and archive entries of this run were removed.";
        }
        throw MaintenanceError(e.file(), message);
    } catch (...) {
        if (journal) journal->undoAndRethrow();
        throw;
    }

    summary.notices = outputs->notices();
    log.addLine("Maintenance Run Finished");
    progress.setPercent(100);
    return summary;
}

}  // namespace gavlin
