// status, round --dry-run and upload --dry-run: what the steps would do now,
// decided by the steps' own choosing functions, with nothing written, moved or
// deleted, in the folder or on a server. The POP3 server is only asked for its
// list (UIDL, LIST); the FTP server is not asked at all.
#include <algorithm>
#include <ctime>
#include <exception>
#include <map>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "cli/SiteLog.h"
#include "closeout/EndTest.h"
#include "closeout/MaintenanceRun.h"
#include "closeout/Notices.h"
#include "html/PageGenerators.h"
#include "mail/MailExchange.h"
#include "platform/Clock.h"
#include "platform/FileError.h"
#include "platform/FtpClient.h"
#include "store/Accounts.h"
#include "store/AppDir.h"
#include "store/FullAddresses.h"
#include "store/RecordFile.h"
#include "store/Settings.h"
#include "store/Text.h"
#include "store/UserIndex.h"
#include "upload/UploadPlan.h"
#include "upload/UploadRun.h"

namespace gavlin {

namespace fs = std::filesystem;

namespace {

std::string Count(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

bool Has(const CliContext& c, const char* option) {
    return std::find(c.options.begin(), c.options.end(), option) != c.options.end();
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
    const std::time_t when = ::timegm(&tm);
    std::tm next{};
    ::gmtime_r(&when, &next);
    LocalTime out = t;
    out.year = next.tm_year + 1900;
    out.month = next.tm_mon + 1;
    out.day = next.tm_mday;
    out.weekday = next.tm_wday;
    return out;
}

// --- the mailbox ------------------------------------------------------------

struct MailLook {
    std::size_t count[6] = {};  // by MessageVerdict
    std::uint64_t bytes[6] = {};
    std::size_t all = 0;
    std::uint64_t allBytes = 0;
};

MailLook Tally(const MessageChoices& choices) {
    MailLook look;
    for (const MessageChoice& m : choices.messages) {
        const auto size = choices.sizes.find(m.entry.number);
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
bool LookAtMail(const CliContext& c, const ConfigRecord& config, bool offline, const char* prefix, MailLook& look,
                bool& asked) {
    asked = false;
    if (Trim(config.EmailPop3HostName).empty()) {
        c.out << prefix << "no POP3 server in the configuration\n" << std::flush;
        return true;
    }
    if (offline) {
        c.out << prefix << "the server " << Trim(config.EmailPop3HostName) << " was not asked (--offline)\n"
              << std::flush;
        return true;
    }
    try {
        look = Tally(SurveyMailbox(c.dir));
        asked = true;
        c.out << prefix << MailLine(look) << '\n' << std::flush;
        return true;
    } catch (const std::exception& e) {
        c.out << prefix << "the server could not be asked (see the error)\n" << std::flush;
        c.err << "gavlin: the mail on " << Trim(config.EmailPop3HostName) << " could not be looked at: " << e.what()
              << '\n'
              << std::flush;
        return false;
    }
}

// --- the auctions -----------------------------------------------------------

struct AuctionLook {
    bool onFile = false;
    RecordNo count = 0;
    std::set<RecordNo> ended;
    std::vector<AuctionRecord> closing, endingSoon;
};

// The maintenance run's own end test, at the same reference moment.
AuctionLook LookAtAuctions(const fs::path& dir, const LocalTime& now) {
    AuctionLook look;
    if (CheckAuctionsFile(dir) != AuctionsFileState::Ready) return look;
    look.onFile = true;
    const LocalTime tomorrow = OneDayLater(now);
    ForEachRecord<AuctionRecord>(RecordPath<AuctionRecord>(dir), [&](RecordNo n, const AuctionRecord& a) {
        ++look.count;
        if (AuctionHasEnded(a, now)) {
            look.ended.insert(n);
            look.closing.push_back(a);
        } else if (AuctionHasEnded(a, tomorrow)) {
            look.endingSoon.push_back(a);
        }
        return true;
    });
    return look;
}

void ListAuctions(const CliContext& c, const std::vector<AuctionRecord>& auctions) {
    for (const AuctionRecord& a : auctions)
        c.out << "  " << Trim(a.FileName) << ": " << Trim(a.ItemName) << " (ends " << Trim(a.EndMonth) << "/"
              << Trim(a.EndDay) << "/" << Trim(a.EndYear) << " at " << Trim(a.EndHour) << ")\n";
    c.out << std::flush;
}

// The notices the maintenance run writes for the auctions it closes, as send would take them.
std::vector<NoticeToSend> MaintenanceNotices(const fs::path& dir, const std::vector<AuctionRecord>& closing) {
    std::vector<NoticeToSend> out;
    if (closing.empty()) return out;
    const UserIndex users = UserIndex::Load(RecordPath<UserRecord>(dir));
    const FullAddresses addresses = FullAddresses::Load(dir);
    for (const AuctionRecord& a : closing)
        for (const std::string& text : {SellerNotice(a, users, addresses), HighBidderNotice(a, users, addresses)})
            if (FateOfNotice(text) == NoticeFate::Mailed)
                out.push_back({"for " + Trim(a.FileName), NoticeRecipient(text)});
    return out;
}

std::size_t SetAsideNotices(const fs::path& dir) {
    std::size_t n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.path().filename().string().find(std::string(".out") + kSetAsideSuffix) != std::string::npos) ++n;
    return n;
}

// --- the upload -------------------------------------------------------------

struct UploadLook {
    UploadCheck check = UploadCheck::Ready;
    UploadPlan plan;
    bool recorded = false;  // the manifest knows this server: not a first (full) upload
    std::set<std::string> recordedNames;
    std::string host;
};

// The password's box counts as filled when the password comes from the
// keyring or a command: a look does not ask for it.
std::string PasswordForLook(const fs::path& dir, const ConfigRecord& config) {
    if (ReadAccountSettings(Settings::Load(dir), Account::Ftp).from == PasswordFrom::Record)
        return Trim(config.FTPLogonPassword);
    return "(not read)";
}

UploadLook LookAtUpload(const fs::path& dir, const ConfigRecord& config, bool changedOnly) {
    UploadLook look;
    look.host = Trim(config.FTPHostName);
    const UploadSettings s{look.host,
                           Trim(config.FTPLogonName),
                           PasswordForLook(dir, config),
                           Trim(config.FTPUploadDirectory),
                           LocalFilesPattern(dir),
                           changedOnly};
    Manifest manifest(dir);
    look.check = PlanUpload(dir, s, manifest, look.plan);
    look.recorded = !manifest.entries().empty();
    for (const auto& [name, entry] : manifest.entries()) look.recordedNames.insert(name);
    return look;
}

void ListUpload(const CliContext& c, const UploadPlan& plan) {
    for (const auto& p : plan.puts) c.out << "  send " << p.name << '\n';
    for (const auto& d : plan.deletes) c.out << "  delete " << d << '\n';
    c.out << std::flush;
}

// Lists the upload directory once (log on, change to it, list, log off),
// as upload --verify does, and returns what the server lacks. Throws
// std::runtime_error with the server's failure.
std::vector<UploadPlan::Put> ListServer(const CliContext& c, const ConfigRecord& config,
                                        const std::vector<UploadPlan::Put>& unchanged) {
    FtpClient ftp;
    ftp.setHost(Trim(config.FTPHostName));
    ftp.setUser(Trim(config.FTPLogonName));
    ftp.setPassword(AccountSecret(c.dir, Account::Ftp, config.FTPLogonPassword).value);
    try {
        ftp.Finish(ftp.Connect());
        if (!Trim(config.FTPUploadDirectory).empty()) ftp.Finish(ftp.ChangeDir(Trim(config.FTPUploadDirectory)));
        const FtpEvent listed = ftp.Finish(ftp.ListDir());
        ftp.Finish(ftp.Disconnect());
        return MissingOnServer(unchanged, listed.listing);
    } catch (const std::runtime_error& e) {
        // As the upload itself reports a failure of the client.
        throw std::runtime_error(std::string("AsyncError: ") + e.what());
    }
}

// --- the log ----------------------------------------------------------------

// The summary line of the last round in the log (or the older log), without its command.
std::string LastRound(const fs::path& dir) {
    for (const char* name : {kLogFileName, kOldLogFileName}) {
        const fs::path file = dir / name;
        if (!FileExists(file)) continue;
        const std::string text = ReadWholeFile(file);
        const std::string mark = " round = ";
        const auto at = text.rfind(mark);
        if (at == std::string::npos) continue;
        const auto begin = text.rfind('\n', at);
        const std::size_t lineStart = begin == std::string::npos ? 0 : begin + 1;
        auto end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        // "2026-03-07 09:05:01 +0100 round = round: ..." -> "2026-03-07 09:05:01 +0100: round: ..."
        return text.substr(lineStart, at - lineStart) + ": " + text.substr(at + mark.size(), end - at - mark.size());
    }
    return {};
}

// Maintenance, make-all and upload --changed, each on what the step before
// it leaves; returns the notices maintenance would write.
std::vector<NoticeToSend> LookAtLaterSteps(const CliContext& c, const ConfigRecord& config, const LocalTime& now,
                                           int& rc) {
    const AuctionLook auctions = LookAtAuctions(c.dir, now);
    const std::vector<NoticeToSend> fromMaintenance = MaintenanceNotices(c.dir, auctions.closing);
    if (!auctions.onFile) {
        c.out << "== maintenance (dry run): "
              << (CheckAuctionsFile(c.dir) == AuctionsFileState::Missing ? kNoAuctionsOnFile : kNoAuctionsFound)
              << '\n';
    } else {
        c.out << "== maintenance (dry run): " << auctions.closing.size() << " of " << auctions.count
              << " auctions to close, " << Count(fromMaintenance.size(), "notice", "notices") << " to write\n";
        ListAuctions(c, auctions.closing);
    }

    const auto removed = [&](RecordNo n) { return auctions.ended.count(n) > 0; };
    const std::vector<std::string> pages = PagesMakeAllWrites(c.dir, removed);
    c.out << "== make-all (dry run): " << Count(pages.size(), "page", "pages") << " to write\n";
    for (const std::string& p : pages) c.out << "  " << p << '\n';

    if (Trim(config.FTPHostName).empty()) {
        c.out << "== upload skipped: no FTP server in the configuration\n";
    } else {
        UploadLook upload = LookAtUpload(c.dir, config, true);
        if (upload.check == UploadCheck::MissingData) {
            c.out << "== upload --changed (dry run): would fail: " << kFillInAllBoxes << '\n';
            rc = 1;
            return fromMaintenance;
        }
        // The folder as make-all leaves it: the closed auctions' pages are
        // gone, and a page it writes for the first time is new.
        std::set<std::string> gone;
        for (const AuctionRecord& a : auctions.closing)
            if (ItemPageToDelete(c.dir, a.FileName)) gone.insert(Trim(a.FileName));
        const std::set<std::string> written(pages.begin(), pages.end());
        for (const std::string& name : written) gone.erase(name);
        std::erase_if(upload.plan.puts, [&](const UploadPlan::Put& p) { return gone.count(p.name) > 0; });
        for (const std::string& name : gone)
            if (upload.recordedNames.count(name) &&
                std::find(upload.plan.deletes.begin(), upload.plan.deletes.end(), name) == upload.plan.deletes.end())
                upload.plan.deletes.push_back(name);
        std::set<std::string> sending;
        for (const auto& p : upload.plan.puts) sending.insert(p.name);
        for (const auto& p : upload.plan.unchanged) sending.insert(p.name);
        for (const std::string& name : pages)
            if (!sending.count(name)) {
                UploadPlan::Put p;
                p.name = name;
                upload.plan.puts.push_back(p);
                sending.insert(name);
            }
        std::erase_if(upload.plan.deletes, [&](const std::string& name) { return written.count(name) > 0; });
        c.out << "== upload --changed (dry run): " << Count(upload.plan.puts.size(), "file", "files") << " to send, "
              << upload.plan.deletes.size() << " to delete"
              << (upload.recorded ? "" : " (no upload to " + upload.host + " is on record: a full upload)")
              << " (the folder as make-all leaves it: closed auctions' pages gone, new pages added; a page "
                 "make-all rewrites goes up when its new content differs from the last upload; pages made from "
                 "the new mail are not counted)\n";
        ListUpload(c, upload.plan);
    }

    return fromMaintenance;
}

}  // namespace

int CmdStatus(const CliContext& c) {
    int rc = 0;
    try {
        const ConfigRecord config = ReadConfig(c.dir);
        const LocalTime now = Now();

        MailLook mail;
        bool asked = false;
        if (!LookAtMail(c, config, Has(c, "--offline"), "Mail: ", mail, asked)) rc = 1;

        const std::vector<NoticeToSend> notices = NoticesToSend(c.dir);
        c.out << "Notices: " << notices.size() << " waiting to be sent, " << SetAsideNotices(c.dir)
              << " set aside (refused by the mail server)\n";

        const AuctionLook auctions = LookAtAuctions(c.dir, now);
        if (!auctions.onFile) {
            c.out << "Auctions: none on file\n";
        } else {
            c.out << "Auctions: " << auctions.count << " on file; " << auctions.closing.size()
                  << " ended, to be closed by maintenance\n";
            ListAuctions(c, auctions.closing);
            c.out << "Auctions: " << auctions.endingSoon.size() << " ending in the next 24 hours\n";
            ListAuctions(c, auctions.endingSoon);
        }

        if (Trim(config.FTPHostName).empty()) {
            c.out << "Pages: no FTP server in the configuration\n";
        } else {
            const UploadLook upload = LookAtUpload(c.dir, config, true);
            if (upload.check == UploadCheck::NoFiles) {
                c.out << "Pages: none in the HTML folder\n";
            } else if (upload.check == UploadCheck::MissingData) {
                c.out << "Pages: the FTP settings are not complete: " << kFillInAllBoxes << '\n';
            } else if (!upload.recorded) {
                c.out << "Pages: no upload to " << upload.host << " is on record: a full upload is due ("
                      << Count(upload.plan.puts.size(), "file", "files") << ")\n";
            } else {
                c.out << "Pages: changed since the last upload to " << upload.host << ": " << upload.plan.puts.size()
                      << " to send, " << upload.plan.deletes.size() << " to delete\n";
                ListUpload(c, upload.plan);
            }
        }

        const std::string last = LastRound(c.dir);
        c.out << "Last round: " << (last.empty() ? "none in the log" : last) << '\n' << std::flush;
    } catch (const std::exception& e) {
        c.out << std::flush;
        c.err << e.what() << '\n' << std::flush;
        return 1;
    }
    return rc;
}

int UploadDryRun(const CliContext& c, bool changedOnly, bool verify) {
    try {
        const ConfigRecord config = ReadConfig(c.dir);
        const UploadLook upload = LookAtUpload(c.dir, config, changedOnly);
        switch (upload.check) {
            case UploadCheck::NoFiles:
                c.info() << kNoFilesToSend << '\n';
                return 0;
            case UploadCheck::MissingData:
                c.err << kFillInAllBoxes << '\n';
                return 1;
            case UploadCheck::Ready:
                break;
        }
        c.out << "upload (dry run" << (changedOnly ? ", --changed" : "") << "): would send "
              << Count(upload.plan.puts.size(), "file", "files") << " to " << upload.host << " and delete "
              << upload.plan.deletes.size() << (changedOnly && !upload.recorded ? "; no upload there is on record" : "")
              << '\n';
        ListUpload(c, upload.plan);
        if (verify && changedOnly) {
            const std::vector<UploadPlan::Put> missing = ListServer(c, config, upload.plan.unchanged);
            c.out << "--verify: " << Count(missing.size(), "unchanged file", "unchanged files")
                  << " missing or cut on the server, sent too\n";
            for (const auto& p : missing) c.out << "  send " << p.name << '\n';
        }
        c.out << "Nothing was sent or deleted.\n" << std::flush;
    } catch (const std::exception& e) {
        c.err << e.what() << '\n' << std::flush;
        return 1;
    }
    return 0;
}

// The round's steps in their order, each as its choice would fall now: the
// mail is not fetched, so what the new mail would add (bids, new items,
// receipts) is not in the later steps.
int RoundDryRun(const CliContext& c) {
    int rc = 0;
    try {
        const ConfigRecord config = ReadConfig(c.dir);
        MailLook mail;
        bool asked = false;
        if (!LookAtMail(c, config, false, "== retrieve (dry run): ", mail, asked)) rc = 1;

        // As in the round: without the mail in, no auction is closed and no
        // page made or sent; the waiting notices still go.
        std::vector<NoticeToSend> fromMaintenance;
        if (rc != 0) {
            for (const char* step : {"maintenance", "make-all", "upload"})
                c.out << "== " << step << " not run: the step 'retrieve' did not succeed\n";
        } else {
            fromMaintenance = LookAtLaterSteps(c, config, Now(), rc);
        }
        const std::vector<NoticeToSend> waiting = NoticesToSend(c.dir);
        c.out << "== send (dry run): " << Count(waiting.size() + fromMaintenance.size(), "notice", "notices")
              << " to mail (" << waiting.size() << " waiting, " << fromMaintenance.size()
              << " from maintenance); notices the new mail brings are not counted\n";
        for (const NoticeToSend& n : waiting) c.out << "  " << n.name << " to " << n.recipient << '\n';
        for (const NoticeToSend& n : fromMaintenance) c.out << "  " << n.name << " to " << n.recipient << '\n';
        c.out << "== round (dry run): nothing was changed\n" << std::flush;
    } catch (const std::exception& e) {
        c.out << std::flush;
        c.err << e.what() << '\n' << std::flush;
        return 1;
    }
    return rc;
}

}  // namespace gavlin
