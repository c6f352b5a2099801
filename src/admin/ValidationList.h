#pragma once
// What the two validation windows share: a list of the records whose
// Validated flag is not set, the record behind the selected entry, and
// setting the flag of that one record in place.
#include <QListWidget>
#include <QString>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "admin/FormSupport.h"
#include "platform/QtMessenger.h"
#include "store/RecordFile.h"

namespace gavlin::admin {

template <class R>
class ValidationList {
public:
    // entry gives the list text of a raw record.
    ValidationList(QWidget* window, QListWidget* list, std::filesystem::path file,
                   std::function<QString(std::string_view)> entry)
        : window_(window), list_(list), file_(std::move(file)), entry_(std::move(entry)) {}

    // Lists the unvalidated records in file order, in one scan of the file.
    void fill() {
        QStringList entries;
        std::vector<RecordNo> positions;
        try {
            ForEachRecordRaw(file_, R::Length, [&](RecordNo n, std::string_view b) {
                if (!IsValidated(FieldText<&R::Validated>(b))) {
                    entries << entry_(b);
                    positions.push_back(n);
                }
                return true;
            });
        } catch (const FileError& e) {
            ShowFileError(window_, e);
        }
        positions_ = std::move(positions);
        FillList(list_, entries);
    }

    // The record of the selected entry; nothing when none is selected or it
    // cannot be read (the error has been shown).
    std::optional<R> selected() const {
        const auto n = selectedRecord();
        if (!n) return std::nullopt;
        try {
            return ReadRecord<R>(file_, *n);
        } catch (const FileError& e) {
            ShowFileError(window_, e);
            return std::nullopt;
        }
    }

    // Sets the flag of the selected record as stored (edits in the boxes are
    // not kept) and lists anew. Shows noSelection when nothing is selected.
    // Returns whether the record was written; copy receives it.
    bool validateSelected(const char* noSelection, R& copy) {
        const auto n = selectedRecord();
        if (!n) {
            ShowMessage(window_, noSelection, "ALERT", MsgIcon::Exclamation);
            return false;
        }
        try {
            copy = ReadRecord<R>(file_, *n);
            copy.Validated.assign(1, 'Y');  // assign(): g++ 12 warns wrongly on = "Y" here
            WriteRecord(file_, *n, copy);
        } catch (const FileError& e) {
            ShowFileError(window_, e);
            return false;
        }
        fill();
        return true;
    }

private:
    std::optional<RecordNo> selectedRecord() const {
        const int row = SelectedRow(list_);
        if (row < 0 || static_cast<std::size_t>(row) >= positions_.size()) return std::nullopt;
        return positions_[static_cast<std::size_t>(row)];
    }

    QWidget* window_;
    QListWidget* list_;
    std::filesystem::path file_;
    std::function<QString(std::string_view)> entry_;
    std::vector<RecordNo> positions_;  // list entry -> record number
};

}  // namespace gavlin::admin
