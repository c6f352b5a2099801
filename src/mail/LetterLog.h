#pragma once
// How many letters (receipts and outbid notices) each mailbox was sent in the
// last 24 hours, and the running number that orders their file names. Kept in
// letters.txt beside the records:
//
//   next 58
//   2026-03-07 09:05:01 amy@x.org
//
// one line a letter: when it was written and the mailbox it went to. An
// examination reads it once, counts its own letters in and stages the new
// copy in its journal: the count holds across rounds, and a batch that is
// undone counts nothing.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/Clock.h"

namespace gavlin {

class Journal;

inline const char* const kLetterLogFileName = "letters.txt";
// At most this many letters go to one mailbox in any 24 hours.
inline constexpr int kLettersPerMailbox = 20;

// The mailbox an address reaches, as the limit counts it: trimmed, in lower
// case, a "+tag" of the local part dropped ("Amy+shop@X.org" is "amy@x.org").
std::string MailboxKey(std::string_view address);

class LetterLog {
public:
    // The letters of the 24 hours before now. Throws FileError.
    static LetterLog Load(const std::filesystem::path& dir, const LocalTime& now);

    // Counts one more letter to the mailbox and gives its running number,
    // or nullopt when the mailbox has had its share already.
    std::optional<std::uint64_t> take(const std::string& mailbox);
    // Letters to the mailbox in the last 24 hours.
    int count(const std::string& mailbox) const;

    // Writes the new copy into the journal's staging folder; the commit
    // renames it over letters.txt.
    void stage(Journal& journal) const;
    std::string text() const;

private:
    struct Entry {
        std::string when, mailbox;
    };
    std::string now_;
    std::uint64_t next_ = 1;
    std::vector<Entry> entries_;
    std::unordered_map<std::string, int> counts_;
};

}  // namespace gavlin
