/*
 * Finds a mail provider's POP3 and SMTP servers from the autoconfiguration document it publishes.
 * LookUpAutoconfig checks the address's domain, builds two HTTPS addresses and calls Fetch on each
 * in turn; Fetch runs libcurl with Collect gathering the body under a size cap. Each body goes to
 * ParseAutoconfig, which builds an Element tree with XmlReader and takes the first usable POP3 and
 * SMTP entries through ServerOf. Every failure on the way becomes one line in the lookup's
 * problems, and the first document naming at least one server ends the search.
 */
#include "platform/MailAutoconfig.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace gavlin {

namespace {

// Just enough XML for the document: elements, attributes, text, the five
// entities and character references; comments, processing instructions, a
// doctype and CDATA are passed over. Anything not well formed is refused.
struct Element {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string text;
    // Children keep document order; child() and attribute() return the first match, so a later
    // duplicate is never seen.
    std::vector<Element> children;

    // An absent attribute and an empty one both give an empty string; callers cannot tell them
    // apart.
    std::string attribute(std::string_view n) const {
        for (const auto& [k, v] : attributes)
            if (k == n) return v;
        return {};
    }
    const Element* child(std::string_view n) const {
        for (const Element& c : children)
            if (c.name == n) return &c;
        return nullptr;
    }
    std::string childText(std::string_view n) const {
        const Element* c = child(n);
        return c ? c->text : std::string();
    }
};

// A recursive-descent reader over a string_view it does not own, so the text must outlive it. at_
// is the single cursor every step advances, and every error throws std::runtime_error through fail
// with that cursor's position.
class XmlReader {
public:
    explicit XmlReader(std::string_view text) : s_(text) {}

    Element document() {
        skipMisc();
        if (!starts("<")) fail("no element found");
        Element root = element();
        skipMisc();
        // Anything but blanks, comments, processing instructions or a doctype after the root
        // element is refused.
        if (at_ < s_.size()) fail("text after the end of the document");
        return root;
    }

private:
    [[noreturn]] void fail(const std::string& why) const {
        throw std::runtime_error("not a well-formed XML document (" + why + " at character " + std::to_string(at_) +
                                 ")");
    }
    // substr clamps at the end of the text, so a prefix longer than what is left simply compares
    // unequal.
    bool starts(std::string_view p) const { return s_.substr(at_, p.size()) == p; }
    void skipBlanks() {
        while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\r' || s_[at_] == '\n')) ++at_;
    }
    void skipPast(std::string_view end) {
        const auto e = s_.find(end, at_);
        // The message quotes up to four characters of the opening, such as "<!--", to show what
        // was left open.
        if (e == std::string_view::npos) fail("unclosed " + std::string(s_.substr(at_, 4)));
        at_ = e + end.size();
    }
    // Blanks, comments, processing instructions and a doctype between elements.
    void skipMisc() {
        while (true) {
            skipBlanks();
            if (starts("<?"))
                skipPast("?>");
            else if (starts("<!--"))
                skipPast("-->");
            else if (starts("<!DOCTYPE"))
                skipPast(">");
            else
                return;
        }
    }
    std::string name() {
        const std::size_t begin = at_;
        while (at_ < s_.size()) {
            const char c = s_[at_];
            // Only these characters end a name; nothing else is checked, so "a:b" or "1x" reads as
            // one name.
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '>' || c == '/' || c == '=' || c == '<') break;
            ++at_;
        }
        if (at_ == begin) fail("a name is missing");
        return std::string(s_.substr(begin, at_ - begin));
    }
    // Copies plain characters and replaces each "&...;" run. Example: "&#x41;" is hex, digits
    // "41", code 65, giving "A".
    std::string decode(std::string_view raw) {
        std::string out;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] != '&') {
                out += raw[i];
                continue;
            }
            const auto semi = raw.find(';', i);
            if (semi == std::string_view::npos) fail("an unfinished entity");
            const std::string_view entity = raw.substr(i + 1, semi - i - 1);
            if (entity == "amp")
                out += '&';
            else if (entity == "lt")
                out += '<';
            else if (entity == "gt")
                out += '>';
            else if (entity == "quot")
                out += '"';
            else if (entity == "apos")
                out += '\'';
            else if (entity.size() > 1 && entity[0] == '#') {
                // entity.size() > 1 guarantees entity[1] exists; "&#x;" leaves digits empty and
                // fails below.
                const bool hex = entity[1] == 'x';
                const std::string digits(entity.substr(hex ? 2 : 1));
                char* end = nullptr;
                const long code = std::strtol(digits.c_str(), &end, hex ? 16 : 10);
                // The digits must be fully consumed and the code must lie between 1 and 0x10FFFF,
                // the Unicode range.
                if (digits.empty() || *end != '\0' || code <= 0 || code > 0x10FFFF) fail("a bad character reference");
                // Host names and ports are ASCII; anything else is kept as UTF-8.
                if (code < 0x80) {
                    out += static_cast<char>(code);
                } else if (code < 0x800) {
                    // Two-byte UTF-8. Example: 0xE9 gives 0xC0|3 = 0xC3 and 0x80|0x29 = 0xA9.
                    out += static_cast<char>(0xC0 | (code >> 6));
                    out += static_cast<char>(0x80 | (code & 0x3F));
                } else if (code < 0x10000) {
                    out += static_cast<char>(0xE0 | (code >> 12));
                    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                    out += static_cast<char>(0x80 | (code & 0x3F));
                } else {
                    // Four-byte form, for codes from 0x10000 through 0x10FFFF.
                    out += static_cast<char>(0xF0 | (code >> 18));
                    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
                    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                    out += static_cast<char>(0x80 | (code & 0x3F));
                }
            } else {
                fail("an unknown entity &" + std::string(entity) + ";");
            }
            // Setting i to the ';' lets the loop's ++i continue just past the entity.
            i = semi;
        }
        return out;
    }
    // Called with at_ on '<'. It reads attributes until '>' or "/>", then reads content until the
    // matching end tag, calling itself for each child.
    Element element() {
        ++at_;  // '<'
        Element e;
        e.name = name();
        while (true) {
            skipBlanks();
            if (at_ >= s_.size()) fail("the document ends inside <" + e.name + ">");
            // A self-closed element returns with no text and no children.
            if (starts("/>")) {
                at_ += 2;
                return e;
            }
            if (s_[at_] == '>') {
                ++at_;
                break;
            }
            std::string key = name();
            skipBlanks();
            if (!starts("=")) fail("an attribute without a value");
            ++at_;
            skipBlanks();
            if (at_ >= s_.size() || (s_[at_] != '"' && s_[at_] != '\'')) fail("an attribute value without quotes");
            const char quote = s_[at_++];
            // The value runs to the next matching quote, so the other quote character may appear
            // inside it.
            const auto end = s_.find(quote, at_);
            if (end == std::string_view::npos) fail("an unclosed attribute value");
            e.attributes.emplace_back(std::move(key), decode(s_.substr(at_, end - at_)));
            at_ = end + 1;
        }
        while (true) {
            if (at_ >= s_.size()) fail("<" + e.name + "> is never closed");
            if (starts("</")) {
                at_ += 2;
                // The end tag must name this element, which is what checks the nesting.
                if (name() != e.name) fail("</...> does not close <" + e.name + ">");
                skipBlanks();
                if (!starts(">")) fail("an unfinished end tag");
                ++at_;
                // Text around child elements is layout only.
                const auto first = e.text.find_first_not_of(" \t\r\n");
                // Only the outer whitespace of the text gathered from every piece is trimmed.
                // Example: "\n  pop3 \n" becomes "pop3"; inner spaces stay.
                e.text = first == std::string::npos
                             ? std::string()
                             : e.text.substr(first, e.text.find_last_not_of(" \t\r\n") - first + 1);
                return e;
            }
            if (starts("<!--")) {
                skipPast("-->");
            } else if (starts("<![CDATA[")) {
                // 9 is the length of "<![CDATA["; CDATA text is appended raw, without entity
                // decoding.
                at_ += 9;
                const auto end = s_.find("]]>", at_);
                if (end == std::string_view::npos) fail("an unclosed CDATA section");
                e.text += s_.substr(at_, end - at_);
                at_ = end + 3;
            } else if (starts("<?")) {
                skipPast("?>");
            } else if (starts("<")) {
                e.children.push_back(element());
            } else {
                // Character data runs to the next '<' or to the end of the text, where the check
                // at the top of the loop then fails.
                const auto next = s_.find('<', at_);
                const std::size_t end = next == std::string_view::npos ? s_.size() : next;
                e.text += decode(s_.substr(at_, end - at_));
                at_ = end;
            }
        }
    }

    std::string_view s_;
    std::size_t at_ = 0;
};

// Scans the provider's children in order for the given element name whose type attribute matches.
// An entry lacking a hostname, or whose port is not a whole number from 1 to 65535, is skipped
// rather than refused. Example: port "993x" leaves *end on 'x' and skips it.
std::optional<AutoconfigServer> ServerOf(const Element& provider, std::string_view element, std::string_view type) {
    for (const Element& s : provider.children) {
        if (s.name != element || s.attribute("type") != type) continue;
        AutoconfigServer server;
        server.hostname = s.childText("hostname");
        const std::string port = s.childText("port");
        char* end = nullptr;
        const long value = std::strtol(port.c_str(), &end, 10);
        if (server.hostname.empty() || port.empty() || *end != '\0' || value < 1 || value > 65535) continue;
        server.port = static_cast<int>(value);
        server.socketType = s.childText("socketType");
        server.username = s.childText("username");
        return server;
    }
    return std::nullopt;
}

// A libcurl write callback. Returning fewer bytes than were offered makes libcurl end the transfer
// with an error, so a body over 1 MiB (1 << 20) becomes a failed fetch.
size_t Collect(char* data, size_t size, size_t n, void* p) {
    auto* s = static_cast<std::string*>(p);
    // A configuration document is a few kilobytes; anything large is not one.
    if (s->size() + size * n > (1u << 20)) return 0;
    s->append(data, size * n);
    return size * n;
}

// Percent-encodes each byte except the unreserved characters, in upper-case hex. Example: '@'
// (0x40) becomes "%40".
std::string Escaped(std::string_view text) {
    std::string out;
    static const char* const hex = "0123456789ABCDEF";
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// The document at url, or why there is none.
std::optional<std::string> Fetch(const std::string& url, long timeoutMs, std::string& problem) {
    // The unique_ptr runs curl_easy_cleanup on every return path, the early failures included.
    std::unique_ptr<CURL, void (*)(CURL*)> h(curl_easy_init(), curl_easy_cleanup);
    if (!h) {
        problem = url + ": the web library could not start";
        return std::nullopt;
    }
    std::string body;
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(h.get(), CURLOPT_URL, url.c_str());
    // HTTPS is the only protocol allowed, both for the request and for up to three redirects.
    curl_easy_setopt(h.get(), CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h.get(), CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h.get(), CURLOPT_MAXREDIRS, 3L);
    curl_easy_setopt(h.get(), CURLOPT_TIMEOUT_MS, timeoutMs);
    // The same figure bounds both the connection and the whole transfer.
    curl_easy_setopt(h.get(), CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    curl_easy_setopt(h.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(h.get(), CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(h.get(), CURLOPT_USERAGENT, "Gavlin");
    // When the variable is set and non-empty, its path is passed as CURLOPT_CAINFO.
    if (const char* ca = std::getenv("GAVLIN_CA_FILE"); ca && *ca) curl_easy_setopt(h.get(), CURLOPT_CAINFO, ca);
    const CURLcode rc = curl_easy_perform(h.get());
    if (rc != CURLE_OK) {
        // Milliseconds are rounded up to whole seconds: 5000 gives "5 seconds", 1500 gives "2
        // seconds", 1 gives "1 second".
        if (rc == CURLE_OPERATION_TIMEDOUT)
            problem = url + ": no answer for " + std::to_string((timeoutMs + 999) / 1000) +
                      ((timeoutMs + 999) / 1000 == 1 ? " second" : " seconds");
        else
            problem = url + ": " + (*error ? std::string(error) : std::string(curl_easy_strerror(rc)));
        return std::nullopt;
    }
    long status = 0;
    curl_easy_getinfo(h.get(), CURLINFO_RESPONSE_CODE, &status);
    // Any status but 200, including other 2xx answers, counts as no document.
    if (status != 200) {
        problem = url + ": the server answered " + std::to_string(status);
        return std::nullopt;
    }
    return body;
}

}  // namespace

// Reader errors propagate as they are. The root must be clientConfig, and only its first
// emailProvider is read.
AutoconfigDocument ParseAutoconfig(std::string_view xml) {
    const Element root = XmlReader(xml).document();
    if (root.name != "clientConfig")
        throw std::runtime_error("not a mail configuration document (<" + root.name + ">)");
    const Element* provider = root.child("emailProvider");
    if (!provider) throw std::runtime_error("the document names no mail provider (<emailProvider>)");
    AutoconfigDocument d;
    d.displayName = provider->childText("displayName");
    d.pop3 = ServerOf(*provider, "incomingServer", "pop3");
    d.smtp = ServerOf(*provider, "outgoingServer", "smtp");
    return d;
}

AutoconfigLookup LookUpAutoconfig(std::string_view address, long timeoutMs) {
    AutoconfigLookup result;
    const std::string a(address);
    // The last '@' marks the domain, so "a@b@c" looks up "c"; "a@" has nothing after it and is
    // refused.
    const auto at = a.rfind('@');
    if (at == std::string::npos || at + 1 >= a.size()) {
        result.problems.push_back("the address " + a + " has no domain to look up");
        return result;
    }
    std::string domain;
    // Lower-cases ASCII letters only; the check below then refuses every other byte.
    for (char c : a.substr(at + 1)) domain += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    // A domain is letters, digits, dots and hyphens: nothing else goes into the address of a request.
    for (char c : domain)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-')) {
            result.problems.push_back("the domain " + domain + " is not one that can be looked up");
            return result;
        }
    const char* base = std::getenv("GAVLIN_AUTOCONFIG_BASE");
    // When the base is set, it replaces both hosts, and the two requests differ only in their
    // paths.
    const std::string first = base && *base ? std::string(base) : "https://autoconfig." + domain;
    const std::string second = base && *base ? std::string(base) : "https://" + domain;
    // Only the first request carries the full address, escaped as a query value.
    const std::string urls[] = {first + "/mail/config-v1.1.xml?emailaddress=" + Escaped(a),
                                second + "/.well-known/autoconfig/mail/config-v1.1.xml"};
    // The places are tried in order. A success returns at once, so problems may still hold the
    // first place's failure.
    for (const std::string& url : urls) {
        std::string problem;
        const auto body = Fetch(url, timeoutMs, problem);
        if (!body) {
            result.problems.push_back(problem);
            continue;
        }
        try {
            AutoconfigDocument d = ParseAutoconfig(*body);
            // A document that parses but names neither server counts as a failure, and the next
            // place is tried.
            if (!d.pop3 && !d.smtp) {
                result.problems.push_back(url + ": the document names no POP3 or SMTP server");
                continue;
            }
            result.document = std::move(d);
            result.url = url;
            return result;
        } catch (const std::exception& e) {
            result.problems.push_back(url + ": " + e.what());
        }
    }
    // Reached only when neither place gave a usable document: document and url stay empty, and
    // problems holds exactly one line for each place.
    return result;
}

}  // namespace gavlin
