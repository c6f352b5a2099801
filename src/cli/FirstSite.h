#pragma once
// Setting up a new site in one step, for the first-start assistant and
// `gavlin init` alike: the site's name and address, the mail account, the web
// space, the public address and the first categories. The settings go where
// the configuration window's Save puts them, the categories through the
// category window's own Add New, so the files are those the windows write.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "store/MailPresets.h"
#include "store/RecordEdits.h"

namespace gavlin {

// How the pages reach the web space.
enum class WebProtocol { Ftp, FtpTls, Ftps, Sftp };

struct NewSite {
    std::string name;     // the site's name (site.name; also the sender's name of the notices)
    std::string address;  // the mailbox visitors write to (EmailAddress)
    MailEndpoint pop3, smtp;
    std::string pop3User, pop3Password;
    std::string smtpUser, smtpPassword;  // blank: the POP3 ones
    WebProtocol web = WebProtocol::Ftp;
    std::string webHost;  // a name, or name:port
    std::string webDirectory, webUser, webPassword;
    std::string publicAddress;  // http:// or https://, or blank
    std::vector<std::string> categories;
};

// Why the values cannot make a site, one sentence each, in the order of the
// questions; empty when they can.
std::vector<std::string> NewSiteProblems(const NewSite& site);

// The FTP host field for the web space: "host", "ftp://host" (TLS after
// log-on), "ftps://host", "sftp://host".
std::string WebHostField(WebProtocol protocol, const std::string& host);
const char* WebProtocolName(WebProtocol protocol);  // "ftp", "ftp-tls", "ftps", "sftp"
std::optional<WebProtocol> ParseWebProtocol(const std::string& word);

// True while config.dat still holds the record a first start makes (or there
// is none): nothing has been configured yet. Throws FileError.
bool SiteIsUnconfigured(const std::filesystem::path& dir);

struct NewSiteResult {
    std::vector<std::string> problems;  // NewSiteProblems, or a file error: nothing (more) was written
    int categoriesAdded = 0;
    std::vector<std::string> categoriesOnFile;  // asked for, but already there: not added twice
    std::vector<std::string> keptInFull;        // fields longer than config.dat holds, kept in gavlin.ini
    bool ok() const { return problems.empty(); }
};

// Writes the settings and adds the categories that are not on file yet (so
// that running it again after a correction adds none twice); a new site's
// defaults (the modern look's files, receipts, outbid notices, confirmation of
// registrations) are made where missing. The caller holds the site lock.
// What changed goes to log, one note for the settings and one per category.
NewSiteResult SetUpNewSite(const std::filesystem::path& dir, const NewSite& site, EditLog* log);

// The mail servers for an address: Gavlin's table, else the provider's
// published configuration (looked up on the web with a short time-out);
// nullopt, with the reasons in problems, when neither knows the domain.
std::optional<MailSettings> FindMailSettings(const std::string& address, std::vector<std::string>* problems = nullptr,
                                             long timeoutMs = 5000);

}  // namespace gavlin
