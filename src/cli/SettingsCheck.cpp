/*
 * Tries each configured server in turn (POP3, then SMTP, then FTP) with settings read once from
 * the site's configuration, and turns each attempt into one ServerCheck line for the operator.
 * Check wraps every attempt: an empty host gives a NotSet line without trying, returned text
 * becomes a Works line, and a thrown std::exception becomes a Fails line with its message, so one
 * failing server does not stop the others. The cancel flag is tested between servers and handed to
 * the mail options and the FTP client, so a cancel cuts the current attempt short and leaves later
 * servers out. SiteWarnings runs three separate checks, each in its own try block, so an
 * unreadable file becomes a warning line instead of hiding the remaining warnings.
 */
#include "cli/SettingsCheck.h"

#include "html/Theme.h"
#include "mail/MailAccounts.h"
#include "mail/MailExchange.h"
#include "platform/FtpClient.h"
#include "platform/MailClients.h"
#include "store/Accounts.h"
#include "store/AppDir.h"
#include "store/NoticeSettings.h"
#include "store/RecordFile.h"
#include "store/Text.h"
#include "upload/UploadRun.h"

namespace gavlin {

namespace {

// attempt runs only when host is non-empty, and its returned text is the success detail. Example:
// title "FTP" and host "ftp.a" give "FTP ftp.a works: logged on as bob." or "FTP ftp.a fails: "
// followed by the exception's message.
template <class Try>
ServerCheck Check(const std::string& title, const std::string& host, Try attempt) {
    ServerCheck c;
    const std::string named = title + " " + (host.empty() ? std::string() : host + " ");
    // The outcome stays at its default, NotSet, so a caller can tell a server that was never tried
    // from one that failed.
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

// Yields "as bob", or "without a log-on name" for an empty user, so "logged on " + As(user) reads
// well either way.
std::string As(const std::string& user) {
    return user.empty() ? std::string("without a log-on name") : "as " + user;
}

}  // namespace

// The configuration is read outside every Check, so a failure to read it throws out of this
// function instead of becoming a line. The result holds at most three entries, always in the order
// POP3, SMTP, FTP.
std::vector<ServerCheck> CheckSettings(const std::filesystem::path& dir, const std::atomic<bool>* cancel) {
    const ConfigRecord config = ReadConfig(dir);
    std::vector<ServerCheck> out;
    // True only when a flag was given and it has been set; with no flag, all three servers are
    // tried.
    const auto stopped = [&] { return cancel && cancel->load(); };
    // Each server gets its own fresh options carrying the cancel flag, so a change a secret lookup
    // makes to one server's options does not carry over to the next.
    const auto mailOptions = [&] {
        MailOptions options = DefaultMailOptions();
        options.cancel = cancel;
        return options;
    };

    const std::string pop3User = Trim(config.EmailPop3UserName);
    out.push_back(Check("POP3", Trim(config.EmailPop3HostName), [&] {
        MailOptions options = mailOptions();
        const std::string secret = MailSecret(dir, Account::Pop3, config.EmailPop3Password, options);
        const MailServer server = ParsePop3Host(config.EmailPop3HostName);
        ExpectGreeting(server, false);
        Pop3Session session(server, pop3User, secret, options);
        // Only the length of the listing is used, so nothing is fetched or deleted. Example: n = 1
        // gives "1 message", and any other count gives "messages".
        const auto n = session.List().size();
        return "logged on " + As(pop3User) + (options.bearer ? " with an OAuth2 token" : "") + "; " +
               std::to_string(n) + (n == 1 ? " message" : " messages") + " in the mailbox (none fetched)";
    }));

    // An early return leaves the servers not yet tried out of the vector, rather than adding
    // NotSet lines for them.
    if (stopped()) return out;
    const std::string smtpUser = Trim(config.EmailSMTPUserName);
    out.push_back(Check("SMTP", Trim(config.EmailSMTPHostName), [&] {
        const MailServer server = ParseSmtpHost(config.EmailSMTPHostName);
        MailOptions options = mailOptions();
        // A log-on happens only for a host written in URL form with a user name. Otherwise the
        // secret is never looked up, and the check only connects and offers the sender.
        const bool logsOn = server.urlForm && !smtpUser.empty();
        const std::string secret =
            logsOn ? MailSecret(dir, Account::Smtp, config.EmailSMTPPassword, options) : std::string();
        ExpectGreeting(server, true);
        // What a round does up to the recipients: EHLO, STARTTLS, AUTH and
        // MAIL FROM with the site's address, then RSET.
        const std::string from = Trim(config.EmailAddress);
        // An SmtpAdvice hint is appended to the server's error when there is one. An empty hint
        // rethrows the original error unchanged, and either error goes on to Check.
        try {
            SmtpConnection connection(server, smtpUser, secret, options);
            connection.TrySender(from);
        } catch (const MailError& e) {
            const std::string advice = SmtpAdvice(e, server, from);
            if (advice.empty()) throw;
            throw MailError(std::string(e.what()) + ". " + advice);
        }
        return std::string(logsOn ? "logged on " + As(smtpUser) + (options.bearer ? " with an OAuth2 token" : "")
                                  : "connected (no log-on: that needs the host as smtp:// or smtps:// and a "
                                    "user name)") +
               "; the sender " + from + " is taken; no mail sent";
    }));

    if (stopped()) return out;
    const std::string ftpUser = Trim(config.FTPLogonName);
    const std::string ftpDir = Trim(config.FTPUploadDirectory);
    out.push_back(Check("FTP", Trim(config.FTPHostName), [&] {
        const std::string password = AccountSecret(dir, Account::Ftp, config.FTPLogonPassword).value;
        FtpTimeouts timeouts;
        // All three FTP timeouts take the mail connect timeout, so a single setting bounds every
        // stage of this check.
        const MailOptions limits = DefaultMailOptions();  // GAVLIN_MAIL_TIMEOUT shortens this check too
        timeouts.connectSeconds = timeouts.responseSeconds = timeouts.stallSeconds = limits.connectSeconds;
        FtpClient ftp({}, timeouts);
        ftp.setCancel(cancel);
        ftp.setHost(Trim(config.FTPHostName));
        ftp.setUser(ftpUser);
        ftp.setPassword(password);
        // Each FTP step is passed through Finish before the next one starts, so the directory
        // change, the writes and the log-off only follow a successful log-on.
        ftp.Finish(ftp.Connect());
        std::string done = "logged on " + As(ftpUser);
        if (!ftpDir.empty()) {
            ftp.Finish(ftp.ChangeDir(ftpDir));
            done += "; the upload directory " + ftpDir + " is there";
        }
        // What an upload will do there: store, rename over a page, delete.
        done += "; " + CheckServerWrites(ftp, ftpDir.empty() ? "the log-on directory" : ftpDir);
        // The log-off is reached only when every earlier step succeeded.
        ftp.Finish(ftp.Disconnect());
        return done;
    }));
    return out;
}

std::vector<std::string> SiteWarnings(const std::filesystem::path& dir) {
    std::vector<std::string> out;
    try {
        const NoticeSettings notices = NoticeSettings::Load(dir);
        if (notices.receipts && notices.publicAddress.empty())
            out.emplace_back(
                "Receipts are on but site.public-address is not set: they name the page files instead of "
                "linking to them. Set it with 'gavlin config set site.public-address https://...'.");
    } catch (const std::exception& e) {
        out.emplace_back(e.what());
    }
    try {
        bool anyCategory = false;
        // A category whose name is only spaces counts as none. anyCategory is overwritten for each
        // record visited, and the callback returns false as soon as a named category is seen.
        ForEachRecord<CategoryRecord>(RecordPath<CategoryRecord>(dir), [&](RecordNo, const CategoryRecord& c) {
            anyCategory = !Trim(c.CatName).empty();
            return !anyCategory;
        });
        if (!anyCategory)
            out.emplace_back(
                "The site has no category: visitors can offer no item. Add one in the category window "
                "or with: gavlin categories add NAME");
    } catch (const std::exception& e) {
        out.emplace_back(e.what());
    }
    try {
        const auto pages = PagesWithoutTheme(dir);
        if (!pages.empty()) {
            // Example: two pages give "2 pages lack it:", followed by one indented "page: reason"
            // line for each page.
            std::string line = "The site uses the modern look, but " + std::to_string(pages.size()) +
                               (pages.size() == 1 ? " page lacks" : " pages lack") + " it:";
            for (const PageWithoutTheme& p : pages) line += "\n  " + p.page + ": " + p.reason;
            line += "\n'gavlin theme' tells more.";
            out.push_back(line);
        }
    } catch (const std::exception& e) {
        out.emplace_back(e.what());
    }
    return out;
}

}  // namespace gavlin
