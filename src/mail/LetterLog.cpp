#include "mail/LetterLog.h"

#include <cstdio>

#include "mail/MessageText.h"
#include "store/Journal.h"
#include "store/RecordFile.h"
#include "store/Text.h"

namespace gavlin {

namespace {

// Days since 1970-01-01 of a date of the Gregorian calendar.
std::int64_t DaysFromCivil(int y, int m, int d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - static_cast<int>(era * 400);
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

std::int64_t Seconds(const LocalTime& t) {
    return DaysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

std::string Stamp(const LocalTime& t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
    return buf;
}

std::optional<std::int64_t> StampSeconds(std::string_view stamp) {
    LocalTime t;
    char tail = 0;
    if (std::sscanf(std::string(stamp).c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &t.year, &t.month, &t.day, &t.hour,
                    &t.minute, &t.second, &tail) != 6 ||
        t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31)
        return std::nullopt;
    return Seconds(t);
}

}  // namespace

std::string MailboxKey(std::string_view address) {
    std::string key = LowerAscii(TrimView(address));
    const std::size_t at = key.rfind('@');
    const std::size_t plus = key.find('+');
    if (at != std::string::npos && plus != std::string::npos && plus < at) key.erase(plus, at - plus);
    return key;
}

LetterLog LetterLog::Load(const std::filesystem::path& dir, const LocalTime& now) {
    LetterLog log;
    log.now_ = Stamp(now);
    const std::int64_t since = Seconds(now) - 24 * 60 * 60;
    const auto file = dir / kLetterLogFileName;
    if (!FileExists(file)) return log;
    const std::string text = ReadWholeFile(file);
    for (std::string_view line : SplitLines(text)) {
        if (line.rfind("next ", 0) == 0) {
            const std::string n = Trim(line.substr(5));
            if (!n.empty() && n.find_first_not_of("0123456789") == std::string::npos && n.size() < 19)
                log.next_ = std::max<std::uint64_t>(log.next_, std::stoull(n));
            continue;
        }
        // "YYYY-MM-DD HH:MM:SS mailbox"
        if (line.size() < 21 || line[19] != ' ') continue;
        const auto when = StampSeconds(line.substr(0, 19));
        if (!when || *when <= since) continue;
        Entry e{std::string(line.substr(0, 19)), MailboxKey(line.substr(20))};
        if (e.mailbox.empty()) continue;
        ++log.counts_[e.mailbox];
        log.entries_.push_back(std::move(e));
    }
    return log;
}

std::optional<std::uint64_t> LetterLog::take(const std::string& mailbox) {
    int& n = counts_[mailbox];
    if (n >= kLettersPerMailbox) return std::nullopt;
    ++n;
    entries_.push_back({now_, mailbox});
    return next_++;
}

int LetterLog::count(const std::string& mailbox) const {
    auto it = counts_.find(mailbox);
    return it == counts_.end() ? 0 : it->second;
}

std::string LetterLog::text() const {
    std::string out = "next " + std::to_string(next_) + "\r\n";
    for (const Entry& e : entries_) out += e.when + " " + e.mailbox + "\r\n";
    return out;
}

void LetterLog::stage(Journal& journal) const {
    const auto staged = journal.staging() / kLetterLogFileName;
    WriteWholeFile(staged, text());
    journal.finishByRename(staged, journal.dir() / kLetterLogFileName);
}

}  // namespace gavlin
