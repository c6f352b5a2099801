#pragma once
// The mail settings of the common providers, so that a new operator types an
// address and gets the POP3 and SMTP servers filled in. A provider that is
// not in the table may publish its settings itself (platform/MailAutoconfig).
// Whatever a preset fills in stays editable.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gavlin {

enum class MailTls { None, StartTls, Implicit };

// How an account logs on: its ordinary password, a password made for mail
// programs on the provider's web page, or only an OAuth2 token.
enum class MailLogon { Password, AppPassword, OAuth2 };

struct MailEndpoint {
    std::string host;  // empty: the provider has no such server
    int port = 0;
    MailTls tls = MailTls::Implicit;
};

struct MailSettings {
    std::string provider;  // "Gmail"; for a looked-up document, its display name or the domain
    MailEndpoint pop3, smtp;
    // The account's user name: "%EMAILADDRESS%" (the whole address),
    // "%EMAILLOCALPART%" (before the @) or a fixed name.
    std::string userName = "%EMAILADDRESS%";
    MailLogon logon = MailLogon::Password;
    std::string appPasswordPage;  // where the user makes an app password, if there is such a page
    std::string note;             // what else the user must know, one sentence; may be empty
    std::string source;           // where the values came from, for the user
};

// The table's entry for the address's domain (any case), or nullopt.
std::optional<MailSettings> FindMailPreset(std::string_view address);

// The domain of an address, in lower case ("" when it has none).
std::string MailDomain(std::string_view address);

// userName with the address's placeholders filled in.
std::string MailUserName(std::string_view pattern, std::string_view address);

// The host field of the configuration that means this endpoint: a name alone
// for clear text on the usual port, pop3s:// or smtps:// for TLS from the
// first byte, pop3:// or smtp:// for STARTTLS, with ":port" where the port
// is not the one the field's form implies.
std::string MailHostField(const MailEndpoint& endpoint, bool smtp);

// Every domain of the table, for the help and the tests.
std::vector<std::string> MailPresetDomains();

const char* MailTlsName(MailTls tls);  // "none", "starttls", "ssl"
std::optional<MailTls> ParseMailTls(std::string_view word);

}  // namespace gavlin
