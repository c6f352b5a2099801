#include "mail/AutomaticMail.h"

#include <string>
#include <vector>

#include "mail/MessageText.h"
#include "store/Text.h"

namespace gavlin {

namespace {

// The first word of a field value, in lower case: "Auto-Replied (vacation)"
// and "bulk; x" give "auto-replied" and "bulk".
std::string FirstWord(std::string_view value) {
    value = TrimView(value);
    while (!value.empty() && value.front() == '\t') value.remove_prefix(1);
    std::size_t end = 0;
    while (end < value.size() && std::string_view(" \t;(").find(value[end]) == std::string_view::npos) ++end;
    return LowerAscii(value.substr(0, end));
}

// The lines of the header part only: the body, which may be long, is not
// split. A line that is empty ends it.
std::vector<std::string_view> HeaderLines(std::string_view fileContent) {
    std::size_t at = 0;
    while (at < fileContent.size()) {
        const std::size_t end = fileContent.find_first_of("\r\n", at);
        if (end == std::string_view::npos) return SplitLines(fileContent);
        if (end == at) break;
        at = end + 1;
        if (fileContent[end] == '\r' && at < fileContent.size() && fileContent[at] == '\n') ++at;
    }
    return SplitLines(fileContent.substr(0, at));
}

}  // namespace

bool IsAutomaticMail(std::string_view fileContent) {
    const auto lines = HeaderLines(fileContent);
    if (auto v = HeaderField(lines, "Auto-Submitted")) {
        const std::string word = FirstWord(*v);
        if (!word.empty() && word != "no") return true;
    }
    if (auto v = HeaderField(lines, "Precedence")) {
        const std::string word = FirstWord(*v);
        if (word == "bulk" || word == "junk" || word == "list") return true;
    }
    if (HeaderField(lines, "List-Id")) return true;
    return HasEmptyReturnPath(lines);
}

std::string SenderAddress(std::string_view fileContent) {
    const std::string from = HeaderField(HeaderLines(fileContent), "From").value_or(std::string());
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
    return HeaderField(HeaderLines(fileContent), "Subject").value_or(std::string());
}

}  // namespace gavlin
