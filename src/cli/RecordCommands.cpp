// Listing and validating users and items without windows, for an operator who
// works over ssh or from a script. Validation sets the flag exactly as the
// validation windows do: the stored record with only Validated changed.
#include <ostream>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "platform/FileError.h"
#include "store/HeldRegistrations.h"
#include "store/RecordFile.h"
#include "store/Text.h"

namespace gavlin {

namespace {

bool Unvalidated(const CliContext& c) {
    for (const auto& o : c.options)
        if (o == "--unvalidated") return true;
    return false;
}

std::string Flag(const std::string& validated) {
    return IsValidated(validated) ? "validated" : "unvalidated";
}

// Keys compare trimmed and without regard to the case of ASCII letters, as
// file names and e-mail addresses do everywhere else in Gavlin.
std::string ConfirmationColumn(Confirmation state) {
    switch (state) {
        case Confirmation::Held:
            return "\theld";
        case Confirmation::Confirmed:
            return "\tconfirmed";
        case Confirmation::None:
            break;
    }
    return {};
}

bool SameKey(const std::string& field, const std::string& key) {
    return UpperAscii(Trim(field)) == UpperAscii(Trim(key));
}

template <class R, class Line>
int List(const CliContext& c, const char* what, Line line) {
    const auto file = RecordPath<R>(c.dir);
    if (!FileExists(file)) {
        c.info() << "No " << what << " on file\n";
        c.summarize(std::string(what) + ": none on file");
        return 0;
    }
    const bool onlyUnvalidated = Unvalidated(c);
    long shown = 0;
    ForEachRecord<R>(file, [&](RecordNo, const R& r) {
        if (onlyUnvalidated && IsValidated(r.Validated)) return true;
        c.out << line(r) << '\n';
        ++shown;
        return true;
    });
    c.out << std::flush;
    c.summarize(std::string(what) + ": " + std::to_string(shown) + (onlyUnvalidated ? " unvalidated" : " listed"));
    return 0;
}

}  // namespace

// One user a line, tab-separated: alias (the key), real name, e-mail, flag;
// a registration that asked its owner for confirmation has a fifth field,
// "held" (no reply yet) or "confirmed".
int CmdUsers(const CliContext& c) {
    try {
        const HeldRegistrations held = HeldRegistrations::Load(c.dir);
        return List<UserRecord>(c, "users", [&](const UserRecord& u) {
            std::string line =
                Trim(u.Alias) + '\t' + Trim(u.RealName) + '\t' + Trim(u.Email) + '\t' + Flag(u.Validated);
            if (!IsValidated(u.Validated) || held.state(u.Email) == Confirmation::Confirmed)
                line += ConfirmationColumn(held.state(u.Email));
            return line;
        });
    } catch (const FileError& e) {
        c.err << e.what() << '\n';
        return 1;
    }
}

// One item a line, tab-separated: page name (the key), flag, item name, end
// (year-month-day hour), top bid and top bidder.
int CmdItems(const CliContext& c) {
    try {
        return List<AuctionRecord>(c, "items", [](const AuctionRecord& a) {
            return Trim(a.FileName) + '\t' + Flag(a.Validated) + '\t' + Trim(a.ItemName) + '\t' + Trim(a.EndYear) +
                   '-' + Trim(a.EndMonth) + '-' + Trim(a.EndDay) + ' ' + Trim(a.EndHour) + ":00\t" + Trim(a.HighPrice) +
                   '\t' + Trim(a.HighBidder);
        });
    } catch (const FileError& e) {
        c.err << e.what() << '\n';
        return 1;
    }
}

namespace {

template <class R>
int Validate(const CliContext& c, const char* kind, const std::string& key,
             bool (*matches)(const R&, const std::string&), std::string (*name)(const R&)) {
    const auto file = RecordPath<R>(c.dir);
    std::vector<RecordNo> found;
    if (FileExists(file))
        ForEachRecord<R>(file, [&](RecordNo n, const R& r) {
            if (matches(r, key)) found.push_back(n);
            return true;
        });
    if (found.empty()) {
        c.err << "gavlin: no " << kind << " '" << key << "' on file.\n";
        return 1;
    }
    if (found.size() > 1) {
        c.err << "gavlin: '" << key << "' names " << found.size() << ' ' << kind
              << "s; nothing was validated. Give a key that names one (see 'gavlin " << kind << "s').\n";
        return 1;
    }
    R r = ReadRecord<R>(file, found.front());
    if (IsValidated(r.Validated)) {
        c.out << "The " << kind << ' ' << name(r) << " was already validated.\n";
        c.summarize(std::string("validate: ") + kind + " " + name(r) + " already validated");
        return 0;
    }
    r.Validated.assign(1, 'Y');
    WriteRecord(file, found.front(), r);
    c.out << "Validated the " << kind << ' ' << name(r) << ".\n";
    c.summarize(std::string("validate: ") + kind + " " + name(r) + " validated");
    return 0;
}

}  // namespace

// validate user KEY (alias or e-mail address) | validate item KEY (page name).
int CmdValidate(const CliContext& c) {
    if (c.options.size() != 2 || (c.options[0] != "user" && c.options[0] != "item")) {
        c.err << "gavlin: validate needs 'user KEY' or 'item KEY'. Try 'gavlin --help'.\n";
        return 2;
    }
    const std::string& key = c.options[1];
    if (Trim(key).empty()) {
        c.err << "gavlin: validate needs a key that is not blank. Try 'gavlin --help'.\n";
        return 2;
    }
    try {
        if (c.options[0] == "user")
            return Validate<UserRecord>(
                c, "user", key,
                [](const UserRecord& u, const std::string& k) { return SameKey(u.Alias, k) || SameKey(u.Email, k); },
                [](const UserRecord& u) { return Trim(u.Alias); });
        return Validate<AuctionRecord>(
            c, "item", key, [](const AuctionRecord& a, const std::string& k) { return SameKey(a.FileName, k); },
            [](const AuctionRecord& a) { return Trim(a.FileName); });
    } catch (const FileError& e) {
        c.err << e.what() << '\n';
        return 1;
    }
}

}  // namespace gavlin
