#pragma once
// The mail autoconfiguration document a provider may publish for its domain
// (config-v1.1.xml, as mail programs read it): for an address whose provider
// is not in Gavlin's own table, its POP3 and SMTP servers.
//
// Looked up at https://autoconfig.DOMAIN/mail/config-v1.1.xml?emailaddress=ADDRESS,
// then at https://DOMAIN/.well-known/autoconfig/mail/config-v1.1.xml, each
// with a short time-out, over HTTPS only (the answer names the servers the
// password goes to). Certificates are checked as the mail clients check them
// (GAVLIN_CA_FILE adds CAs). For tests, GAVLIN_AUTOCONFIG_BASE=https://HOST:PORT
// stands for both https://autoconfig.DOMAIN and https://DOMAIN.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gavlin {

struct AutoconfigServer {
    std::string hostname;
    int port = 0;
    std::string socketType;  // "SSL", "STARTTLS" or "plain", as the document says
    std::string username;    // with its placeholders (%EMAILADDRESS%, %EMAILLOCALPART%)
};

struct AutoconfigDocument {
    std::string displayName;  // the provider's name, when the document gives one
    std::optional<AutoconfigServer> pop3, smtp;
};

// Reads the first POP3 incoming server and the first SMTP outgoing server of
// a document. Throws std::runtime_error naming what is wrong when the text is
// not such a document.
AutoconfigDocument ParseAutoconfig(std::string_view xml);

struct AutoconfigLookup {
    std::optional<AutoconfigDocument> document;  // the first usable answer
    std::string url;                             // where it came from
    // Why each place gave nothing, one line a place ("https://...: 404 Not Found").
    std::vector<std::string> problems;
};

// Asks both places in turn, each for at most timeoutMs.
AutoconfigLookup LookUpAutoconfig(std::string_view address, long timeoutMs = 5000);

}  // namespace gavlin
