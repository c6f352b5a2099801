#include "mail/AutomaticMail.h"

#include <string>

#include "store/Text.h"

namespace gavlin {

namespace {

bool IsFieldNameChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u > 32 && u < 127 && c != ':';
}

// The first word of a field value, in lower case: "Auto-Replied (vacation)"
// and "bulk; x" give "auto-replied" and "bulk".
std::string FirstWord(std::string_view value) {
    value = TrimView(value);
    while (!value.empty() && value.front() == '\t') value.remove_prefix(1);
    std::size_t end = 0;
    while (end < value.size() && std::string_view(" \t;(").find(value[end]) == std::string_view::npos) ++end;
    return LowerAscii(value.substr(0, end));
}

bool SaysAutomatic(const std::string& name, const std::string& value) {
    if (name == "auto-submitted") {
        const std::string word = FirstWord(value);
        return !word.empty() && word != "no";
    }
    if (name == "precedence") {
        const std::string word = FirstWord(value);
        return word == "bulk" || word == "junk" || word == "list";
    }
    if (name == "list-id") return true;
    if (name == "return-path") {
        std::string compact;
        for (char c : value)
            if (c != ' ' && c != '\t') compact += c;
        return compact == "<>";
    }
    return false;
}

// Calls fn(name in lower case, value unfolded) for each field of the header
// part until fn returns true; returns whether it did.
template <class Fn>
bool AnyHeaderField(std::string_view fileContent, Fn fn) {
    std::string name, value;
    bool inField = false;
    std::size_t at = 0;
    // A mailbox file's "From " separator line is no field.
    if (fileContent.rfind("From ", 0) == 0)
        at = fileContent.find('\n') == std::string_view::npos ? fileContent.size() : fileContent.find('\n') + 1;
    while (at < fileContent.size()) {
        // Lines end at CR LF, LF or CR; only the header part is read.
        std::size_t end = fileContent.find_first_of("\r\n", at);
        if (end == std::string_view::npos) end = fileContent.size();
        const std::string_view line = fileContent.substr(at, end - at);
        at = end;
        if (at < fileContent.size() && fileContent[at] == '\r') ++at;
        if (at < fileContent.size() && fileContent[at] == '\n') ++at;
        if (line.empty()) break;
        if (line.front() == ' ' || line.front() == '\t') {
            if (!inField) break;
            value += ' ';
            value.append(line);
            continue;
        }
        if (inField && fn(name, value)) return true;
        inField = false;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) return false;
        for (char c : line.substr(0, colon))
            if (!IsFieldNameChar(c)) return false;
        name = LowerAscii(line.substr(0, colon));
        value.assign(line.substr(colon + 1));
        inField = true;
    }
    return inField && fn(name, value);
}

std::string FirstField(std::string_view fileContent, const char* wanted) {
    std::string found;
    AnyHeaderField(fileContent, [&](const std::string& name, const std::string& value) {
        if (name != wanted) return false;
        found = Trim(value);
        return true;
    });
    return found;
}

}  // namespace

bool IsAutomaticMail(std::string_view fileContent) {
    return AnyHeaderField(fileContent, SaysAutomatic);
}

std::string SenderAddress(std::string_view fileContent) {
    const std::string from = FirstField(fileContent, "from");
    // "Amy <amy@x.org>" or "amy@x.org (Amy)" or "amy@x.org"
    const std::size_t open = from.rfind('<');
    if (open != std::string::npos) {
        const std::size_t close = from.find('>', open);
        if (close != std::string::npos) return Trim(from.substr(open + 1, close - open - 1));
    }
    const std::size_t at = from.find('@');
    if (at == std::string::npos) return {};
    std::size_t first = from.find_last_of(" \t\"(", at);
    first = first == std::string::npos ? 0 : first + 1;
    std::size_t last = from.find_first_of(" \t\")", at);
    return from.substr(first, last == std::string::npos ? std::string::npos : last - first);
}

std::string SubjectText(std::string_view fileContent) {
    return FirstField(fileContent, "subject");
}

}  // namespace gavlin
