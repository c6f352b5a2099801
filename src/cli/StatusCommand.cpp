// status, round --dry-run and upload --dry-run: what the steps would do now,
// decided by the steps' own choosing functions (the round's table), with
// nothing written, moved or deleted, in the folder or on a server.
#include <algorithm>
#include <exception>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "platform/FtpClient.h"
#include "round/Looks.h"
#include "round/Round.h"
#include "store/Accounts.h"
#include "store/AppDir.h"
#include "store/Text.h"
#include "upload/UploadPlan.h"
#include "upload/UploadRun.h"

namespace gavlin {

namespace {

std::string Count(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

bool Has(const CliContext& c, const char* option) {
    return std::find(c.options.begin(), c.options.end(), option) != c.options.end();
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

}  // namespace

int CmdStatus(const CliContext& c) {
    return LookAtSite(c.dir, c.out, c.err, Has(c, "--offline"));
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
        ListUpload(c.out, upload.plan);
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
    return PlanRound(c.dir, c.out, c.err);
}

}  // namespace gavlin
