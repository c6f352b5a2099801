// Listing, validating and deleting users and items without windows, for an
// operator who works over ssh or from a script. The edits are the windows'
// own (store/RecordEdits.h): the same bytes, the same log lines.
#include <ostream>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "cli/EditLogs.h"
#include "cli/RecordLookup.h"
#include "platform/FileError.h"
#include "store/HeldRegistrations.h"
#include "store/PictureEdits.h"
#include "store/RecordEdits.h"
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

// The fifth field of `users`: a registration that asked its owner for confirmation.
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

// users delete KEY, items delete KEY: the record goes as the window's Delete
// removes it (an item's page with it).
template <class R>
int Delete(const CliContext& c, const char* kind, const char* kinds,
           bool (*names)(std::string_view, const std::string&), const char* noneLeft) {
    if (c.options.size() != 2 || Trim(c.options[1]).empty()) {
        c.err << "gavlin: " << kinds << " delete needs a KEY that is not blank. Try 'gavlin --help'.\n";
        return 2;
    }
    const auto found = FindOneRecord<R>(c, kind, kinds, c.options[1], names, "deleted");
    if (!found) return 1;
    ConsoleEditLog log(c);
    const EditResult r = DeleteRecord<R>(c.dir, *found, &log);
    if (!r.done()) return 1;
    // As the window says when the last one goes.
    if (r.countBefore == 1) c.info() << noneLeft << '\n' << std::flush;
    return r.afterwards ? 1 : 0;
}

bool Deleting(const CliContext& c) {
    return !c.options.empty() && c.options[0] == "delete";
}

// items picture KEY FILE: the photo goes through the auction window's own
// operation, and leaves the same lines in the log.
int AttachPictureCommand(const CliContext& c) {
    if (c.options.size() != 3 || Trim(c.options[1]).empty() || c.options[2].empty()) {
        c.err << "gavlin: items picture needs a KEY and a FILE. Try 'gavlin --help'.\n";
        return 2;
    }
    std::string photo;
    try {
        photo = ReadWholeFile(c.options[2]);
    } catch (const FileError& e) {
        c.err << e.what() << '\n';
        return 1;
    }
    const auto found = FindOneRecord<AuctionRecord>(c, "item", "items", c.options[1], NamesItem, "changed");
    if (!found) return 1;
    ConsoleEditLog log(c);
    const PictureResult r = AttachPicture(c.dir, *found, photo, c.options[2], &log);
    return r.edit.done() ? 0 : 1;
}

}  // namespace

// One user a line, tab-separated: alias (the key), real name, e-mail, flag;
// a registration that asked its owner for confirmation has a fifth field,
// "held" (no reply yet) or "confirmed".
int CmdUsers(const CliContext& c) {
    try {
        if (Deleting(c)) return Delete<UserRecord>(c, "user", "users", NamesUser, "There are Now No Users");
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
        if (Deleting(c)) return Delete<AuctionRecord>(c, "item", "items", NamesItem, "There are Now No Auction Items");
        if (!c.options.empty() && c.options[0] == "picture") return AttachPictureCommand(c);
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
int Validate(const CliContext& c, const char* kind, const char* kinds, const std::string& key,
             bool (*names)(std::string_view, const std::string&)) {
    const auto found = FindOneRecord<R>(c, kind, kinds, key, names, "validated");
    if (!found) return 1;
    ConsoleEditLog log(c);
    const EditResult r = ValidateRecord<R>(c.dir, *found, &log);
    return r.done() || r.outcome == EditOutcome::Unchanged ? 0 : 1;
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
        if (c.options[0] == "user") return Validate<UserRecord>(c, "user", "users", key, NamesUser);
        return Validate<AuctionRecord>(c, "item", "items", key, NamesItem);
    } catch (const FileError& e) {
        c.err << e.what() << '\n';
        return 1;
    }
}

}  // namespace gavlin
