#pragma once
// The record edits an operator makes by hand, in a window or on the command
// line: add, change, delete and validate categories, users and items. Both
// front ends call these and only present the result.
//
// A change, a deletion and a validation name the record the caller loaded:
// its number and its bytes then. A scheduled round or a command in a terminal
// may have changed the file since, so the edit goes to that record only while
// it is still exactly as loaded (found again by its bytes when other records
// moved); otherwise nothing is written and the result says whether the record
// was changed or is gone. The caller holds the site lock.
#include <filesystem>
#include <optional>
#include <string>

#include "platform/FileError.h"
#include "store/RecordFile.h"
#include "store/Records.h"

namespace gavlin {

// A record as a front end read it: where it stood and its bytes then.
struct LoadedRecord {
    RecordNo n = 0;
    std::string bytes;
};

enum class EditOutcome {
    Done,       // written (or removed)
    Unchanged,  // nothing needed doing: a validated record validated again
    Refused,    // the record breaks a rule of the edit (a category without a name)
    Changed,    // another run changed the record after it was loaded; nothing was written
    Gone,       // another run removed the record after it was loaded; nothing was written
    FileFailed  // a file could not be read or written; see error
};

struct EditResult {
    EditOutcome outcome = EditOutcome::Done;
    RecordNo at = 0;           // the record written, removed or found
    RecordNo countBefore = 0;  // the records of the file before the edit
    std::string bytes;         // the record as written, removed or found
    std::optional<FileError> error;
    // Done, but a file beside the record could not be deleted (an item's page).
    std::optional<FileError> afterwards;

    static EditResult Of(EditOutcome o) {
        EditResult r;
        r.outcome = o;
        return r;
    }
    bool done() const { return outcome == EditOutcome::Done; }
    // The record was changed or removed by another run.
    bool stale() const { return outcome == EditOutcome::Changed || outcome == EditOutcome::Gone; }
    // What the operator should do now, for a front end without a box of its own.
    std::string advice() const;
};

// What an edit leaves in the site's log, through whichever front end made it.
struct EditNote {
    const char* command;  // the command that makes the same edit: "categories", "users", "items", "validate"
    bool problem = false;
    std::string line;     // "Deleted the category Books."
    std::string summary;  // "categories: Books deleted"
};

class EditLog {
public:
    virtual ~EditLog() = default;
    virtual void note(const EditNote& note) = 0;
};

// What finds a record again after others moved: a category by its stored
// name, a user by alias and e-mail together (neither is unique alone), an item
// by its page file name, which no command changes.
template <class R>
std::string RecordKey(std::string_view bytes);
template <>
std::string RecordKey<CategoryRecord>(std::string_view bytes);
template <>
std::string RecordKey<UserRecord>(std::string_view bytes);
template <>
std::string RecordKey<AuctionRecord>(std::string_view bytes);

// Where the loaded record stands now, as a change would find it (Done with at
// and bytes), or why it cannot be written.
template <class R>
EditResult LocateRecord(const std::filesystem::path& dir, const LoadedRecord& loaded);

// Appends the record. A category needs a name and a user a real name
// (Refused otherwise, nothing written); an item gets a new page file name.
EditResult AddCategory(const std::filesystem::path& dir, const CategoryRecord& c, EditLog* log);
EditResult AddUser(const std::filesystem::path& dir, const UserRecord& u, EditLog* log);
EditResult AddItem(const std::filesystem::path& dir, AuctionRecord a, EditLog* log);

// Writes changed in place of the loaded record.
template <class R>
EditResult ChangeRecord(const std::filesystem::path& dir, const LoadedRecord& loaded, const R& changed, EditLog* log);

// Removes the loaded record (the only one takes the file with it); an item's
// page goes too, after the record, so a page left behind is the worst case.
template <class R>
EditResult DeleteRecord(const std::filesystem::path& dir, const LoadedRecord& loaded, EditLog* log);

// Sets the Validated flag of the loaded user or item to "Y"; nothing else in
// the record changes (Unchanged when it is validated already).
template <class R>
EditResult ValidateRecord(const std::filesystem::path& dir, const LoadedRecord& loaded, EditLog* log);

}  // namespace gavlin
