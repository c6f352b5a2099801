/*
 * Carries out an operator's hand edits on the category, user and item record files and leaves one
 * note per edit in an optional log. A change, deletion or validation first calls LocateRecord to
 * confirm that the loaded record still stands. Only when that gives Done does it write through the
 * raw record-file functions. Adds go through Append, which writes after the last whole record. A
 * FileError from these writes is caught, logged and returned as a FileFailed result rather than
 * thrown. LocateRecord itself returns its outcome without logging, so callers note it themselves.
 */
#include "store/RecordEdits.h"

#include "store/AppDir.h"
#include "store/NewItemPageName.h"
#include "store/Text.h"

namespace gavlin {

namespace {

namespace fs = std::filesystem;

// A field trimmed, else the other, else a mark that says there is no name:
// a log line never names a record with nothing.
std::string Either(std::string_view field, std::string_view other) {
    // Example: a user with a blank alias and email "a@b" is named "a@b". A category always passes
    // "" as other, so a blank name gives "(no name)".
    std::string name = Trim(field);
    if (name.empty()) name = Trim(other);
    return name.empty() ? "(no name)" : name;
}

// How the log and the command line name a record of each file.
template <class R>
struct Kind;
// word starts a record's name in log text ("category Books"). command becomes EditNote::command
// and the prefix of its summary.
template <>
struct Kind<CategoryRecord> {
    static constexpr const char* word = "category";
    static constexpr const char* command = "categories";
    static std::string name(std::string_view b) { return Either(FieldText<&CategoryRecord::CatName>(b), ""); }
};
template <>
struct Kind<UserRecord> {
    static constexpr const char* word = "user";
    static constexpr const char* command = "users";
    // Users that came by hand may lack an alias; the e-mail address then names them.
    static std::string name(std::string_view b) {
        return Either(FieldText<&UserRecord::Alias>(b), FieldText<&UserRecord::Email>(b));
    }
};
template <>
struct Kind<AuctionRecord> {
    static constexpr const char* word = "item";
    static constexpr const char* command = "items";
    static std::string name(std::string_view b) { return Trim(FieldText<&AuctionRecord::FileName>(b)); }
};

template <class R>
std::string Named(std::string_view bytes) {
    return std::string(Kind<R>::word) + " " + Kind<R>::name(bytes);
}

// A null log makes every edit silent. The summary is prefixed with the command, e.g. "categories:
// Books deleted".
void Note(EditLog* log, const char* command, bool problem, std::string line, std::string summary) {
    if (log) log->note(EditNote{command, problem, std::move(line), std::string(command) + ": " + std::move(summary)});
}

// The log's lines for an edit that wrote nothing: changed or removed
// meanwhile, or a file error. what: "changed", "deleted", "validated".
template <class R>
void NoteFailure(EditLog* log, const char* command, const EditResult& r, std::string_view bytes, const char* what) {
    const std::string named = Named<R>(bytes);
    // Failed always sets error, so r.error can be dereferenced here.
    if (r.outcome == EditOutcome::FileFailed) {
        Note(log, command, true, std::string(r.error->what()) + ". " + r.advice(),
             named + " not " + what + ", a file error");
        return;
    }
    // Every outcome other than FileFailed and Gone reads as "changed". The callers pass only
    // results that are not Done, and those come from LocateRecord or Failed.
    const char* how = r.outcome == EditOutcome::Gone ? "removed or renamed" : "changed";
    std::string line = "The " + named + " was " + how + " by another run of Gavlin after it was read, so it was not " +
                       what + ". " + r.advice();
    Note(log, command, true, std::move(line), named + " not " + what + ", " + how + " by another run");
}

// at, countBefore and bytes stay zero or empty, so a failed write also drops where the record was
// found.
EditResult Failed(const FileError& e) {
    EditResult r;
    r.outcome = EditOutcome::FileFailed;
    r.error = e;
    return r;
}

template <class R>
EditResult Append(const fs::path& dir, const R& record, EditLog* log) {
    const std::string bytes = EncodeRecord(record);
    EditResult r;
    try {
        // AppendRecordRaw returns the old whole-record count plus one. With 5 records, at is 6 and
        // countBefore 5; a partial tail is overwritten.
        r.at = AppendRecordRaw(RecordPath<R>(dir), R::Length, bytes);
        r.countBefore = r.at - 1;
        r.bytes = bytes;
    } catch (const FileError& e) {
        r = Failed(e);
        // The record is named from its encoded bytes, since nothing was written to read back.
        NoteFailure<R>(log, Kind<R>::command, r, bytes, "added");
        return r;
    }
    Note(log, Kind<R>::command, false, "Added the " + Named<R>(bytes) + ".", Named<R>(bytes) + " added");
    return r;
}

}  // namespace

// Done, Unchanged and Refused have no advice and give an empty string.
std::string EditResult::advice() const {
    switch (outcome) {
        case EditOutcome::Changed:
            return "Read the record again and make the change again if it is still needed.";
        case EditOutcome::Gone:
            return "List the records again to see the file as it is now.";
        case EditOutcome::FileFailed:
            return "Nothing was changed; make room on the disk or make the folder writable, then try again.";
        default:
            return {};
    }
}

// The key uses the raw field text, untrimmed, so it compares stored bytes exactly.
template <>
std::string RecordKey<CategoryRecord>(std::string_view bytes) {
    return std::string(FieldText<&CategoryRecord::CatName>(bytes));
}

template <>
std::string RecordKey<UserRecord>(std::string_view bytes) {
    // Alias and e-mail are joined without a separator to form one key.
    return std::string(FieldText<&UserRecord::Alias>(bytes)) + std::string(FieldText<&UserRecord::Email>(bytes));
}

template <>
std::string RecordKey<AuctionRecord>(std::string_view bytes) {
    return std::string(FieldText<&AuctionRecord::FileName>(bytes));
}

template <class R>
EditResult LocateRecord(const fs::path& dir, const LoadedRecord& loaded) {
    const fs::path file = RecordPath<R>(dir);
    EditResult r;
    try {
        r.countBefore = RecordCountRaw(file, R::Length);
        // The range test keeps ReadRecordRaw from throwing for a record number past the end. That
        // case would otherwise be reported as a file error instead of falling through to the scan.
        // A loaded.n of 0 always takes the scan.
        if (loaded.n >= 1 && loaded.n <= r.countBefore && ReadRecordRaw(file, R::Length, loaded.n) == loaded.bytes) {
            r.at = loaded.n;
        } else {
            // Records before it may have been removed: the same bytes elsewhere are still its record.
            const std::string key = RecordKey<R>(loaded.bytes);
            bool sameKey = false;
            // The scan takes the first record with identical bytes. If records 3 of 10 was
            // removed, the record loaded as 7 is found as 6. A missing file yields no records and
            // so Gone.
            ForEachRecordRaw(file, R::Length, [&](RecordNo n, std::string_view b) {
                if (b == loaded.bytes) {
                    r.at = n;
                    return false;
                }
                // Another record with the same key but different bytes means the loaded record was
                // edited, not removed. Only records before a match are checked, which matters only
                // when there is no match.
                sameKey = sameKey || RecordKey<R>(b) == key;
                return true;
            });
            if (r.at == 0) {
                r.outcome = sameKey ? EditOutcome::Changed : EditOutcome::Gone;
                return r;
            }
        }
    } catch (const FileError& e) {
        return Failed(e);
    }
    // The bytes found are the loaded ones, so a following write or delete acts on exactly what the
    // front end showed.
    r.bytes = loaded.bytes;
    return r;
}

EditResult AddCategory(const fs::path& dir, const CategoryRecord& c, EditLog* log) {
    // The test is on the raw field, so a name of spaces passes. A refusal writes nothing and
    // leaves no log note.
    if (c.CatName.empty()) return EditResult::Of(EditOutcome::Refused);
    return Append(dir, c, log);
}

EditResult AddUser(const fs::path& dir, const UserRecord& u, EditLog* log) {
    if (u.RealName.empty()) return EditResult::Of(EditOutcome::Refused);
    return Append(dir, u, log);
}

EditResult AddItem(const fs::path& dir, AuctionRecord a, EditLog* log) {
    try {
        // Any page name the caller set is replaced. On failure the note names the item by the
        // caller's record as given.
        a.FileName = NewItemPageName(dir);
    } catch (const FileError& e) {
        EditResult r = Failed(e);
        NoteFailure<AuctionRecord>(log, Kind<AuctionRecord>::command, r, EncodeRecord(a), "added");
        return r;
    }
    return Append(dir, a, log);
}

template <class R>
EditResult ChangeRecord(const fs::path& dir, const LoadedRecord& loaded, const R& changed, EditLog* log) {
    EditResult r = LocateRecord<R>(dir, loaded);
    if (r.done()) {
        try {
            const std::string bytes = EncodeRecord(changed);
            // The record is overwritten in place at the number LocateRecord found. Its position
            // and the file's count stay the same.
            WriteRecordRaw(RecordPath<R>(dir), R::Length, r.at, bytes);
            r.bytes = bytes;
        } catch (const FileError& e) {
            r = Failed(e);
        }
    }
    if (!r.done()) {
        NoteFailure<R>(log, Kind<R>::command, r, loaded.bytes, "changed");
        return r;
    }
    // Names are compared before and after. Renaming category Books to Novels logs "Changed the
    // category Books (now Novels)."
    const std::string before = Kind<R>::name(loaded.bytes), after = Kind<R>::name(r.bytes);
    const std::string renamed = before == after ? "" : " (now " + after + ")";
    Note(log, Kind<R>::command, false, "Changed the " + Named<R>(loaded.bytes) + renamed + ".",
         Named<R>(loaded.bytes) + " changed" + renamed);
    return r;
}

template <class R>
EditResult DeleteRecord(const fs::path& dir, const LoadedRecord& loaded, EditLog* log) {
    EditResult r = LocateRecord<R>(dir, loaded);
    if (r.done()) {
        try {
            // Removing the only record deletes the whole file.
            RemoveRecordRaw(RecordPath<R>(dir), R::Length, r.at);
        } catch (const FileError& e) {
            r = Failed(e);
        }
    }
    if (!r.done()) {
        NoteFailure<R>(log, Kind<R>::command, r, loaded.bytes, "deleted");
        return r;
    }
    // The page goes only after the record is gone, and a failure there does not undo it. The
    // outcome stays Done, afterwards holds the error and the note is marked as a problem.
    if constexpr (std::is_same_v<R, AuctionRecord>) {
        try {
            DeleteItemPage(dir, FieldText<&AuctionRecord::FileName>(r.bytes));
        } catch (const FileError& e) {
            r.afterwards = e;
        }
    }
    std::string line = "Deleted the " + Named<R>(r.bytes) + ".";
    if (r.afterwards) line += " Its page stays: " + std::string(r.afterwards->what()) + ".";
    Note(log, Kind<R>::command, r.afterwards.has_value(), std::move(line), Named<R>(r.bytes) + " deleted");
    return r;
}

template <class R>
EditResult ValidateRecord(const fs::path& dir, const LoadedRecord& loaded, EditLog* log) {
    EditResult r = LocateRecord<R>(dir, loaded);
    R record;
    if (r.done()) {
        // DecodeRecord runs outside the try, so only the write below is turned into FileFailed.
        record = DecodeRecord<R>(r.bytes);
        if (IsValidated(record.Validated)) {
            // An already validated record is left unwritten and gets its own note under
            // "validate", not under the record's command.
            r.outcome = EditOutcome::Unchanged;
            Note(log, "validate", false, "The " + Named<R>(r.bytes) + " was already validated.",
                 Named<R>(r.bytes) + " already validated");
            return r;
        }
        try {
            record.Validated.assign(1, 'Y');  // assign(): g++ 12 warns wrongly on = "Y" here
            // r.bytes is replaced before the write. If the write fails, r is replaced by Failed,
            // and the note names the record from the loaded bytes.
            r.bytes = EncodeRecord(record);
            WriteRecordRaw(RecordPath<R>(dir), R::Length, r.at, r.bytes);
        } catch (const FileError& e) {
            r = Failed(e);
        }
    }
    if (!r.done()) {
        NoteFailure<R>(log, "validate", r, loaded.bytes, "validated");
        return r;
    }
    Note(log, "validate", false, "Validated the " + Named<R>(r.bytes) + ".", Named<R>(r.bytes) + " validated");
    return r;
}

// These templates are defined here, so only the types listed below can be linked. ValidateRecord
// has no category form. A new record type needs a Kind, a RecordKey and lines here.
template EditResult LocateRecord<CategoryRecord>(const fs::path&, const LoadedRecord&);
template EditResult LocateRecord<UserRecord>(const fs::path&, const LoadedRecord&);
template EditResult LocateRecord<AuctionRecord>(const fs::path&, const LoadedRecord&);
template EditResult ChangeRecord<CategoryRecord>(const fs::path&, const LoadedRecord&, const CategoryRecord&, EditLog*);
template EditResult ChangeRecord<UserRecord>(const fs::path&, const LoadedRecord&, const UserRecord&, EditLog*);
template EditResult ChangeRecord<AuctionRecord>(const fs::path&, const LoadedRecord&, const AuctionRecord&, EditLog*);
template EditResult DeleteRecord<CategoryRecord>(const fs::path&, const LoadedRecord&, EditLog*);
template EditResult DeleteRecord<UserRecord>(const fs::path&, const LoadedRecord&, EditLog*);
template EditResult DeleteRecord<AuctionRecord>(const fs::path&, const LoadedRecord&, EditLog*);
template EditResult ValidateRecord<UserRecord>(const fs::path&, const LoadedRecord&, EditLog*);
template EditResult ValidateRecord<AuctionRecord>(const fs::path&, const LoadedRecord&, EditLog*);

}  // namespace gavlin
