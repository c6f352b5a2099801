#pragma once
// The list of an administration window and the record the operator loaded
// from it: the window's side of the record edits (store/RecordEdits.h), which
// write a record only while it is still as it was loaded. Here:
//   - an edit refused because another run (a scheduled `gavlin round`, a
//     command in a terminal) changed or removed the record shows a box and
//     reads the list again, keeping the selection on the record with the same
//     key;
//   - selecting an entry whose record has moved or gone reads the list again;
//   - the list is read again when the file changes on disk. The boxes then
//     follow the record unless the operator has typed into them: typed text is
//     never thrown away by a reload (a later write is checked as above).
#include <sys/stat.h>

#include <QFileSystemWatcher>
#include <QListWidget>
#include <QObject>
#include <QSignalBlocker>
#include <QString>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "admin/FormSupport.h"
#include "platform/Latin1.h"
#include "platform/QtMessenger.h"
#include "store/RecordEdits.h"
#include "store/RecordFile.h"

namespace gavlin::admin {

inline const char* const kChangedByAnotherRunTitle = "Record Changed";
inline const char* const kChangedByAnotherRun =
    "This record was changed or removed by another run of Gavlin after you selected it, so nothing was "
    "written.\n\nThe list has been read again and the boxes show the record as it is stored now (they are "
    "empty when it is gone). Make your change again if it is still needed.";

// After that box, when the operator had typed into the boxes: what they typed
// is offered back rather than lost with the reload.
inline const char* const kPutTypedBack =
    "You had typed changes to this record. Put them back into the boxes?\n\nYes: the boxes you changed hold your "
    "values again, the others show the record as it is stored now, and Save Edit writes them.\nNo: the boxes keep "
    "the stored record.";
inline const char* const kPutTypedBackGone =
    "The record you were editing was removed by another run of Gavlin. Put what you typed back into the "
    "boxes?\n\nYes: the boxes hold your values again, and Add New stores them as a new record.\nNo: the boxes "
    "stay empty.";

// Added to a window's "select first" box when the entry the operator had
// selected went because another run removed its record.
inline std::string RemovedMeanwhile(const std::string& entry, bool filtered) {
    return "\n\nThe entry you had selected, \"" + entry + "\", " +
           (filtered ? "is no longer listed: another run of Gavlin validated or removed it."
                     : "was removed by another run of Gavlin.");
}

template <class R>
class RecordList {
public:
    struct Hooks {
        std::function<QString(std::string_view)> entry;     // list text of a raw record
        std::function<bool(std::string_view)> listed = {};  // none: every record is listed
        std::function<void(const R&)> show;                 // fills the boxes
        std::function<void()> clear;                        // empties the boxes
        // The record the boxes would give now (encoded); none when the boxes are read-only.
        std::function<std::string(const R& loaded)> typed = {};
    };

    // log, when given, keeps every edit in the site's log.
    RecordList(QWidget* window, QListWidget* list, std::filesystem::path file, Hooks hooks, EditLog* log = nullptr)
        : window_(window), list_(list), file_(std::move(file)), hooks_(std::move(hooks)), log_(log) {
        // The directory too: a record file replaced by a rename drops a watch on the file itself.
        watcher_.addPath(QString::fromStdString(file_.parent_path().string()));
        watchFile();
        settle_.setSingleShot(true);
        settle_.setInterval(150);  // a run writes in bursts; read once it has settled
        QObject::connect(&watcher_, &QFileSystemWatcher::fileChanged, window, [this] { settle_.start(); });
        QObject::connect(&watcher_, &QFileSystemWatcher::directoryChanged, window, [this] { settle_.start(); });
        QObject::connect(&settle_, &QTimer::timeout, window, [this] { onDiskChange(); });
    }

    // Lists the file anew with nothing selected or loaded.
    void fill() {
        loaded_.reset();
        gone_.reset();
        readList();
    }

    // The operator selected an entry: its record is read and shown. When the
    // record is no longer the one the entry was listed for, the list is read
    // again instead, keeping the selection on that entry's record.
    void select() {
        const int row = SelectedRow(list_);
        gone_.reset();
        if (row < 0) {
            loaded_.reset();  // the boxes are no longer tied to a record
            return;
        }
        if (static_cast<std::size_t>(row) >= rows_.size()) return;
        const Row wanted = rows_[static_cast<std::size_t>(row)];
        std::string bytes;
        try {
            if (wanted.n > RecordCountRaw(file_, R::Length)) return reload(wanted.key, true);
            bytes = ReadRecordRaw(file_, R::Length, wanted.n);
        } catch (const FileError& e) {
            ShowFileError(window_, e);
            return;
        }
        if (RecordKey<R>(bytes) != wanted.key) return reload(wanted.key, true);
        load(wanted.n, std::move(bytes));
    }

    bool hasLoaded() const { return loaded_.has_value(); }
    // The record as the operator loaded it; only while hasLoaded().
    R loadedRecord() const { return DecodeRecord<R>(loaded_->bytes); }

    // The record as loaded, for an edit of the core.
    LoadedRecord loaded() const { return {loaded_->n, loaded_->bytes}; }

    // Presents what an edit of the loaded record gave: true when it was done
    // (or had nothing to do). Otherwise a box has said why: a file error, or
    // another run changed or removed the record, and then the list has been
    // read again and the boxes show the record as it is stored now.
    bool accepted(const EditResult& r) {
        if (r.outcome == EditOutcome::FileFailed) {
            ShowFileError(window_, *r.error);
            return false;
        }
        if (r.stale()) {
            // What the boxes give now and gave right after they were filled: their difference is the operator's work.
            std::optional<std::pair<std::string, std::string>> typed;
            if (edited()) typed.emplace(hooks_.typed(loadedRecord()), loaded_->shown);
            ShowMessage(window_, kChangedByAnotherRun, kChangedByAnotherRunTitle, MsgIcon::Exclamation);
            if (loaded_)
                reload(loaded_->key, true);
            else
                fill();
            if (typed) offerTyped(typed->first, typed->second);
            return false;
        }
        return r.outcome == EditOutcome::Done || r.outcome == EditOutcome::Unchanged;
    }

    // The Delete command: the loaded record, still as loaded, is removed once
    // the operator confirms. Done when it was removed (countBefore: the
    // records before, 1 when the file went with it; afterwards: a page that
    // could not be deleted); otherwise a box has been shown or the operator
    // cancelled.
    EditResult confirmAndRemove(const char* noSelection, const char* noSelectionTitle, const std::string& name) {
        const EditResult nothing = EditResult::Of(EditOutcome::Unchanged);
        if (!loaded_) {
            ShowMessage(window_, noSelection + goneNote(), noSelectionTitle, MsgIcon::Exclamation);
            return nothing;
        }
        if (!accepted(LocateRecord<R>(dir_, loaded()))) return nothing;
        {
            // The box runs the event loop: the list is not read again under the question.
            const Busy busy(busy_);
            if (ShowMessage(window_, "Are you Sure you want to Delete " + name + " ?", "Delete Confirmation",
                            MsgIcon::Exclamation, MsgButtons::OkCancel) != MsgResult::Ok)
                return nothing;
        }
        EditResult r = DeleteRecord<R>(dir_, loaded(), log_);
        if (!accepted(r)) return nothing;
        return r;
    }

    // The Validate command: sets the flag of the loaded record, still as
    // loaded (edits in the boxes are not kept), and lists anew. Shows
    // noSelection when nothing is loaded. Returns whether the record was
    // written; copy receives it.
    bool validateLoaded(const char* noSelection, R& copy) {
        if (!loaded_) {
            ShowMessage(window_, noSelection + goneNote(), "ALERT", MsgIcon::Exclamation);
            return false;
        }
        const EditResult r = ValidateRecord<R>(dir_, loaded(), log_);
        if (!accepted(r)) return false;
        copy = DecodeRecord<R>(r.bytes);
        fill();
        return true;
    }

private:
    struct Busy {
        bool& flag;
        explicit Busy(bool& f) : flag(f) { flag = true; }
        ~Busy() { flag = false; }
    };
    struct Row {
        RecordNo n;
        std::string key;
    };
    struct Loaded {
        RecordNo n;
        std::string bytes, key, shown;  // shown: what the boxes gave right after they were filled
    };
    struct Stamp {
        bool exists = false;
        off_t size = 0;
        ino_t inode = 0;
        long long mtime = 0, ctime = 0;
        bool operator==(const Stamp&) const = default;
    };

    Stamp stamp() const {
        struct stat st {};
        if (::stat(file_.c_str(), &st) != 0) return {};
        return {true, st.st_size, st.st_ino, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec,
                st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec};
    }

    std::string TrimmedEntry(std::string_view bytes) const { return ToLatin1(hooks_.entry(bytes).trimmed()); }

    void watchFile() {
        const QString path = QString::fromStdString(file_.string());
        if (!watcher_.files().contains(path) && FileExists(file_)) watcher_.addPath(path);
    }

    void readList() {
        QStringList entries;
        std::vector<Row> rows;
        read_ = stamp();
        try {
            ForEachRecordRaw(file_, R::Length, [&](RecordNo n, std::string_view b) {
                if (hooks_.listed && !hooks_.listed(b)) return true;
                entries << hooks_.entry(b);
                rows.push_back({n, RecordKey<R>(b)});
                return true;
            });
        } catch (const FileError& e) {
            ShowFileError(window_, e);
        }
        rows_ = std::move(rows);
        const QSignalBlocker quiet(list_);
        FillList(list_, entries);
        watchFile();
    }

    void load(RecordNo n, std::string bytes) {
        std::string key = RecordKey<R>(bytes);
        const R r = DecodeRecord<R>(bytes);
        hooks_.show(r);
        loaded_ = Loaded{n, std::move(bytes), std::move(key), hooks_.typed ? hooks_.typed(r) : std::string()};
    }

    bool edited() const { return loaded_ && hooks_.typed && hooks_.typed(loadedRecord()) != loaded_->shown; }

    std::string goneNote() const {
        return gone_ ? RemovedMeanwhile(*gone_, static_cast<bool>(hooks_.listed)) : std::string();
    }

    // Offers the operator's changes back after a refusal; nothing is written here.
    void offerTyped(const std::string& typed, const std::string& shownThen) {
        const Busy busy(busy_);  // the box runs the event loop: no reload under it
        if (ShowMessage(window_, loaded_ ? kPutTypedBack : kPutTypedBackGone, kChangedByAnotherRunTitle,
                        MsgIcon::Question, MsgButtons::YesNo) != MsgResult::Yes)
            return;
        const R mine = DecodeRecord<R>(typed);
        if (!loaded_) return hooks_.show(mine);  // gone: all of it, for Add New
        // Only the fields the operator changed: the others keep what the other
        // run stored (a bid taken meanwhile is not written back over).
        const R then = DecodeRecord<R>(shownThen);
        R merged = DecodeRecord<R>(loaded_->shown);
        for (const auto& f : LayoutOf<R>::fields)
            if (mine.*(f.member) != then.*(f.member)) merged.*(f.member) = mine.*(f.member);
        // The loaded record stays the stored one, so a reload leaves the boxes
        // alone and Save Edit writes over exactly what the operator has seen.
        hooks_.show(merged);
    }

    // Reads the list again and selects the first entry with the key. With
    // refresh the boxes show that record (or are emptied when there is none);
    // otherwise they and the loaded record stay as they are.
    void reload(std::string key, bool refresh) {
        readList();
        int row = -1;
        for (std::size_t i = 0; i < rows_.size() && row < 0; ++i)
            if (rows_[i].key == key) row = static_cast<int>(i);
        if (row >= 0) {
            const QSignalBlocker quiet(list_);
            list_->setCurrentRow(row);
        }
        if (!refresh) return;
        if (row < 0 && loaded_) gone_ = TrimmedEntry(loaded_->bytes);
        loaded_.reset();
        if (row < 0) return hooks_.clear();
        try {
            const RecordNo n = rows_[static_cast<std::size_t>(row)].n;
            load(n, ReadRecordRaw(file_, R::Length, n));
        } catch (const FileError& e) {
            ShowFileError(window_, e);
        }
    }

    void onDiskChange() {
        if (busy_) return settle_.start();
        watchFile();
        if (stamp() == read_) return;  // another file of the folder, or this window's own write
        if (!loaded_) {
            // Nothing loaded: the boxes may hold a new record being typed; they stay.
            readList();
            return;
        }
        reload(loaded_->key, !edited());
    }

    QWidget* window_;
    QListWidget* list_;
    std::filesystem::path file_;
    std::filesystem::path dir_ = file_.parent_path();
    Hooks hooks_;
    EditLog* log_;
    std::vector<Row> rows_;  // list entry -> record number and key when listed
    std::optional<Loaded> loaded_;
    std::optional<std::string> gone_;  // the list entry of a loaded record another run removed
    Stamp read_;
    bool busy_ = false;
    QFileSystemWatcher watcher_;
    QTimer settle_;
};

}  // namespace gavlin::admin
