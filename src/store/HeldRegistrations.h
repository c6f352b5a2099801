#pragma once
// Registrations that were not sent from the address they give: stored, but
// held until the owner of that address replies to the letter that asks them
// to. The user record has no room for this, so it is kept beside the records
// in held.txt, one registration a line:
//
//   held CONFIRM-QWERTYUIOP 2026-03-07 09:05:01 amy@x.org
//   confirmed - 2026-03-08 10:00:00 amy@x.org
//
// (its state, the code the letter carries, since when, the address as the
// form gave it). An address is looked up as the records compare it. Only the
// examination changes the file, in its journalled commit.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Clock.h"

namespace gavlin {

class Journal;

inline const char* const kHeldFileName = "held.txt";
// A held registration that nobody confirms is dropped after this many days.
inline constexpr int kHeldDays = 14;
inline const char* const kConfirmationCodeStart = "CONFIRM-";

enum class Confirmation { None, Held, Confirmed };

class HeldRegistrations {
public:
    // Throws FileError when held.txt cannot be read.
    static HeldRegistrations Load(const std::filesystem::path& dir);

    Confirmation state(std::string_view email) const;
    // Holds the registration of this address; returns the code its owner must send back.
    std::string hold(std::string_view email, const LocalTime& now);
    // The address of the held registration with this code, if its owner
    // (from, as the message's From: gives it) sent it; the registration is
    // then confirmed.
    std::optional<std::string> confirm(std::string_view code, std::string_view from, const LocalTime& now);
    // Drops the registrations held for more than kHeldDays; returns their addresses.
    std::vector<std::string> expire(const LocalTime& now);

    bool changed() const { return changed_; }
    std::string text() const;
    // Writes the new copy into the journal's staging folder; the commit renames it over held.txt.
    void stage(Journal& journal) const;

private:
    struct Entry {
        Confirmation state;
        std::string code, when, email;
    };
    std::vector<Entry> entries_;
    bool changed_ = false;
};

// The confirmation code in a text (a reply's subject), or empty.
std::string FindConfirmationCode(std::string_view text);

}  // namespace gavlin
