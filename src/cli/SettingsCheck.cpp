#include "cli/SettingsCheck.h"

#include "mail/MailAccounts.h"
#include "platform/FtpClient.h"
#include "platform/FtpWriteCheck.h"
#include "platform/MailClients.h"
#include "store/Accounts.h"
#include "store/AppDir.h"
#include "store/Text.h"

namespace gavlin {

namespace {

template <class Try>
ServerCheck Check(const std::string& title, const std::string& host, Try attempt) {
    ServerCheck c;
    const std::string named = title + " " + (host.empty() ? std::string() : host + " ");
    if (host.empty()) {
        c.line = title + ": no server is set; not checked.";
        return c;
    }
    try {
        c.line = named + "works: " + attempt() + ".";
        c.outcome = ServerCheck::Outcome::Works;
    } catch (const std::exception& e) {
        c.line = named + "fails: " + e.what();
        c.outcome = ServerCheck::Outcome::Fails;
    }
    return c;
}

std::string As(const std::string& user) {
    return user.empty() ? std::string("without a log-on name") : "as " + user;
}

}  // namespace

std::vector<ServerCheck> CheckSettings(const std::filesystem::path& dir) {
    const ConfigRecord config = ReadConfig(dir);
    std::vector<ServerCheck> out;

    const std::string pop3User = Trim(config.EmailPop3UserName);
    out.push_back(Check("POP3", Trim(config.EmailPop3HostName), [&] {
        MailOptions options = DefaultMailOptions();
        const std::string secret = MailSecret(dir, Account::Pop3, config.EmailPop3Password, options);
        Pop3Session session(ParsePop3Host(config.EmailPop3HostName), pop3User, secret, options);
        const auto n = session.List().size();
        return "logged on " + As(pop3User) + (options.bearer ? " with an OAuth2 token" : "") + "; " +
               std::to_string(n) + (n == 1 ? " message" : " messages") + " in the mailbox (none fetched)";
    }));

    const std::string smtpUser = Trim(config.EmailSMTPUserName);
    out.push_back(Check("SMTP", Trim(config.EmailSMTPHostName), [&] {
        const MailServer server = ParseSmtpHost(config.EmailSMTPHostName);
        MailOptions options = DefaultMailOptions();
        const bool logsOn = server.urlForm && !smtpUser.empty();
        const std::string secret =
            logsOn ? MailSecret(dir, Account::Smtp, config.EmailSMTPPassword, options) : std::string();
        SmtpConnection connection(server, smtpUser, secret, options);
        connection.LogOn();
        return std::string(logsOn ? "logged on " + As(smtpUser) + (options.bearer ? " with an OAuth2 token" : "")
                                  : "connected (no log-on: that needs the host as smtp:// or smtps:// and a "
                                    "user name)") +
               "; no mail sent";
    }));

    const std::string ftpUser = Trim(config.FTPLogonName);
    const std::string ftpDir = Trim(config.FTPUploadDirectory);
    out.push_back(Check("FTP", Trim(config.FTPHostName), [&] {
        const std::string password = AccountSecret(dir, Account::Ftp, config.FTPLogonPassword).value;
        FtpTimeouts timeouts;
        const MailOptions limits = DefaultMailOptions();  // GAVLIN_MAIL_TIMEOUT shortens this check too
        timeouts.connectSeconds = timeouts.responseSeconds = timeouts.stallSeconds = limits.connectSeconds;
        FtpClient ftp({}, timeouts);
        ftp.setHost(Trim(config.FTPHostName));
        ftp.setUser(ftpUser);
        ftp.setPassword(password);
        ftp.Finish(ftp.Connect());
        std::string done = "logged on " + As(ftpUser);
        if (!ftpDir.empty()) {
            ftp.Finish(ftp.ChangeDir(ftpDir));
            done += "; the upload directory " + ftpDir + " is there";
        }
        const auto server = ParseFtpHost(Trim(config.FTPHostName));
        if (server && server->security == FtpServer::Security::Ssh) {
            // What a round does there: a page under a temporary name, renamed over the old one; a deletion.
            const std::string problem = CheckWriteRenameDelete(ftp);
            ftp.Finish(ftp.Disconnect());
            if (!problem.empty()) throw std::runtime_error(done + "; but " + problem);
            return done + "; " + kCheckFileName + " written, renamed and deleted";
        }
        ftp.Finish(ftp.Disconnect());
        return done + "; nothing uploaded";
    }));
    return out;
}

}  // namespace gavlin
