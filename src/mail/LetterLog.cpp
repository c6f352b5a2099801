/*
 * Reads letters.txt into a LetterLog that keeps only the letters of the last 24 hours and the
 * largest running number. It counts new letters per mailbox against the limit, then writes the
 * pruned copy into a journal's staging folder for the commit to rename.
 */
#include "mail/LetterLog.h"

#include "mail/MessageText.h"
#include "store/Journal.h"
#include "store/RecordFile.h"
#include "store/Text.h"
#include "store/TimeStamps.h"

namespace gavlin {

std::string MailboxKey(std::string_view address) {
    std::string key = LowerAscii(TrimView(address));
    const std::size_t at = key.rfind('@');
    const std::size_t plus = key.find('+');
    if (at != std::string::npos && plus != std::string::npos && plus < at) key.erase(plus, at - plus);
    return key;
}

LetterLog LetterLog::Load(const std::filesystem::path& dir, const LocalTime& now) {
    LetterLog log;
    log.now_ = TimeStamp(now);
    const std::int64_t since = StampSeconds(now) - 24 * 60 * 60;
    const auto file = dir / kLetterLogFileName;
    if (!FileExists(file)) return log;
    const std::string text = ReadWholeFile(file);
    for (std::string_view line : SplitLines(text)) {
        if (line.rfind("next ", 0) == 0) {
            const std::string n = Trim(line.substr(5));
            // Only digit strings shorter than 19 characters reach stoull, so it cannot overflow;
            // with several next lines the largest wins.
            if (!n.empty() && n.find_first_not_of("0123456789") == std::string::npos && n.size() < 19)
                log.next_ = std::max<std::uint64_t>(log.next_, std::stoull(n));
            continue;
        }
        // "YYYY-MM-DD HH:MM:SS mailbox"
        if (line.size() < 21 || line[19] != ' ') continue;
        const auto when = StampSeconds(line.substr(0, 19));
        // Entries at or before the cutoff are skipped, so they vanish from the rewritten file.
        if (!when || *when <= since) continue;
        Entry e{std::string(line.substr(0, 19)), MailboxKey(line.substr(20))};
        if (e.mailbox.empty()) continue;
        ++log.counts_[e.mailbox];
        log.entries_.push_back(std::move(e));
    }
    return log;
}

std::optional<std::uint64_t> LetterLog::take(const std::string& mailbox) {
    // A new mailbox gets a zero count here; a refused letter is neither counted nor logged.
    int& n = counts_[mailbox];
    if (n >= kLettersPerMailbox) return std::nullopt;
    ++n;
    entries_.push_back({now_, mailbox});
    // The caller gets the current number; the next letter gets the one after.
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
