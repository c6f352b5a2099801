/*
 * Prints the round's dry run and its status report by calling each step's own choosing functions
 * (SurveyMailbox, PlanUpload, AuctionHasEnded, PagesMakeAllWrites, NoticesToSend) and writing
 * nothing. The Plan functions share one RoundLook and must run in round order: PlanMaintenance
 * fills auctions, fromMaintenance and folder.removed; PlanMakeAll reads auctions.ended and adds
 * folder.written; PlanUpload hands folder to the upload plan; PlanSend adds fromMaintenance to the
 * notices already waiting. The Look functions each read only dir, config and now, so they need no
 * order. A mail failure is also reported on err.
 */
#include "round/Looks.h"

#include <ctime>
#include <exception>
#include <ostream>

#include "closeout/EndTest.h"
#include "closeout/MaintenanceRun.h"
#include "closeout/Notices.h"
#include "html/PageGenerators.h"
#include "store/Accounts.h"
#include "store/AppDir.h"
#include "store/FullAddresses.h"
#include "store/RecordFile.h"
#include "store/Settings.h"
#include "store/Text.h"
#include "store/UserIndex.h"

namespace gavlin {

namespace fs = std::filesystem;

namespace {

// The singular form is used only when n is exactly 1: Count(0, "page", "pages") gives "0 pages",
// Count(1, ...) gives "1 page".
std::string Count(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The same hour of the next day, by the calendar.
LocalTime OneDayLater(const LocalTime& t) {
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day + 1;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    // timegm normalizes the overflowing day, so day 31 of month 12 (tm_mon 11, tm_mday 32) comes
    // back as day 1 of month 1 of the next year. Because both conversions are UTC, no
    // daylight-saving shift can move the hour.
    const std::time_t when = ::timegm(&tm);
    std::tm next{};
    ::gmtime_r(&when, &next);
    // Starting from a copy keeps hour, minute, second and any other fields of t; only the date and
    // weekday are replaced.
    LocalTime out = t;
    out.year = next.tm_year + 1900;
    out.month = next.tm_mon + 1;
    out.day = next.tm_mday;
    out.weekday = next.tm_wday;
    return out;
}

// --- the mailbox ------------------------------------------------------------

struct MailLook {
    // Indexed by the MessageVerdict value cast to size_t, so every verdict must be below 6.
    std::size_t count[6] = {};  // by MessageVerdict
    std::uint64_t bytes[6] = {};
    std::size_t all = 0;
    std::uint64_t allBytes = 0;
};

MailLook Tally(const MessageChoices& choices) {
    MailLook look;
    for (const MessageChoice& m : choices.messages) {
        const auto size = choices.sizes.find(m.entry.number);
        // A message with no known size still counts as a message, with 0 bytes.
        const std::uint64_t bytes = size == choices.sizes.end() ? 0 : size->second;
        const auto v = static_cast<std::size_t>(m.verdict);
        ++look.count[v];
        look.bytes[v] += bytes;
        ++look.all;
        look.allBytes += bytes;
    }
    return look;
}

std::size_t Of(const MailLook& l, MessageVerdict v) {
    return l.count[static_cast<std::size_t>(v)];
}

// "2 new messages to fetch (800 bytes)", then what stays on the server and why.
std::string MailLine(const MailLook& l) {
    // Example: 3 messages of 1200 bytes, 2 to fetch with 800 bytes, 1 kept gives "3 messages on
    // the server (1200 bytes): 2 new messages to fetch (800 bytes); 1 kept (no form of the site)".
    // Each other verdict adds a clause only when its count is not zero.
    const std::size_t fetch = Of(l, MessageVerdict::Fetch);
    std::string s = Count(l.all, "message", "messages") + " on the server (" + std::to_string(l.allBytes) +
                    " bytes): " + Count(fetch, "new message", "new messages") + " to fetch (" +
                    std::to_string(l.bytes[static_cast<std::size_t>(MessageVerdict::Fetch)]) + " bytes)";
    if (std::size_t n = Of(l, MessageVerdict::Consumed))
        s += "; " + Count(n, "carried out already, deleted", "carried out already, deleted") + " at the next Connect";
    if (std::size_t n = Of(l, MessageVerdict::Kept)) s += "; " + std::to_string(n) + " kept (no form of the site)";
    if (std::size_t n = Of(l, MessageVerdict::Stuck)) s += "; " + std::to_string(n) + " stuck, no longer tried";
    if (std::size_t n = Of(l, MessageVerdict::TooLarge)) s += "; " + std::to_string(n) + " too large, left there";
    if (std::size_t n = Of(l, MessageVerdict::OverLimit))
        s += "; " + std::to_string(n) + " over the limit of one Connect, left for the next";
    return s;
}

// Asks the server (or says why not); false after a failure, which is on err.
bool LookAtMail(RoundLook& look, bool offline) {
    // Offline counts as success, so a status report goes on to the next step.
    if (offline) {
        look.out << "the server " << Trim(look.config.EmailPop3HostName) << " was not asked (--offline)\n";
        return true;
    }
    // A failed survey is caught here so the report continues: out gets a short note and err gets
    // the reason, and false tells the caller.
    try {
        look.out << MailLine(Tally(SurveyMailbox(look.dir))) << '\n' << std::flush;
        return true;
    } catch (const std::exception& e) {
        look.out << "the server could not be asked (see the error)\n" << std::flush;
        look.err << "gavlin: the mail on " << Trim(look.config.EmailPop3HostName)
                 << " could not be looked at: " << e.what() << '\n'
                 << std::flush;
        return false;
    }
}

// --- the auctions -----------------------------------------------------------

// The maintenance run's own end test, at the same reference moment.
AuctionLook LookAtAuctions(const fs::path& dir, const LocalTime& now) {
    AuctionLook look;
    // Any state but Ready leaves onFile false and every list empty; callers use onFile to pick
    // their message.
    if (CheckAuctionsFile(dir) != AuctionsFileState::Ready) return look;
    look.onFile = true;
    const LocalTime tomorrow = OneDayLater(now);
    ForEachRecord<AuctionRecord>(RecordPath<AuctionRecord>(dir), [&](RecordNo n, const AuctionRecord& a) {
        ++look.count;
        // Each auction lands in at most one list. Those ended at now go to closing, with their
        // record number in ended. Those that are still open now but ended at the same hour
        // tomorrow go to endingSoon.
        if (AuctionHasEnded(a, now)) {
            look.ended.insert(n);
            look.closing.push_back(a);
        } else if (AuctionHasEnded(a, tomorrow)) {
            look.endingSoon.push_back(a);
        }
        // Returned for every record, so the whole file is read.
        return true;
    });
    return look;
}

void ListAuctions(std::ostream& out, const std::vector<AuctionRecord>& auctions) {
    for (const AuctionRecord& a : auctions)
        out << "  " << Trim(a.FileName) << ": " << Trim(a.ItemName) << " (ends " << Trim(a.EndMonth) << "/"
            << Trim(a.EndDay) << "/" << Trim(a.EndYear) << " at " << Trim(a.EndHour) << ")\n";
    out << std::flush;
}

// The notices the maintenance run writes for the auctions it closes, as send would take them.
std::vector<NoticeToSend> MaintenanceNotices(const fs::path& dir, const std::vector<AuctionRecord>& closing) {
    std::vector<NoticeToSend> out;
    // With nothing to close, the user index and the addresses are not loaded.
    if (closing.empty()) return out;
    const UserIndex users = UserIndex::Load(RecordPath<UserRecord>(dir));
    const FullAddresses addresses = FullAddresses::Load(dir);
    // Each closing auction can give two notices, one for the seller and one for the high bidder.
    // Only those whose fate is Mailed are listed, each named "for " plus the auction's file name.
    for (const AuctionRecord& a : closing)
        for (const std::string& text : {SellerNotice(a, users, addresses), HighBidderNotice(a, users, addresses)})
            if (FateOfNotice(text) == NoticeFate::Mailed)
                out.push_back({"for " + Trim(a.FileName), NoticeRecipient(text)});
    return out;
}

std::size_t SetAsideNotices(const fs::path& dir) {
    std::size_t n = 0;
    std::error_code ec;
    // On an error, ec is set and the iterator starts at its end, so a missing or unreadable folder
    // counts 0.
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.path().filename().string().find(std::string(".out") + kSetAsideSuffix) != std::string::npos) ++n;
    return n;
}

// The password's box counts as filled when the password comes from the
// keyring or a command: a look does not ask for it.
std::string PasswordForLook(const fs::path& dir, const ConfigRecord& config) {
    // The password is read only when it is kept in the record. Otherwise the non-empty placeholder
    // keeps the plan from reporting missing data.
    if (ReadAccountSettings(Settings::Load(dir), Account::Ftp).from == PasswordFrom::Record)
        return Trim(config.FTPLogonPassword);
    return "(not read)";
}

}  // namespace

RoundLook::RoundLook(fs::path d, std::ostream& o, std::ostream& e, bool off)
    : dir(std::move(d)), out(o), err(e), offline(off), config(ReadConfig(dir)), now(Now()) {}

UploadLook LookAtUpload(const fs::path& dir, const ConfigRecord& config, bool changedOnly, const FolderChange* change) {
    UploadLook look;
    look.host = Trim(config.FTPHostName);
    const UploadSettings s{look.host,
                           Trim(config.FTPLogonName),
                           PasswordForLook(dir, config),
                           Trim(config.FTPUploadDirectory),
                           LocalFilesPattern(dir),
                           changedOnly};
    Manifest manifest(dir);
    // PlanUpload fills look.plan from the folder, the settings and the manifest of past uploads,
    // and its result tells whether the upload can go.
    look.check = PlanUpload(dir, s, manifest, look.plan, change);
    // Any entry in the manifest counts as a previous upload; an empty one means a full upload.
    look.recorded = !manifest.entries().empty();
    return look;
}

void ListUpload(std::ostream& out, const UploadPlan& plan) {
    for (const auto& p : plan.puts) out << "  send " << p.name << '\n';
    for (const auto& d : plan.deletes) out << "  delete " << d << '\n';
    out << std::flush;
}

// --- the dry run --------------------------------------------------------------

bool PlanRetrieve(RoundLook& look) {
    // The dry run asks the mail server even when look.offline is set.
    return LookAtMail(look, false);
}

bool PlanMaintenance(RoundLook& look) {
    // auctions and fromMaintenance are set before the onFile test, so the later steps always find
    // them, empty when no auctions are on file.
    look.auctions = LookAtAuctions(look.dir, look.now);
    look.fromMaintenance = MaintenanceNotices(look.dir, look.auctions.closing);
    if (!look.auctions.onFile) {
        // The file is checked again to tell a missing file apart from a file that has no auctions.
        look.out << (CheckAuctionsFile(look.dir) == AuctionsFileState::Missing ? kNoAuctionsOnFile : kNoAuctionsFound)
                 << '\n';
        return true;
    }
    look.out << look.auctions.closing.size() << " of " << look.auctions.count << " auctions to close, "
             << Count(look.fromMaintenance.size(), "notice", "notices") << " to write\n";
    ListAuctions(look.out, look.auctions.closing);
    // The closed auctions' pages are gone.
    for (const AuctionRecord& a : look.auctions.closing)
        if (ItemPageToDelete(look.dir, a.FileName)) look.folder.removed.insert(Trim(a.FileName));
    return true;
}

bool PlanMakeAll(RoundLook& look) {
    // Tells make-all which records maintenance would close; nothing counts as removed when
    // PlanMaintenance has not run or closes none.
    const auto removed = [&](RecordNo n) { return look.auctions.ended.count(n) > 0; };
    const std::vector<std::string> pages = PagesMakeAllWrites(look.dir, removed);
    look.out << Count(pages.size(), "page", "pages") << " to write\n";
    for (const std::string& p : pages) look.out << "  " << p << '\n';
    // Recorded so that PlanUpload counts these pages as new or changed.
    look.folder.written.insert(pages.begin(), pages.end());
    return true;
}

bool PlanUpload(RoundLook& look) {
    // Passing look.folder makes the plan see the folder as maintenance and make-all would leave
    // it.
    const UploadLook upload = LookAtUpload(look.dir, look.config, true, &look.folder);
    // Missing settings are the only outcome that fails the dry run; having no files is not an
    // error.
    if (upload.check == UploadCheck::MissingData) {
        look.out << "would fail: " << kFillInAllBoxes << '\n';
        return false;
    }
    if (upload.check == UploadCheck::NoFiles) {
        look.out << kNoFilesToSend << '\n';
        return true;
    }
    // Example: 3 puts and 1 delete with the server on record give "3 files to send, 1 to delete
    // (the folder as make-all leaves it: ...)".
    look.out << Count(upload.plan.puts.size(), "file", "files") << " to send, " << upload.plan.deletes.size()
             << " to delete"
             << (upload.recorded ? "" : " (no upload to " + upload.host + " is on record: a full upload)")
             << " (the folder as make-all leaves it: closed auctions' pages gone, new pages added; a page "
                "make-all rewrites goes up when its new content differs from the last upload; pages made from "
                "the new mail are not counted)\n";
    ListUpload(look.out, upload.plan);
    return true;
}

bool PlanSend(RoundLook& look) {
    // Notices already written in the folder; the ones maintenance would write are added to the
    // count and the list below.
    const std::vector<NoticeToSend> waiting = NoticesToSend(look.dir);
    look.out << Count(waiting.size() + look.fromMaintenance.size(), "notice", "notices") << " to mail ("
             << waiting.size() << " waiting, " << look.fromMaintenance.size()
             << " from maintenance); notices the new mail brings are not counted\n";
    for (const NoticeToSend& n : waiting) look.out << "  " << n.name << " to " << n.recipient << '\n';
    for (const NoticeToSend& n : look.fromMaintenance) look.out << "  " << n.name << " to " << n.recipient << '\n';
    return true;
}

// --- status -------------------------------------------------------------------

bool LookRetrieve(RoundLook& look) {
    // The label goes out first, so the mail line or the note that the server was not asked follows
    // it on the same line.
    look.out << "Mail: ";
    return LookAtMail(look, look.offline);
}

bool LookMaintenance(RoundLook& look) {
    const AuctionLook auctions = LookAtAuctions(look.dir, look.now);
    if (!auctions.onFile) {
        look.out << "Auctions: none on file\n";
        return true;
    }
    look.out << "Auctions: " << auctions.count << " on file; " << auctions.closing.size()
             << " ended, to be closed by maintenance\n";
    ListAuctions(look.out, auctions.closing);
    look.out << "Auctions: " << auctions.endingSoon.size() << " ending in the next 24 hours\n";
    ListAuctions(look.out, auctions.endingSoon);
    return true;
}

bool LookUpload(RoundLook& look) {
    // No folder change is passed here, so the status describes the folder as it is now.
    const UploadLook upload = LookAtUpload(look.dir, look.config, true);
    // Checked in order: no files, then incomplete settings, then a first (full) upload, and only
    // then the changed files are listed.
    if (upload.check == UploadCheck::NoFiles) {
        look.out << "Pages: none in the HTML folder\n";
    } else if (upload.check == UploadCheck::MissingData) {
        look.out << "Pages: the FTP settings are not complete: " << kFillInAllBoxes << '\n';
    } else if (!upload.recorded) {
        look.out << "Pages: no upload to " << upload.host << " is on record: a full upload is due ("
                 << Count(upload.plan.puts.size(), "file", "files") << ")\n";
    } else {
        look.out << "Pages: changed since the last upload to " << upload.host << ": " << upload.plan.puts.size()
                 << " to send, " << upload.plan.deletes.size() << " to delete\n";
        ListUpload(look.out, upload.plan);
    }
    return true;
}

bool LookSend(RoundLook& look) {
    // Set-aside notices are counted by their file names only; they are not part of the waiting
    // ones.
    look.out << "Notices: " << NoticesToSend(look.dir).size() << " waiting to be sent, " << SetAsideNotices(look.dir)
             << " set aside (refused by the mail server)\n";
    return true;
}

}  // namespace gavlin
