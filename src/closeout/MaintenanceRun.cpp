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
#include "store/Text.h"
#include "store/UserIndex.h"

namespace gavlin {

namespace fs = std::filesystem;

namespace {

int Percent(RecordNo k, RecordNo n) {
    if (n <= 0) return 100;
    return static_cast<int>((k * 200 + n) / (2 * n));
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

    progress.setPercent(0);
    log.addLine("Running System Maintenance");
    const LocalTime reference = Now();

    try {
        if (!FileExists(auctions)) throw FileError(auctions, "read", ENOENT);
        journal.emplace(dir);
        outputs.emplace(*journal);
        const UserIndex users = UserIndex::Load(RecordPath<UserRecord>(dir));
        const FullAddresses addresses = FullAddresses::Load(dir);

        RecordNo n = RecordCount<AuctionRecord>(auctions);
        ForEachRecordRaw(auctions, AuctionRecord::Length, [&](RecordNo k, std::string_view bytes) {
            const AuctionRecord a = DecodeRecord<AuctionRecord>(bytes);
            CheckInterrupted();
            ++summary.checked;
            progress.setPercent(Percent(k, n));
            log.addLine("Checking Auction " + Trim(a.Description));
            if (!AuctionHasEnded(a, reference)) return true;
            // The page goes when the run commits.
            if (auto page = ItemPageToDelete(dir, a.FileName)) journal->finishByDelete(*page);
            log.addLine("Making Mail Notification Message for " + Trim(a.SellerEmail));
            outputs->writeNotice(SellerNotice(a, users, addresses));
            log.addLine("Making Mail Notification Message for " + Trim(a.HighBidder));
            outputs->writeNotice(HighBidderNotice(a, users, addresses));
            // Written here rather than while copying, so that it is on disk
            // before auctions.dat is replaced.
            outputs->appendArchive(ArchiveEntry(a));
            return true;
        });
        outputs->makeDurable();

        progress.setPercent(100);
        log.addLine("Deleting Old Auctions from Main Database");
        progress.setPercent(0);

        n = RecordCount<AuctionRecord>(auctions);
        RecordNo closed = 0;
        const fs::path copy = TemporaryCopyPath(auctions);
        journal->noteWorkFile(copy);
        journal->sync();
        WriteKeptRecordsRaw(auctions, copy, AuctionRecord::Length, [&](RecordNo k, std::string_view bytes) {
            CheckInterrupted();
            const AuctionRecord a = DecodeRecord<AuctionRecord>(bytes);
            progress.setPercent(Percent(k, n));
            if (!AuctionHasEnded(a, reference)) return true;
            log.addLine("Deleting Auction for " + Trim(a.SellerEmail));
            ++closed;
            return false;
        });
        summary.closed = closed;
        CheckInterrupted();
        journal->finishByRename(copy, auctions);
        journal->commit();
    } catch (const FileError& e) {
        std::string message = e.what();
        const bool wroteSome = outputs && outputs->wroteAnything();
        std::string leftOver = journal ? journal->rollback() : std::string();
        message += "\nThe maintenance run was stopped; auctions.dat has not been changed";
        if (!wroteSome) {
            message += ".";
        } else if (leftOver.empty()) {
            message += ", and the notices and archive entries of this run were removed.";
        } else {
            message +=
                ". Some notices or archive entries of this run could not be removed; delete them by hand "
                "before the next run, or they are sent and archived twice:\n" +
                leftOver;
        }
        throw MaintenanceError(e.file(), message);
    } catch (...) {
        if (journal) journal->rollback();
        throw;
    }

    summary.notices = outputs->notices();
    log.addLine("Maintenance Run Finished");
    progress.setPercent(100);
    return summary;
}

}  // namespace gavlin
