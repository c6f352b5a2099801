/*
 * Sets up a new site from one set of answers. Every problem in the values is gathered first, and
 * nothing is written while any remains. Otherwise defaults are filled in (SMTP log-on from POP3, a
 * protocol prefix on the web host), all settings are saved through the settings model in one save,
 * and a new site's theme and notice files are made. After one log note, each typed category that
 * is not already on file is added. Helpers map web protocols to names and host fields, and find
 * mail servers from a preset or the provider's published autoconfig document.
 */
#include "cli/FirstSite.h"

#include "html/PageCommon.h"
#include "html/Theme.h"
#include "platform/MailAutoconfig.h"
#include "store/AppDir.h"
#include "store/NoticeSettings.h"
#include "store/RecordFile.h"
#include "store/SettingKeys.h"
#include "store/Settings.h"
#include "store/SettingsModel.h"
#include "store/Text.h"

namespace gavlin {

namespace {

// A setting by the name 'gavlin config show' prints: a field of config.dat or a key of gavlin.ini.
struct SettingValue {
    std::string name;
    std::string value;
};

// Every setting the set-up writes goes through the site's settings model, as
// the configuration window's and config set's do: checked against its table,
// saved as one journalled change of config.dat and gavlin.ini. Returns why
// nothing was written, or nullopt.
std::optional<std::string> WriteSettings(const std::filesystem::path& dir, const std::vector<SettingValue>& values,
                                         std::vector<std::string>& keptInFull) {
    // The first refused value returns before save, so this function never writes part of the
    // settings.
    SettingsModel model = SettingsModel::Load(dir);
    for (const SettingValue& v : values)
        if (const SetResult r = model.set(v.name, v.value); !r) return r.refusal->text();
    const SaveOutcome saved = model.save();
    if (saved.failure) return saved.failure->text();
    // keptInFull is filled only after a successful save.
    keptInFull = saved.keptInFull;
    return std::nullopt;
}

bool HasControlCharacter(const std::string& s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) < 32 || c == 127) return true;
    return false;
}

bool LooksLikeAddress(const std::string& a) {
    const auto at = a.find('@');
    // Exactly one '@' with something on each side, and no space. "a@b" passes, while "@b", "a@",
    // "a@@b" and "a b@c" fail. A dot in the domain is not required.
    return at != std::string::npos && at > 0 && at + 1 < a.size() && a.find('@', at + 1) == std::string::npos &&
           a.find(' ') == std::string::npos;
}

MailTls TlsOf(const std::string& socketType) {
    // Trimmed and uppercased, so "ssl" gives Implicit and "starttls" gives StartTls. Anything
    // else, empty included, gives None.
    const std::string s = UpperAscii(Trim(socketType));
    if (s == "SSL") return MailTls::Implicit;
    if (s == "STARTTLS") return MailTls::StartTls;
    return MailTls::None;
}

}  // namespace

std::string WebHostField(WebProtocol protocol, const std::string& host) {
    const std::string h = Trim(host);
    if (h.empty()) return {};
    switch (protocol) {
        case WebProtocol::Ftp:
            return h;
        case WebProtocol::FtpTls:
            return "ftp://" + h;
        case WebProtocol::Ftps:
            return "ftps://" + h;
        case WebProtocol::Sftp:
            break;
    }
    return "sftp://" + h;
}

const char* WebProtocolName(WebProtocol protocol) {
    switch (protocol) {
        case WebProtocol::Ftp:
            return "ftp";
        case WebProtocol::FtpTls:
            return "ftp-tls";
        case WebProtocol::Ftps:
            return "ftps";
        case WebProtocol::Sftp:
            break;
    }
    // Sftp leaves the switch and reaches this line.
    return "sftp";
}

std::optional<WebProtocol> ParseWebProtocol(const std::string& word) {
    for (WebProtocol p : {WebProtocol::Ftp, WebProtocol::FtpTls, WebProtocol::Ftps, WebProtocol::Sftp})
        if (LowerAscii(Trim(word)) == WebProtocolName(p)) return p;
    return std::nullopt;
}

std::vector<std::string> NewSiteProblems(const NewSite& s) {
    std::vector<std::string> out;
    const std::string address = Trim(s.address);
    if (Trim(s.name).empty()) out.emplace_back("Please give the site a name.");
    if (!LooksLikeAddress(address))
        out.emplace_back("The site's address must be a mail address, such as auctions@club.example.org.");
    if (Trim(s.pop3.host).empty())
        out.emplace_back("Please give the POP3 server, from which Gavlin fetches the visitors' mail.");
    if (Trim(s.smtp.host).empty()) out.emplace_back("Please give the SMTP server, through which Gavlin sends mail.");
    // A host holding a space, a colon or a slash is refused: "mail.example.org:995" must be given
    // as the host with the port apart.
    for (const auto& [what, e] : {std::pair{"POP3", &s.pop3}, {"SMTP", &s.smtp}})
        if (e->port < 0 || e->port > 65535 || Trim(e->host).find_first_of(" :/") != std::string::npos)
            out.push_back(std::string("The ") + what +
                          " server must be a host name alone, with its port (1 to 65535) given apart.");
    // The public address is checked by the setting's own table entry, the same rule that saving it
    // would apply.
    if (!NormalSettingValue(*FindSettingKey("site.public-address"), s.publicAddress))
        out.emplace_back(
            "The public address must be blank or a web address that starts with http:// or https:// (for example "
            "https://club.example.org/auction/).");
    const std::string fields[] = {s.name,      s.address,     s.pop3.host,    s.pop3User, s.pop3Password,
                                  s.smtp.host, s.smtpUser,    s.smtpPassword, s.webHost,  s.webDirectory,
                                  s.webUser,   s.webPassword, s.publicAddress};
    bool control = false;
    for (const std::string& f : fields) control = control || HasControlCharacter(f);
    for (const std::string& c : s.categories) control = control || HasControlCharacter(c);
    // One sentence is added however many values hold a control character.
    if (control) out.emplace_back("A value holds a control character (a line break or tab); each is one line.");
    return out;
}

bool SiteIsUnconfigured(const std::filesystem::path& dir) {
    const auto file = RecordPath<ConfigRecord>(dir);
    if (!FileExists(file)) return true;
    const std::string bytes = ReadWholeFile(file);
    // The site counts as unconfigured while config.dat matches the encoded default record byte for
    // byte; a missing file counts the same.
    return bytes == EncodeRecord(DefaultConfigRecord());
}

NewSiteResult SetUpNewSite(const std::filesystem::path& dir, const NewSite& site, EditLog* log) {
    NewSiteResult result;
    result.problems = NewSiteProblems(site);
    // When there is any problem, the function returns before writing anything.
    if (!result.ok()) return result;
    const std::string name = Trim(site.name);
    const std::string address = Trim(site.address);
    // The SMTP user name falls back to the POP3 one when blank after trimming. A password falls
    // back only when it is exactly empty, since passwords are never trimmed here.
    const std::string smtpUser = Trim(site.smtpUser).empty() ? site.pop3User : site.smtpUser;
    const std::string smtpPassword = site.smtpPassword.empty() ? site.pop3Password : site.smtpPassword;
    const std::string webHost = WebHostField(site.web, site.webHost);
    try {
        if (auto problem = WriteSettings(dir,
                                         {
                                             {"site.name", name},
                                             {"EmailUserName", name},
                                             {"EmailAddress", address},
                                             {"EmailPop3HostName", MailHostField(site.pop3, false)},
                                             {"EmailPop3UserName", Trim(site.pop3User)},
                                             {"EmailPop3Password", site.pop3Password},
                                             {"EmailSMTPHostName", MailHostField(site.smtp, true)},
                                             {"EmailSMTPUserName", Trim(smtpUser)},
                                             {"EmailSMTPPassword", smtpPassword},
                                             {"FTPHostName", webHost},
                                             {"FTPUploadDirectory", Trim(site.webDirectory)},
                                             {"FTPLogonName", Trim(site.webUser)},
                                             {"FTPLogonPassword", site.webPassword},
                                             {"site.public-address", Trim(site.publicAddress)},
                                         },
                                         result.keptInFull)) {
            result.problems.push_back(*problem);
            return result;
        }
    } catch (const FileError& e) {
        result.problems.emplace_back(e.what());
        return result;
    }
    // What a first start gives a new site, where an earlier start did not.
    if (auto problem = WriteThemeFilesForNewSite(dir)) result.problems.push_back(*problem);
    if (auto problem = WriteNoticeDefaultsForNewSite(dir)) result.problems.push_back(*problem);
    // The settings note is written once, before any category is added.
    if (log)
        log->note(EditNote{"init", false,
                           "Set up the site " + name + ": mail to " + address + " (POP3 " +
                               MailHostField(site.pop3, false) + ", SMTP " + MailHostField(site.smtp, true) +
                               "), pages to " + (webHost.empty() ? std::string("(no web space yet)") : webHost) + ".",
                           "init: site " + name + " set up"});
    for (const std::string& typed : site.categories) {
        const std::string category = Trim(typed);
        // Blank entries are skipped.
        if (category.empty()) continue;
        bool onFile = false;
        try {
            // The callback returns !onFile, so the scan can stop at the first name whose
            // CategoryKey matches. The file is scanned again for each category, so a name typed
            // twice can be added once and then found on file.
            ForEachRecordRaw(
                RecordPath<CategoryRecord>(dir), CategoryRecord::Length, [&](RecordNo, std::string_view b) {
                    onFile = CategoryKey(std::string(FieldText<&CategoryRecord::CatName>(b))) == CategoryKey(category);
                    return !onFile;
                });
        } catch (const FileError& e) {
            result.problems.emplace_back(e.what());
            return result;
        }
        if (onFile) {
            result.categoriesOnFile.push_back(category);
            continue;
        }
        // The category window's Add New with the name typed and the other boxes empty.
        const EditResult r = AddCategory(dir, CategoryRecord{category, "", "", ""}, log);
        // Only a file failure with an error stops the set-up. Other outcomes that are not done
        // neither stop it nor count.
        if (r.outcome == EditOutcome::FileFailed && r.error) {
            result.problems.emplace_back(r.error->what());
            return result;
        }
        if (r.done()) ++result.categoriesAdded;
    }
    return result;
}

std::optional<MailSettings> FindMailSettings(const std::string& address, std::vector<std::string>* problems,
                                             long timeoutMs) {
    // A preset from the table is used without any web lookup.
    if (auto preset = FindMailPreset(address)) return preset;
    // An address with no domain gives nullopt, and problems is left untouched.
    if (MailDomain(address).empty()) return std::nullopt;
    const AutoconfigLookup found = LookUpAutoconfig(Trim(address), timeoutMs);
    // Problems are handed back even when a document was found.
    if (problems) *problems = found.problems;
    if (!found.document) return std::nullopt;
    MailSettings s;
    // Without a display name, the provider is shown by the address's domain.
    s.provider = found.document->displayName.empty() ? MailDomain(address) : found.document->displayName;
    s.source = "the provider's published settings (" + found.url + ")";
    if (const auto& p = found.document->pop3) {
        s.pop3 = {p->hostname, p->port, TlsOf(p->socketType)};
        if (!p->username.empty()) s.userName = p->username;
    }
    if (const auto& m = found.document->smtp) s.smtp = {m->hostname, m->port, TlsOf(m->socketType)};
    // A document without POP3 still yields settings, with a note that the site cannot fetch mail
    // through it.
    if (!found.document->pop3)
        s.note = "The provider publishes no POP3 server, which Gavlin needs to fetch the visitors' mail.";
    return s;
}

}  // namespace gavlin
