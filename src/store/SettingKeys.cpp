/*
 * Holds the fixed table of known gavlin.ini keys, plus the lookups and value checks built on it.
 * FindSettingKey matches a "section.key" name against the table. AllowedValues turns a key's rule
 * into readable text for error lines. NormalSettingValue checks a candidate value and returns the
 * form it is stored in. The table is a namespace-scope constant, so the pointers and the span
 * these functions hand out stay valid for the whole run.
 */
#include "store/SettingKeys.h"

#include <array>

#include "store/Text.h"

namespace gavlin {

namespace {

// KnownSettingKeys returns this array as it stands, so every listing shows the keys in this order.
constexpr std::array kKeys = {
    SettingKey{"pop3", "password-from", SettingKind::Choice, "record|keyring|command",
               "where the POP3 password comes from: config.dat, the desktop keyring or a command"},
    SettingKey{"pop3", "password-command", SettingKind::Text, "",
               "the command whose first output line is the POP3 password (or token)"},
    SettingKey{"pop3", "logon", SettingKind::Choice, "password|oauth2",
               "how Gavlin logs on to the POP3 server: a password or an OAuth2 token"},
    SettingKey{"smtp", "password-from", SettingKind::Choice, "record|keyring|command",
               "where the SMTP password comes from: config.dat, the desktop keyring or a command"},
    SettingKey{"smtp", "password-command", SettingKind::Text, "",
               "the command whose first output line is the SMTP password (or token)"},
    SettingKey{"smtp", "logon", SettingKind::Choice, "password|oauth2",
               "how Gavlin logs on to the SMTP server: a password or an OAuth2 token"},
    SettingKey{"ftp", "password-from", SettingKind::Choice, "record|keyring|command",
               "where the FTP password comes from: config.dat, the desktop keyring or a command"},
    SettingKey{"ftp", "password-command", SettingKind::Text, "",
               "the command whose first output line is the FTP password"},
    // FTP has no token logon: the configuration window offers none and drops any other value when it saves.
    SettingKey{"ftp", "logon", SettingKind::Choice, "password", "how Gavlin logs on to the FTP server"},
    SettingKey{"notices", "receipts", SettingKind::Choice, "off|on",
               "mail a visitor a receipt for each form Gavlin received from them"},
    SettingKey{"notices", "outbid", SettingKind::Choice, "off|on", "tell a bidder by mail when someone outbids them"},
    SettingKey{"members", "confirm-address", SettingKind::Choice, "off|on",
               "hold a registration sent from another address than the one it gives until its owner replies"},
    SettingKey{"upload", "changed-only", SettingKind::Choice, "off|on",
               "whether the FTP window opens with \"Only changed files\" ticked (it remembers the last choice)"},
    SettingKey{"site", "public-address", SettingKind::Address, "",
               "the address of the site's pages on the web (http:// or https://), for links in notices"},
    SettingKey{"site", "name", SettingKind::Text, "",
               "the site's name, in every page's title and heading (modern look)"},
};

}  // namespace

std::span<const SettingKey> KnownSettingKeys() {
    return kKeys;
}

std::string SettingName(const SettingKey& key) {
    return std::string(key.section) + '.' + key.key;
}

// The given name is trimmed and lowered, then compared with names built by SettingName, which are
// all lower case in this table; so " POP3.Logon " finds pop3.logon.
const SettingKey* FindSettingKey(std::string_view name) {
    for (const SettingKey& k : kKeys)
        if (LowerAscii(TrimView(name)) == SettingName(k)) return &k;
    return nullptr;
}

std::string AllowedValues(const SettingKey& key) {
    switch (key.kind) {
        case SettingKind::Text:
            return "one line of text";
        case SettingKind::Address:
            return "blank, or an address that starts with http:// or https://";
        case SettingKind::Choice:
            break;
    }
    const std::string words = key.allowed;
    std::string out;
    // Splits allowed on "|" and joins the words with ", ", putting " or " before the last word:
    // "record|keyring|command" becomes "record, keyring or command", and "password" stays as it
    // is.
    std::size_t at = 0;
    while (true) {
        const std::size_t bar = words.find('|', at);
        const std::string word = words.substr(at, bar == std::string::npos ? std::string::npos : bar - at);
        // The last word is the one with no bar after it, so only that word is preceded by " or ";
        // the first word gets no separator because out is still empty.
        if (!out.empty()) out += bar == std::string::npos ? " or " : ", ";
        out += word;
        if (bar == std::string::npos) break;
        at = bar + 1;
    }
    return out;
}

std::optional<std::string> NormalSettingValue(const SettingKey& key, std::string_view value) {
    const std::string v = Trim(value);
    switch (key.kind) {
        case SettingKind::Text:
            return v;
        case SettingKind::Address: {
            // A blank value passes through as empty, which the caller reads as removing the key.
            if (v.empty()) return v;
            const std::string lower = LowerAscii(v);
            const std::size_t scheme = lower.rfind("http://", 0) == 0 ? 7 : lower.rfind("https://", 0) == 0 ? 8 : 0;
            // A host after the scheme, and no blank inside: a link in a notice must be one word.
            if (scheme == 0 || v.size() == scheme || v[scheme] == '/' || v.find(' ') != std::string::npos)
                return std::nullopt;
            // An address without a trailing slash gets one appended; one that already ends in "/"
            // is returned unchanged.
            return v.back() == '/' ? v : v + '/';
        }
        case SettingKind::Choice:
            break;
    }
    std::string lower = LowerAscii(v);
    // Bars on both ends let one whole-word search find the first and the last word alike:
    // "|off|on|" contains "|on|" but not "|o|".
    const std::string words = std::string("|") + key.allowed + "|";
    // A switch reads yes, true and 1 as on (as the readers of the file always
    // have), so it takes them too and stores the word the file documents.
    if (words == "|off|on|") {
        if (lower == "yes" || lower == "true" || lower == "1") lower = "on";
        if (lower == "no" || lower == "false" || lower == "0") lower = "off";
    }
    // A Choice never takes an empty value, so blank cannot remove such a key. For ftp.logon, whose
    // only word is "password", that is the only value accepted.
    if (lower.empty() || words.find("|" + lower + "|") == std::string::npos) return std::nullopt;
    return lower;
}

}  // namespace gavlin
