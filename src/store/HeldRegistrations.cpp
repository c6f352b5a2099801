/*
 * Keeps the held and confirmed registrations in memory: Load reads them from held.txt, and stage
 * writes them back through a journal. hold appends a held entry with a random code. confirm turns
 * a matching held entry into a confirmed one. expire drops held entries older than kHeldDays. Each
 * change sets changed_, which tells the caller whether to stage.
 */
#include "store/HeldRegistrations.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/FileError.h"
#include "platform/Random.h"
#include "store/Journal.h"
#include "store/RecordFile.h"
#include "store/Text.h"
#include "store/TimeStamps.h"

namespace gavlin {

namespace {

constexpr std::size_t kCodeLetters = 10;

// Splits at single blanks into at most count words, and the last word keeps the rest of the line.
// Example: count 3 on "a b c d" gives "a", "b", "c d".
std::vector<std::string_view> Words(std::string_view line, std::size_t count) {
    std::vector<std::string_view> words;
    while (words.size() + 1 < count) {
        const std::size_t blank = line.find(' ');
        if (blank == std::string_view::npos) break;
        words.push_back(line.substr(0, blank));
        line.remove_prefix(blank + 1);
    }
    words.push_back(line);
    return words;
}

}  // namespace

HeldRegistrations HeldRegistrations::Load(const std::filesystem::path& dir) {
    HeldRegistrations held;
    const auto file = dir / kHeldFileName;
    if (!FileExists(file)) return held;
    const std::string text = ReadWholeFile(file);
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos) end = text.size();
        const std::string_view line = std::string_view(text).substr(at, end - at);
        // Skips every run of line breaks at once, so CR LF pairs and blank lines never reach the
        // parser.
        at = text.find_first_not_of("\r\n", end);
        if (at == std::string::npos) at = text.size();
        // state code date time address
        const auto w = Words(line, 5);
        if (w.size() != 5 || (w[0] != "held" && w[0] != "confirmed")) continue;
        const std::string when = std::string(w[2]) + " " + std::string(w[3]);
        // A line with an unreadable stamp or no address is dropped, which lets expire dereference
        // StampSeconds for loaded entries.
        if (!StampSeconds(when) || Trim(w[4]).empty()) continue;
        held.entries_.push_back(
            {w[0] == "held" ? Confirmation::Held : Confirmation::Confirmed, std::string(w[1]), when, Trim(w[4])});
    }
    return held;
}

Confirmation HeldRegistrations::state(std::string_view email) const {
    const std::string key = EmailKey(email);
    // The last word on an address counts.
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
        if (EmailKey(it->email) == key) return it->state;
    return Confirmation::None;
}

std::string HeldRegistrations::hold(std::string_view email, const LocalTime& now) {
    std::string code = kConfirmationCodeStart;
    // The code has the form FindConfirmationCode looks for: the fixed start followed by
    // kCodeLetters upper-case letters.
    for (std::size_t i = 0; i < kCodeLetters; ++i) code += static_cast<char>('A' + RandomBelow(26));
    entries_.push_back({Confirmation::Held, code, TimeStamp(now), Trim(email)});
    changed_ = true;
    return code;
}

std::optional<std::string> HeldRegistrations::confirm(std::string_view code, std::string_view from,
                                                      const LocalTime& now) {
    for (Entry& e : entries_) {
        // Codes compare without letter case. Only held entries match, so once a code is replaced
        // by "-" it cannot confirm a second time.
        if (e.state != Confirmation::Held || UpperAscii(e.code) != UpperAscii(code)) continue;
        // The first held entry with the code decides. A reply from any other address returns
        // nothing and leaves the entry held.
        if (LowerAscii(e.email) != LowerAscii(TrimView(from))) return std::nullopt;
        e.state = Confirmation::Confirmed;
        e.code = "-";
        e.when = TimeStamp(now);
        changed_ = true;
        return e.email;
    }
    return std::nullopt;
}

std::vector<std::string> HeldRegistrations::expire(const LocalTime& now) {
    const std::int64_t before = StampSeconds(now) - std::int64_t{kHeldDays} * 86400;
    std::vector<std::string> dropped;
    std::erase_if(entries_, [&](const Entry& e) {
        // An entry stamped exactly kHeldDays days before now is dropped too, because only stamps
        // later than the cutoff stay.
        if (e.state != Confirmation::Held || *StampSeconds(e.when) > before) return false;
        dropped.push_back(e.email);
        return true;
    });
    if (!dropped.empty()) changed_ = true;
    return dropped;
}

std::string HeldRegistrations::text() const {
    std::string out;
    for (const Entry& e : entries_)
        out += std::string(e.state == Confirmation::Held ? "held" : "confirmed") + " " + e.code + " " + e.when + " " +
               e.email + "\r\n";
    return out;
}

void HeldRegistrations::stage(Journal& journal) const {
    const auto staged = journal.staging() / kHeldFileName;
    // On disk before the commit point, as the records are.
    WriteWholeFileSynced(staged, text());
    // The rename is only recorded here. The journal carries it out at commit.
    journal.finishByRename(staged, journal.dir() / kHeldFileName);
}

std::string FindConfirmationCode(std::string_view text) {
    const std::string upper = UpperAscii(text);
    const std::string start = kConfirmationCodeStart;
    // Every place where the start appears is tried, with case ignored. A match needs exactly
    // kCodeLetters letters after the start, so a longer run of letters is passed over and the
    // search goes on.
    for (std::size_t at = upper.find(start); at != std::string::npos; at = upper.find(start, at + 1)) {
        const std::size_t first = at + start.size();
        std::size_t n = 0;
        while (first + n < upper.size() && upper[first + n] >= 'A' && upper[first + n] <= 'Z') ++n;
        // The code comes back in upper case, however the reply wrote it.
        if (n == kCodeLetters) return upper.substr(at, start.size() + kCodeLetters);
    }
    return {};
}

}  // namespace gavlin
