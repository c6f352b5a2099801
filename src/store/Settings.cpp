/*
 * Reads, edits and writes gavlin.ini as a list of lines, each keeping its raw text beside its
 * section and any parsed key and value. Parse builds the list; get, value and keys read it; set
 * and erase edit it in place. text writes the raw lines back and save stores them, so comments,
 * blank lines and order survive on lines no edit touched. Every lookup compares both section and
 * key through SameKey.
 */
#include "store/Settings.h"

#include "store/RecordFile.h"
#include "store/Text.h"

namespace gavlin {

namespace {

const char* const kHeaderComment =
    "# Gavlin settings of this site: what config.dat cannot hold. Plain text,\n"
    "# \"key = value\" in [sections]; 'gavlin config show' lists every key.\n";

// Each byte below 32, and DEL, becomes a blank before trimming, so "a\tb\n" is stored as "a b".
std::string OneLine(std::string_view v) {
    std::string out(v);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
    return Trim(out);
}

}  // namespace

std::filesystem::path SettingsPath(const std::filesystem::path& dir) {
    return dir / kSettingsFileName;
}

Settings Settings::Load(const std::filesystem::path& dir) {
    const auto file = SettingsPath(dir);
    // A missing file gives a Settings with no lines; a later set seeds it with the header comment.
    if (!FileExists(file)) return Settings();
    return Parse(ReadWholeFile(file));
}

Settings Settings::Parse(std::string_view text) {
    Settings s;
    std::string section;
    std::size_t at = 0;
    while (at < text.size()) {
        // "\r\n", a lone "\r" and a lone "\n" each end one line. A last line without an ending is
        // still read, and empty text yields no lines.
        std::size_t end = text.find_first_of("\r\n", at);
        if (end == std::string_view::npos) end = text.size();
        Line line;
        line.raw = std::string(text.substr(at, end - at));
        at = end;
        if (at < text.size() && text[at] == '\r') ++at;
        if (at < text.size() && text[at] == '\n') ++at;
        const std::string_view t = TrimView(line.raw);
        // A bracketed line sets the section for every line after it, comments and blanks included,
        // until the next header; lines before the first header carry section "".
        if (!t.empty() && t.front() == '[' && t.back() == ']') {
            section = Trim(t.substr(1, t.size() - 2));
            line.header = true;
        } else if (!t.empty() && t.front() != '#' && t.front() != ';') {
            const auto eq = t.find('=');
            // A non-comment line without "=" keeps an empty key, so text() still writes it but
            // every lookup skips it.
            if (eq != std::string_view::npos) {
                line.key = Trim(t.substr(0, eq));
                line.value = Trim(t.substr(eq + 1));
            }
        }
        line.section = section;
        s.lines_.push_back(std::move(line));
    }
    return s;
}

std::optional<std::string> Settings::get(std::string_view section, std::string_view key) const {
    std::optional<std::string> found;
    // The last setting of a key wins, as in most INI readers.
    for (const Line& l : lines_)
        if (!l.key.empty() && SameKey(l.section, section) && SameKey(l.key, key)) found = l.value;
    return found;
}

std::string Settings::value(std::string_view section, std::string_view key, std::string_view fallback) const {
    auto v = get(section, key);
    return v && !v->empty() ? *v : std::string(fallback);
}

void Settings::set(std::string_view section, std::string_view key, std::string_view value) {
    const std::string v = OneLine(value);
    const std::string raw = std::string(key) + " = " + v;
    bool replaced = false;
    // The first matching line takes the new text and later duplicates are erased. After set the
    // key appears once, and get, which takes the last match, returns this value.
    for (auto it = lines_.begin(); it != lines_.end();) {
        if (!it->key.empty() && SameKey(it->section, section) && SameKey(it->key, key)) {
            if (replaced) {
                it = lines_.erase(it);
                continue;
            }
            it->raw = raw;
            it->value = v;
            replaced = true;
        }
        ++it;
    }
    if (replaced) return;
    // After the last line of the section, or a new section at the end.
    std::size_t insertAt = lines_.size();
    bool haveSection = false;
    // insertAt ends just after the last header or key line of the section, so comments or blanks
    // trailing that section stay below the new key.
    for (std::size_t i = 0; i < lines_.size(); ++i)
        if (SameKey(lines_[i].section, section) && (lines_[i].header || !lines_[i].key.empty())) {
            haveSection = true;
            insertAt = i + 1;
        }
    if (!haveSection) {
        // An empty list is first replaced by the parsed header comment, so a new file starts with
        // it; a blank separator line follows unless the last line is already blank.
        if (lines_.empty()) *this = Parse(kHeaderComment);
        if (!lines_.empty() && !TrimView(lines_.back().raw).empty()) lines_.push_back(Line{});
        lines_.push_back(Line{"[" + std::string(section) + "]", std::string(section), "", "", true});
        insertAt = lines_.size();
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt),
                  Line{raw, std::string(section), std::string(key), v, false});
}

void Settings::erase(std::string_view section, std::string_view key) {
    std::erase_if(lines_,
                  [&](const Line& l) { return !l.key.empty() && SameKey(l.section, section) && SameKey(l.key, key); });
}

std::vector<std::string> Settings::keys(std::string_view section) const {
    std::vector<std::string> out;
    for (const Line& l : lines_)
        if (!l.key.empty() && SameKey(l.section, section)) out.push_back(l.key);
    return out;
}

bool Settings::empty() const {
    for (const Line& l : lines_)
        if (!l.key.empty()) return false;
    return true;
}

std::string Settings::text() const {
    std::string out;
    for (const Line& l : lines_) {
        out += l.raw;
        out += '\n';
    }
    return out;
}

void Settings::save(const std::filesystem::path& dir) const {
    const auto file = SettingsPath(dir);
    // With no keys and no file, nothing is created. A missing file is first created empty with
    // kPrivateFileMode, then the text is replaced through the ".new" path.
    if (empty() && !FileExists(file)) return;
    if (!FileExists(file)) WriteWholeFile(file, std::string_view(), kPrivateFileMode);
    ReplaceFileAtomically(file, dir / (std::string(kSettingsFileName) + ".new"), text());
}

}  // namespace gavlin
