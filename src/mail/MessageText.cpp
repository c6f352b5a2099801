#include "mail/MessageText.h"

#include "store/Text.h"

namespace gavlin {

namespace {

constexpr std::string_view kPlainMarkers[] = {kRegisterMarker, kNewAuctionMarker, kNewBidMarker};
constexpr std::string_view kQuotedMarkers[] = {"GAVLIN=3DREGISTER", "GAVLIN=3DNEWAUCTION", "GAVLIN=3DNEWBID"};

bool HoldsAny(std::string_view line, const std::string_view (&markers)[3]) {
    for (std::string_view m : markers)
        if (line.find(m) != std::string_view::npos) return true;
    return false;
}

std::string_view TrimRightView(std::string_view s) {
    std::size_t e = s.find_last_not_of(' ');
    return e == std::string_view::npos ? std::string_view() : s.substr(0, e + 1);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && UpperAscii(a) == UpperAscii(b);
}

bool ContainsNoCase(std::string_view text, std::string_view part) {
    return UpperAscii(text).find(UpperAscii(part)) != std::string::npos;
}

// Header lines are folded with blanks or tabs.
std::string_view TrimBlanksAndTabs(std::string_view s) {
    const std::size_t first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// A line of a reply that quotes an earlier mail. A blank before the ">" is
// no quote: mail written as flowed text puts one before a ">" that starts a
// line of its own text.
bool IsQuotedLine(std::string_view line) {
    return !line.empty() && line[0] == '>';
}

// Where the sender's own lines end: at the header of an attached or forwarded
// message, or at the line with which a mail program starts a forwarded or
// quoted mail in the text itself.
std::size_t OwnLinesEnd(const std::vector<std::string_view>& lines) {
    static constexpr std::string_view kForwardLines[] = {"-------- Forwarded Message --------",
                                                         "---------- Forwarded message ---------",
                                                         "-----Original Message-----", "Begin forwarded message:"};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = TrimView(lines[i]);
        if (line.empty() || (line[0] != '-' && line[0] != 'B' && line[0] != 'C' && line[0] != 'c')) continue;
        if (line.size() > 13 && EqualNoCase(line.substr(0, 13), "Content-Type:") &&
            ContainsNoCase(line.substr(13), "message/rfc822"))
            return i;
        for (std::string_view f : kForwardLines)
            if (EqualNoCase(line, f)) return i;
    }
    return lines.size();
}

std::string WithoutBlanks(std::string_view s) {
    std::string bare;
    for (char c : s)
        if (c != ' ' && c != '\t') bare += c;
    return bare;
}

// A bounce or other delivery report: it answers mail, it is no visitor's form,
// and answering it could start a loop between two automatic senders.
bool IsDeliveryReport(const std::vector<std::string_view>& lines) {
    if (auto type = HeaderField(lines, "Content-Type"); type && ContainsNoCase(*type, "multipart/report")) return true;
    if (HasEmptyReturnPath(lines)) return true;
    for (std::string_view name : {"From", "Sender"}) {
        auto value = HeaderField(lines, name);
        if (!value) continue;
        const std::string upper = UpperAscii(WithoutBlanks(*value));
        if (upper == "MAILER-DAEMON" || upper.find("MAILER-DAEMON@") != std::string::npos ||
            upper.find("<MAILER-DAEMON>") != std::string::npos)
            return true;
    }
    return false;
}

}  // namespace

std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '\r' && c != '\n') continue;
        lines.push_back(text.substr(start, i - start));
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

namespace {

// Which lines are quoted: those that start with ">" and, in a
// quoted-printable message, those that a soft line break joins to a quoted
// line. A line that a soft line break joins to one of the sender's own is
// their own, whatever it starts with.
std::vector<bool> QuotedLines(const std::vector<std::string_view>& lines, bool quotedPrintable) {
    std::vector<bool> quoted(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const bool continues = quotedPrintable && i > 0 && !lines[i - 1].empty() && lines[i - 1].back() == '=';
        quoted[i] = continues ? quoted[i - 1] : IsQuotedLine(lines[i]);
    }
    return quoted;
}

struct MarkerLine {
    bool any = false;    // some line holds a marker
    bool found = false;  // a line of the sender's own does
    bool quotedPrintable = false;
    std::string_view notOwn;
};

MarkerLine FindOwnMarker(const std::vector<std::string_view>& lines, std::size_t own, const std::vector<bool>& quoted) {
    MarkerLine m;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        const bool qp = HoldsAny(line, kQuotedMarkers);
        if (!qp && !HoldsAny(line, kPlainMarkers)) continue;
        m.any = true;
        if (i >= own) {
            if (m.notOwn.empty()) m.notOwn = "its form is in a forwarded or attached message";
            break;
        }
        if (quoted[i]) {
            if (m.notOwn.empty()) m.notOwn = "its form is on a line quoted with \">\"";
            continue;
        }
        m.found = true;
        m.quotedPrintable = qp;
        m.notOwn = {};
        break;
    }
    return m;
}

}  // namespace

CollectedMessage CollectMessage(std::string_view fileContent) {
    CollectedMessage m;
    const auto lines = SplitLines(fileContent);
    const std::size_t own = OwnLinesEnd(lines);
    // Soft line breaks, which decide which lines are quoted, count only when
    // the first marker line of the sender's own is quoted-printable: look as
    // if they counted, and again without them when that line is plain.
    std::vector<bool> quoted = QuotedLines(lines, true);
    MarkerLine marker = FindOwnMarker(lines, own, quoted);
    if (marker.found && !marker.quotedPrintable) {
        std::vector<bool> plain = QuotedLines(lines, false);
        MarkerLine again = FindOwnMarker(lines, own, plain);
        if (!again.quotedPrintable) {
            marker = again;
            quoted = std::move(plain);
        }
    }
    if (marker.any && IsDeliveryReport(lines)) {
        m.notOwn = "it is a delivery report";
        return m;
    }
    m.notOwn = marker.notOwn;
    if (!marker.found) return m;
    m.recognised = true;
    m.quotedPrintable = marker.quotedPrintable;
    std::size_t total = 0;
    for (std::string_view line : lines) total += line.size();
    m.joined.reserve(total);
    for (std::size_t i = 0; i < own; ++i) {
        const std::string_view line = lines[i];
        if (quoted[i]) continue;
        std::string_view part = TrimView(line);
        if (m.quotedPrintable && !line.empty() && line.back() == '=') {
            part.remove_suffix(1);
            part = TrimRightView(part);
        }
        m.joined.append(part);
    }
    return m;
}

std::optional<std::string> HeaderField(const std::vector<std::string_view>& lines, std::string_view name) {
    for (std::size_t i = 0; i < lines.size() && !TrimView(lines[i]).empty(); ++i) {
        const std::string_view line = lines[i];
        if (line.size() <= name.size() || !EqualNoCase(line.substr(0, name.size()), name)) continue;
        const std::string_view rest = TrimBlanksAndTabs(line.substr(name.size()));
        if (rest.empty() || rest.front() != ':') continue;
        std::string value(TrimBlanksAndTabs(rest.substr(1)));
        // Folded lines go on with a blank or a tab.
        for (++i; i < lines.size() && !lines[i].empty() && (lines[i][0] == ' ' || lines[i][0] == '\t'); ++i)
            value += " " + std::string(TrimBlanksAndTabs(lines[i]));
        return value;
    }
    return std::nullopt;
}

bool HasEmptyReturnPath(const std::vector<std::string_view>& lines) {
    auto value = HeaderField(lines, "Return-Path");
    return value && WithoutBlanks(*value) == "<>";
}

namespace {

// The form decoding; put(out, c) writes a character that "%XX" gave.
template <class Put>
std::string Decode(std::string_view joined, bool quotedPrintable, Put put) {
    const std::string_view s = TrimRightView(joined);
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const char c = s[i];
        if (c == '%') {
            // The code is the hex number the next (up to) two characters begin with.
            std::size_t avail = std::min<std::size_t>(2, s.size() - i - 1);
            if (avail == 0) break;  // a "%" that ends the text is dropped
            int code = 0;
            for (std::size_t k = 0; k < avail; ++k) {
                int d = HexDigit(s[i + 1 + k]);
                if (d < 0) break;
                code = code * 16 + d;
            }
            char decoded = static_cast<char>(code);
            put(out, (decoded == '\r' || decoded == '\n') ? ' ' : decoded);
            i += 1 + avail;
        } else if (quotedPrintable && c == '=' && s.substr(i, 3) == "=3D") {
            out += '=';
            i += 3;
        } else {
            out += c == '+' ? ' ' : c;
            ++i;
        }
    }
    return out;
}

}  // namespace

std::string DecodeText(std::string_view joined, bool quotedPrintable) {
    return Decode(joined, quotedPrintable, [](std::string& out, char c) { out += c; });
}

std::string FormText(std::string_view joined, bool quotedPrintable) {
    return Decode(joined, quotedPrintable, [](std::string& out, char c) {
        if (c == '&')
            out += "%26";
        else if (c == '=')
            out += "%3D";
        else if (c == '%')
            out += "%25";
        else
            out += c;
    });
}

std::string DecodeFormValue(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const std::string_view escape = value.substr(i, 3);
        if (escape == "%26" || escape == "%3D" || escape == "%25") {
            out += escape == "%26" ? '&' : escape == "%3D" ? '=' : '%';
            i += 2;
        } else {
            out += value[i];
        }
    }
    return out;
}

std::optional<std::string> FormValue(std::string_view formText, std::string_view key) {
    auto v = KeyValue(formText, key);
    if (!v) return std::nullopt;
    return DecodeFormValue(*v);
}

std::optional<std::string_view> KeyValue(std::string_view text, std::string_view key) {
    const std::string_view t = TrimRightView(text);
    if (key.empty()) return std::nullopt;
    std::size_t at = t.find(key);
    // A later place of the key cannot have more text after it than the first.
    if (at == std::string_view::npos || at + key.size() >= t.size()) return std::nullopt;
    std::string_view rest = t.substr(at + key.size());
    return rest.substr(0, rest.find('&'));
}

bool IsPlainAmount(std::string_view amount) {
    const std::string_view a = TrimView(amount);
    bool digit = false, point = false;
    for (char c : a) {
        if (c >= '0' && c <= '9')
            digit = true;
        else if (c == '.' && !point)
            point = true;
        else
            return false;
    }
    return digit;
}

}  // namespace gavlin
