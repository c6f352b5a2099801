/*
 * Turns an e-mail address into mail server settings: MailDomain takes the lower-case domain after
 * the last @, and FindMailPreset matches it against the blank-separated domain lists of a constant
 * provider table, copying the first matching row into a MailSettings. The other functions serve
 * the configuration's text form. MailUserName expands the address placeholders of a user-name
 * pattern. MailHostField writes an endpoint as a host field whose scheme carries the TLS mode and
 * whose port shows only when it differs from the one that scheme implies. MailTlsName and
 * ParseMailTls map TLS modes to and from words.
 */
#include "store/MailPresets.h"

#include <array>

#include "store/Text.h"

namespace gavlin {

namespace {

// One provider row, where an empty string means none in the host, page and note fields; an empty
// POP3 host with port 0 marks a provider without POP3, and FindMailPreset passes that on
// unchanged.
struct Preset {
    const char* provider;
    const char* domains;  // separated by blanks
    const char* pop3Host;
    int pop3Port;
    MailTls pop3Tls;
    const char* smtpHost;
    int smtpPort;
    MailTls smtpTls;
    MailLogon logon;
    const char* appPasswordPage;
    const char* note;
};

// Short aliases that keep each table row on few lines.
constexpr MailTls kSsl = MailTls::Implicit;
constexpr MailTls kStartTls = MailTls::StartTls;

// Taken from the providers' own help pages as they stood when this table was
// written. Providers move servers and change their log-on rules: check an
// entry against the provider's help before relying on it, and correct it here.
constexpr std::array kPresets = {
    Preset{"Gmail", "gmail.com googlemail.com", "pop.gmail.com", 995, kSsl, "smtp.gmail.com", 465, kSsl,
           MailLogon::AppPassword, "https://myaccount.google.com/apppasswords",
           "Turn on POP in Gmail's settings (Forwarding and POP/IMAP); an app password needs 2-Step Verification."},
    Preset{"Outlook.com", "outlook.com hotmail.com live.com msn.com", "outlook.office365.com", 995, kSsl,
           "smtp-mail.outlook.com", 587, kStartTls, MailLogon::OAuth2, "",
           "Outlook.com takes only OAuth2: choose OAuth2 in the configuration window (Passwords page) with a "
           "command that prints a fresh token."},
    Preset{"Yahoo Mail", "yahoo.com ymail.com", "pop.mail.yahoo.com", 995, kSsl, "smtp.mail.yahoo.com", 465, kSsl,
           MailLogon::AppPassword, "https://login.yahoo.com/account/security", ""},
    Preset{"iCloud Mail", "icloud.com me.com mac.com", "", 0, kSsl, "smtp.mail.me.com", 587, kStartTls,
           MailLogon::AppPassword, "https://account.apple.com/",
           "iCloud Mail offers no POP3, which Gavlin needs to fetch the visitors' mail: use another mailbox for the "
           "site."},
    Preset{"GMX", "gmx.net gmx.de gmx.at gmx.ch", "pop.gmx.net", 995, kSsl, "mail.gmx.net", 587, kStartTls,
           MailLogon::Password, "", "Turn on POP3 access in GMX's web mail settings first."},
    Preset{"WEB.DE", "web.de", "pop3.web.de", 995, kSsl, "smtp.web.de", 587, kStartTls, MailLogon::Password, "",
           "Turn on POP3 access in WEB.DE's web mail settings first."},
    Preset{"AOL Mail", "aol.com", "pop.aol.com", 995, kSsl, "smtp.aol.com", 465, kSsl, MailLogon::AppPassword,
           "https://login.aol.com/account/security", ""},
    Preset{"Fastmail", "fastmail.com fastmail.fm", "pop.fastmail.com", 995, kSsl, "smtp.fastmail.com", 465, kSsl,
           MailLogon::AppPassword, "https://app.fastmail.com/settings/security/integrations", ""},
    Preset{"Mail.ru", "mail.ru inbox.ru list.ru bk.ru", "pop.mail.ru", 995, kSsl, "smtp.mail.ru", 465, kSsl,
           MailLogon::AppPassword, "https://account.mail.ru/user/2-step-auth/passwords/", ""},
    Preset{"Yandex Mail", "yandex.ru yandex.com ya.ru", "pop.yandex.ru", 995, kSsl, "smtp.yandex.ru", 465, kSsl,
           MailLogon::AppPassword, "https://id.yandex.ru/security/app-passwords",
           "Allow mail programs to use POP3 in Yandex Mail's settings first."},
    Preset{"Zoho Mail", "zoho.com zohomail.com", "pop.zoho.com", 995, kSsl, "smtp.zoho.com", 465, kSsl,
           MailLogon::Password, "https://accounts.zoho.com/home#security/app_password",
           "Turn on POP access in Zoho Mail's settings; with two-factor sign-in, make an app password."},
    Preset{"Posteo", "posteo.de posteo.net", "posteo.de", 995, kSsl, "posteo.de", 587, kStartTls, MailLogon::Password,
           "", ""},
    Preset{"mailbox.org", "mailbox.org", "pop3.mailbox.org", 995, kSsl, "smtp.mailbox.org", 465, kSsl,
           MailLogon::Password, "", ""},
    Preset{"Telekom Mail", "t-online.de magenta.de", "securepop.t-online.de", 995, kSsl, "securesmtp.t-online.de", 465,
           kSsl, MailLogon::AppPassword, "https://email.t-online.de/",
           "Mail programs log on with the separate e-mail password set in Telekom Mail's settings."},
    Preset{"Orange", "orange.fr wanadoo.fr", "pop.orange.fr", 995, kSsl, "smtp.orange.fr", 465, kSsl,
           MailLogon::Password, "", ""},
    Preset{"Free", "free.fr", "pop.free.fr", 995, kSsl, "smtp.free.fr", 465, kSsl, MailLogon::Password, "", ""},
    Preset{"Libero Mail", "libero.it", "popmail.libero.it", 995, kSsl, "smtp.libero.it", 465, kSsl, MailLogon::Password,
           "", ""},
};

// Splits text at blanks, and runs of blanks or blanks at either end give no empty words, so "a  b
// " yields "a" and "b".
std::vector<std::string> Words(const char* text) {
    std::vector<std::string> words;
    std::string word;
    for (const char* p = text;; ++p) {
        if (*p == ' ' || *p == '\0') {
            if (!word.empty()) words.push_back(word);
            word.clear();
            if (*p == '\0') break;
        } else {
            word += *p;
        }
    }
    return words;
}

}  // namespace

// Uses the last @, so an @ inside a display name or quoted local part does not end the domain
// early.
std::string MailDomain(std::string_view address) {
    const std::string a = Trim(address);
    const auto at = a.rfind('@');
    if (at == std::string::npos) return {};
    std::string domain = LowerAscii(a.substr(at + 1));
    // "Name <name@example.org>" and a trailing dot name the same domain.
    while (!domain.empty() && (domain.back() == '>' || domain.back() == '.')) domain.pop_back();
    return domain;
}

// Scans rows in table order and returns the first row whose list holds the domain exactly, so a
// sub-domain such as "mail.example.org" does not match its parent. userName keeps its default, the
// whole address, for every preset.
std::optional<MailSettings> FindMailPreset(std::string_view address) {
    const std::string domain = MailDomain(address);
    if (domain.empty()) return std::nullopt;
    for (const Preset& p : kPresets) {
        for (const std::string& d : Words(p.domains)) {
            if (d != domain) continue;
            MailSettings s;
            s.provider = p.provider;
            s.pop3 = {p.pop3Host, p.pop3Port, p.pop3Tls};
            s.smtp = {p.smtpHost, p.smtpPort, p.smtpTls};
            s.logon = p.logon;
            s.appPasswordPage = p.appPasswordPage;
            s.note = p.note;
            s.source = "Gavlin's table of mail providers";
            return s;
        }
    }
    return std::nullopt;
}

// Domains come in table order, each row's in the order it lists them, and no duplicates are
// removed.
std::vector<std::string> MailPresetDomains() {
    std::vector<std::string> all;
    for (const Preset& p : kPresets)
        for (std::string& d : Words(p.domains)) all.push_back(std::move(d));
    return all;
}

std::string MailUserName(std::string_view pattern, std::string_view address) {
    const std::string a = Trim(address);
    const auto at = a.rfind('@');
    const std::string local = at == std::string::npos ? a : a.substr(0, at);
    const std::string domain = at == std::string::npos ? std::string() : a.substr(at + 1);
    std::string out(pattern);
    const std::pair<const char*, const std::string*> fills[] = {
        {"%EMAILADDRESS%", &a}, {"%EMAILLOCALPART%", &local}, {"%EMAILDOMAIN%", &domain}};
    for (const auto& [name, value] : fills) {
        const std::string key = name;
        // The search resumes after the inserted value, so a value that itself contains a
        // placeholder is not expanded again and the loop cannot run forever.
        for (std::size_t at2 = out.find(key); at2 != std::string::npos; at2 = out.find(key, at2 + value->size()))
            out.replace(at2, key.size(), *value);
    }
    return out;
}

std::string MailHostField(const MailEndpoint& e, bool smtp) {
    const std::string host = Trim(e.host);
    if (host.empty()) return {};
    // The port each form of the field implies (platform/MailClients).
    const int implied = e.tls == MailTls::None       ? (smtp ? 25 : 110)
                        : e.tls == MailTls::StartTls ? (smtp ? 587 : 110)
                                                     : (smtp ? 465 : 995);
    const std::string scheme = e.tls == MailTls::None       ? ""
                               : e.tls == MailTls::StartTls ? (smtp ? "smtp://" : "pop3://")
                                                            : (smtp ? "smtps://" : "pop3s://");
    const bool portShown = e.port > 0 && e.port != implied;
    return scheme + host + (portShown ? ":" + std::to_string(e.port) : "");
}

// Implicit falls through to the return after the switch, which also answers for any value outside
// the three enumerators.
const char* MailTlsName(MailTls tls) {
    switch (tls) {
        case MailTls::None:
            return "none";
        case MailTls::StartTls:
            return "starttls";
        case MailTls::Implicit:
            break;
    }
    return "ssl";
}

// Accepts trimmed words in any case, with several synonyms per mode, and each of the three names
// MailTlsName writes parses back to the mode it came from.
std::optional<MailTls> ParseMailTls(std::string_view word) {
    const std::string w = LowerAscii(Trim(word));
    if (w == "none" || w == "plain" || w == "no") return MailTls::None;
    if (w == "starttls") return MailTls::StartTls;
    if (w == "ssl" || w == "tls" || w == "implicit") return MailTls::Implicit;
    return std::nullopt;
}

}  // namespace gavlin
