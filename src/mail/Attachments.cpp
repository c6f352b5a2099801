/*
 * Finds a message's attachments by walking its MIME tree. ParsePart splits a part into unfolded
 * header fields and a body. Collect reads the part's Content-Type: a multipart body is cut at its
 * boundary lines by SplitParts and each piece is walked in turn, and any other part is judged an
 * attachment or not and decoded by its Content-Transfer-Encoding. Parts are string_views into the
 * message text, so that text must outlive the walk; only the decoded bytes are copied.
 */
#include "mail/Attachments.h"

#include <optional>

#include "store/Text.h"

namespace gavlin {

namespace {

// A part's header fields, unfolded, and where its body starts.
struct Part {
    std::vector<std::pair<std::string, std::string>> fields;  // lower-case name, value
    std::string_view body;

    // Only the first field of a name counts; an absent field gives an empty string, which callers
    // treat as not given.
    std::string field(std::string_view name) const {
        for (const auto& [n, v] : fields)
            if (n == name) return v;
        return {};
    }
};

// The header ends at the first empty line, with or without CR; a text with no empty line is all
// header and gets an empty body. A line starting with a space or tab continues the previous field
// after one space, and a line with no colon is dropped.
Part ParsePart(std::string_view text) {
    Part p;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        std::string_view line = text.substr(at, (end == std::string_view::npos ? text.size() : end) - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) {
            at = next;
            break;
        }
        if ((line[0] == ' ' || line[0] == '\t') && !p.fields.empty()) {
            p.fields.back().second += " " + Trim(line);
        } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
            p.fields.emplace_back(LowerAscii(Trim(line.substr(0, colon))), Trim(line.substr(colon + 1)));
        }
        at = next;
    }
    p.body = text.substr(std::min(at, text.size()));
    return p;
}

// The value before the first ";", lower case.
std::string MainValue(const std::string& field) {
    // With no ';', find gives npos and the whole value is kept: "Image/JPEG; name=a" gives
    // "image/jpeg".
    return LowerAscii(Trim(std::string_view(field).substr(0, field.find(';'))));
}

// Declared ahead because PercentDecoded uses it; it gives -1 for a character that is not a hex
// digit.
int Hex(char c);

std::string PercentDecoded(std::string_view v) {
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        // A '%' is decoded only when two hex digits follow it ("%20" gives a space); otherwise it
        // is copied as it stands.
        if (v[i] == '%' && i + 2 < v.size() && Hex(v[i + 1]) >= 0 && Hex(v[i + 2]) >= 0) {
            out += static_cast<char>(Hex(v[i + 1]) * 16 + Hex(v[i + 2]));
            i += 2;
        } else {
            out += v[i];
        }
    }
    return out;
}

// A parameter of a header field (boundary, name, filename), unquoted; the
// RFC 2231 form "filename*=utf-8''photo.jpg" gives what follows its "''".
std::optional<std::string> Parameter(const std::string& field, std::string_view name) {
    // Parameters are looked for only after the first ';', so the main value is never taken for
    // one.
    std::size_t at = field.find(';');
    while (at != std::string::npos) {
        ++at;
        std::size_t eq = field.find('=', at);
        if (eq == std::string::npos) return std::nullopt;
        std::string key = LowerAscii(Trim(std::string_view(field).substr(at, eq - at)));
        std::size_t valueStart = eq + 1;
        while (valueStart < field.size() && field[valueStart] == ' ') ++valueStart;
        std::string value;
        std::size_t after;
        // A quoted value runs to the next unescaped quote, each backslash keeping the character
        // after it, so a ';' inside the quotes does not end it; the next parameter starts at the
        // first ';' after the closing quote.
        if (valueStart < field.size() && field[valueStart] == '"') {
            after = valueStart + 1;
            while (after < field.size() && field[after] != '"') {
                if (field[after] == '\\' && after + 1 < field.size()) ++after;
                value += field[after++];
            }
            after = field.find(';', after);
        } else {
            after = field.find(';', valueStart);
            value = Trim(std::string_view(field).substr(
                valueStart, after == std::string::npos ? std::string::npos : after - valueStart));
        }
        if (key == name) return value;
        // Example: filename*=utf-8''photo%20one.jpg gives "photo one.jpg", the charset and
        // language before "''" being dropped. Whichever form of the name comes first is returned.
        if (key == std::string(name) + "*") {
            const std::size_t quotes = value.find("''");
            return PercentDecoded(quotes == std::string::npos ? value : value.substr(quotes + 2));
        }
        at = after;
    }
    return std::nullopt;
}

// Takes 6 bits per letter, skips line ends and other characters, and stops at the first '='.
// Example "TWE=": T (19) and W (22) make 12 bits, giving byte 77 ('M') with 4 left over; E (4)
// brings 10, giving 97 ('a'); '=' stops with "Ma". Bits that do not fill a byte are dropped.
std::string Base64(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 3 / 4);
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        else if (c == '=')
            break;
        else
            continue;
        buffer = (buffer << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    return out;
}

int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// A '=' before a line end is a soft break and vanishes with its CR LF or LF; "=41" gives 'A'; any
// other '=' is kept as it is.
std::string QuotedPrintable(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '=') {
            out += text[i];
            continue;
        }
        if (i + 1 < text.size() && (text[i + 1] == '\r' || text[i + 1] == '\n')) {
            i += text[i + 1] == '\r' && i + 2 < text.size() && text[i + 2] == '\n' ? 2 : 1;
        } else if (i + 2 < text.size() && Hex(text[i + 1]) >= 0 && Hex(text[i + 2]) >= 0) {
            out += static_cast<char>(Hex(text[i + 1]) * 16 + Hex(text[i + 2]));
            i += 2;
        } else {
            out += '=';
        }
    }
    return out;
}

// The parts between the boundary lines of a multipart body.
std::vector<std::string_view> SplitParts(std::string_view body, const std::string& boundary) {
    std::vector<std::string_view> parts;
    const std::string dashes = "--" + boundary;
    std::size_t start = std::string_view::npos;
    std::size_t at = 0;
    while (at < body.size()) {
        std::size_t end = body.find('\n', at);
        const std::size_t next = end == std::string_view::npos ? body.size() : end + 1;
        std::string_view line = body.substr(at, (end == std::string_view::npos ? body.size() : end) - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
        if (line.size() >= dashes.size() && line.substr(0, dashes.size()) == dashes) {
            const std::string_view rest = line.substr(dashes.size());
            if (rest.empty() || rest == "--") {
                if (start != std::string_view::npos) {
                    // The line end before a boundary line belongs to the boundary.
                    std::size_t stop = at;
                    if (stop > start && body[stop - 1] == '\n') --stop;
                    if (stop > start && body[stop - 1] == '\r') --stop;
                    parts.push_back(body.substr(start, stop - start));
                }
                if (rest == "--") return parts;
                start = next;
            }
        }
        at = next;
    }
    // A message cut off before its closing boundary still has its parts.
    if (start != std::string_view::npos && start < body.size()) parts.push_back(body.substr(start));
    return parts;
}

// A multipart part nested more than 8 levels deep yields nothing. top marks the message itself,
// which is never an attachment, even when it is not multipart.
void Collect(std::string_view text, bool top, int depth, std::vector<Attachment>& out) {
    const Part p = ParsePart(text);
    const std::string typeField = p.field("content-type");
    // A part with no Content-Type is judged as text/plain, so an unlabelled part without a name
    // counts as message text.
    const std::string type = typeField.empty() ? "text/plain" : MainValue(typeField);
    if (type.rfind("multipart/", 0) == 0) {
        const auto boundary = Parameter(typeField, "boundary");
        if (!boundary || boundary->empty() || depth > 8) return;
        for (std::string_view part : SplitParts(p.body, *boundary)) Collect(part, false, depth + 1, out);
        return;
    }
    if (top) return;
    const std::string disposition = p.field("content-disposition");
    std::string name = Parameter(disposition, "filename").value_or(std::string());
    if (name.empty()) name = Parameter(typeField, "name").value_or(std::string());
    // A file name in either header makes a part an attachment even when it is marked inline; parts
    // that are neither text nor message are taken without one, such as an inline image with no
    // name.
    const bool attached = MainValue(disposition) == "attachment" || !name.empty();
    // The text of the message (plain or HTML) is no attachment.
    if (!attached && (type.rfind("text/", 0) == 0 || type.rfind("message/", 0) == 0)) return;
    Attachment a;
    a.type = typeField.empty() ? "application/octet-stream" : type;
    a.name = name;
    const std::string encoding = MainValue(p.field("content-transfer-encoding"));
    // Any other encoding, or none, keeps the body as it stands.
    a.bytes = encoding == "base64"             ? Base64(p.body)
              : encoding == "quoted-printable" ? QuotedPrintable(p.body)
                                               : std::string(p.body);
    out.push_back(std::move(a));
}

}  // namespace

std::vector<Attachment> MessageAttachments(std::string_view message) {
    std::vector<Attachment> out;
    Collect(message, true, 0, out);
    return out;
}

std::string AttachmentLabel(const Attachment& a) {
    std::string label;
    // Line breaks and tabs become spaces, so a name taken from a header cannot split a log line.
    for (char c : a.name.empty() ? a.type : a.name) label += c == '\r' || c == '\n' || c == '\t' ? ' ' : c;
    return label;
}

}  // namespace gavlin
