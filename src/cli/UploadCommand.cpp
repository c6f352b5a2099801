#include <exception>
#include <ostream>

#include "cli/Commands.h"
#include "platform/ClearTextLogon.h"
#include "platform/FileError.h"
#include "platform/FtpClient.h"
#include "store/Accounts.h"
#include "store/AppDir.h"
#include "store/Text.h"
#include "upload/UploadPlan.h"

namespace gavlin {

namespace {

// Runs one action to its end; false (after the error line) when it failed.
bool Step(FtpClient& ftp, FtpClient::Start started, std::ostream& out) {
    if (started != FtpClient::Start::Started) {
        out << "AsyncError: busy\n" << std::flush;
        return false;
    }
    FtpEvent e = ftp.WaitEvent();
    if (e.kind == FtpEvent::Kind::Completed) return true;
    out << "AsyncError: " << e.text << '\n' << std::flush;
    return false;
}

}  // namespace

// As FTP Files in the FTP window with the configured settings, without the
// window's second between steps: the files follow one another on one connection.
int CmdUpload(const CliContext& c) {
    bool changedOnly = false;
    for (const auto& o : c.options)
        if (o == "--changed") changedOnly = true;
    try {
        const ConfigRecord config = ReadConfig(c.dir);
        std::string password;
        try {
            password = AccountSecret(c.dir, Account::Ftp, config.FTPLogonPassword).value;
        } catch (const CredentialError& e) {
            c.err << e.what() << '\n';
            return 1;
        }
        UploadSettings s{Trim(config.FTPHostName),        Trim(config.FTPLogonName), password,
                         Trim(config.FTPUploadDirectory), LocalFilesPattern(c.dir),  changedOnly};
        PreparedUpload prepared(c.dir);
        switch (PrepareUpload(c.dir, s, prepared)) {
            case UploadCheck::NoFiles:
                c.err << kNoFilesToSend << '\n';
                return 0;
            case UploadCheck::MissingData:
                c.err << kFillInAllBoxes << '\n';
                return 1;
            case UploadCheck::Ready:
                break;
        }
        FtpClient ftp;
        ftp.setUser(s.user);
        ftp.setPassword(s.password);
        ftp.setHost(s.host);
        if (auto server = ParseFtpHost(s.host))
            if (auto warning = ClearTextLogonWarning("FTP", s.host, server->security == FtpServer::Security::None))
                c.out << *warning << '\n';
        c.out << "Connecting...\n" << std::flush;
        if (!Step(ftp, ftp.Connect(), c.out)) return 1;

        bool ok = true;
        if (!s.directory.empty()) {
            c.out << "Changing directory...\n" << std::flush;
            ok = Step(ftp, ftp.ChangeDir(s.directory), c.out);
        }
        for (std::size_t i = 0; ok && i < prepared.plan.puts.size(); ++i) {
            const auto& put = prepared.plan.puts[i];
            c.out << "Putting " << put.entry << '\n' << std::flush;
            prepared.manifest.Starting(put.name);
            ok = Step(ftp, ftp.PutFile(put.local, put.name), c.out);
            if (ok) prepared.manifest.Accepted(put.name, put.size, put.hash);
        }
        for (std::size_t i = 0; ok && i < prepared.plan.deletes.size(); ++i) {
            const auto& name = prepared.plan.deletes[i];
            c.out << "Deleting " << name << '\n' << std::flush;
            ok = Step(ftp, ftp.DeleteFile(name), c.out);
            if (ok) prepared.manifest.Deleted(name);
        }
        if (!ok) c.out << "Disconnecting...\n" << std::flush;
        Step(ftp, ftp.Disconnect(), c.out);
        c.out << "Idle...\n" << std::flush;
        return ok ? 0 : 1;
    } catch (const FileError& e) {
        c.err << e.what() << '\n';
        return 1;
    }
}

}  // namespace gavlin
