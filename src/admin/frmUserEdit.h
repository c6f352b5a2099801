/*
 * Declares the user-maintenance widget. It joins UserFields' boxes with a Validated combo box, and
 * a RecordList over file_ drives the list. Its private edits change the file and then refill the
 * list.
 */
#pragma once
// User maintenance: every user of reguser.dat, viewed, changed, added and deleted.
#include <QWidget>
#include <filesystem>
#include <memory>

#include "admin/RecordList.h"
#include "admin/UserFields.h"
#include "cli/EditLogs.h"

class QComboBox;
class QListWidget;
class QPushButton;

namespace gavlin {

class frmUserEdit : public QWidget, public admin::UserFields {
    Q_OBJECT
public:
    explicit frmUserEdit(const std::filesystem::path& appDir, QWidget* parent = nullptr);

    QComboBox* cmbValidated;
    QListWidget* lstCategory;
    QPushButton *cmdAdd, *cmdSave, *cmdDelete, *cmdCancel;

private:
    void fillList();
    void showBoxes(const UserRecord& u);
    void takeBoxes(UserRecord& u) const;
    void addNew();
    void saveEdit();
    void deleteEntry();
    void clearBoxes();

    // Path of reguser.dat; its parent folder is both the lock and the edits' directory.
    std::filesystem::path file_;
    SiteEditLog log_;
    std::unique_ptr<admin::RecordList<UserRecord>> list_;
};

}  // namespace gavlin
