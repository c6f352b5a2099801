/*
 * Builds the user-maintenance window over reguser.dat: the UserFields boxes plus a Validated combo
 * box, Add, Save, Delete and Cancel buttons, and a RecordList that lists every user. The list's
 * hooks show a chosen user in the boxes, clear them, and encode the loaded record with the boxes'
 * text. Add, Save and Delete each run under the lock of the file's folder. After a change that is
 * accepted, UserCopy() takes the new record and the list is filled again. fillList() first creates
 * an empty file when none exists.
 */
#include "admin/frmUserEdit.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "admin/FormSupport.h"
#include "platform/QtMessenger.h"
#include "shell/WindowLock.h"
#include "shell/WorkingCopy.h"
#include "store/RecordFile.h"
#include "store/Text.h"

namespace gavlin {

using namespace admin;

frmUserEdit::frmUserEdit(const std::filesystem::path& appDir, QWidget* parent)
    : QWidget(parent), file_(RecordPath<UserRecord>(appDir)), log_(appDir) {
    setObjectName("frmUserEdit");
    setWindowTitle("User Maintenance");

    auto* grid = new QGridLayout;
    build(grid);
    cmbValidated = AddComboBox(grid, 2, "Validated:", "cmbValidated");
    cmbValidated->addItems({"Yes", "No"});
    // Starts with nothing chosen and no text, so takeBoxes sets no flag until Yes or No is chosen.
    cmbValidated->setCurrentIndex(-1);
    cmbValidated->setEditText(QString());

    auto makeButton = [this](const char* caption, const char* name) {
        auto* b = new QPushButton(QString::fromLatin1(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    cmdAdd = makeButton("&Add New", "cmdAdd");
    cmdSave = makeButton("&Save Edit", "cmdSave");
    cmdDelete = makeButton("&Delete", "cmdDelete");
    cmdCancel = makeButton("&Cancel", "cmdCancel");
    auto* buttons = new QHBoxLayout;
    for (auto* b : {cmdAdd, cmdSave, cmdDelete, cmdCancel}) buttons->addWidget(b);
    buttons->addStretch();

    auto* heading = new QLabel("SELECT USER TO EDIT OR ADD A NEW ONE ABOVE");
    heading->setObjectName("lblHeading");
    lstCategory = new QListWidget;
    lstCategory->setObjectName("lstCategory");
    lstCategory->setUniformItemSizes(true);
    heading->setBuddy(lstCategory);

    auto* outer = new QVBoxLayout(this);
    auto* fields = new QVBoxLayout;
    fields->addLayout(grid);
    fields->addWidget(addConfirmationLabel(appDir));
    outer->addWidget(FieldsArea(fields));
    outer->addLayout(buttons);
    outer->addWidget(heading);
    outer->addWidget(lstCategory, 1);

    // Tab goes through the boxes, then the combo, the buttons and last the list.
    QWidget* order[] = {txtAlias, txtRealName, txtPassword,  txtEmail, txtAddress, txtCity,   txtState,  txtZip,
                        txtPhone, txtCountry,  cmbValidated, cmdAdd,   cmdSave,    cmdDelete, cmdCancel, lstCategory};
    for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

    list_ = std::make_unique<RecordList<UserRecord>>(this, lstCategory, file_,
                                                     RecordList<UserRecord>::Hooks{
                                                         .entry = UserEntry,
                                                         .show = [this](const UserRecord& u) { showBoxes(u); },
                                                         .clear = [this] { clearBoxes(); },
                                                         .typed =
                                                             [this](const UserRecord& loaded) {
                                                                 // Works on a copy, so the loaded record itself stays
                                                                 // unchanged. The result is the bytes that record
                                                                 // would have with the boxes' text taken in.
                                                                 UserRecord u = loaded;
                                                                 takeBoxes(u);
                                                                 return EncodeRecord(u);
                                                             },
                                                     },
                                                     &log_);
    connect(lstCategory, &QListWidget::itemSelectionChanged, this, [this] { list_->select(); });
    connect(lstCategory, &QListWidget::itemClicked, this, [this] { list_->select(); });
    connect(cmdAdd, &QPushButton::clicked, this,
            [this] { WithSiteLock(this, file_.parent_path(), [this] { addNew(); }); });
    connect(cmdSave, &QPushButton::clicked, this,
            [this] { WithSiteLock(this, file_.parent_path(), [this] { saveEdit(); }); });
    connect(cmdDelete, &QPushButton::clicked, this,
            [this] { WithSiteLock(this, file_.parent_path(), [this] { deleteEntry(); }); });
    connect(cmdCancel, &QPushButton::clicked, this, &QWidget::close);

    resize(720, 560);
    CentreOnDisplay(this);
    fillList();
}

// Opening and every reload create an empty reguser.dat when there is none.
void frmUserEdit::fillList() {
    try {
        if (!FileExists(file_)) WriteWholeFile(file_, "");
    } catch (const FileError& e) {
        // A failure to create the file is reported, yet the list is still filled.
        ShowFileError(this, e);
    }
    list_->fill();
}

void frmUserEdit::showBoxes(const UserRecord& u) {
    UserCopy() = u;
    showUser(u);
    // A flag other than "Y" or "N" leaves the box as it was.
    if (u.Validated == "Y") cmbValidated->setCurrentIndex(cmbValidated->findText("Yes"));
    if (u.Validated == "N") cmbValidated->setCurrentIndex(cmbValidated->findText("No"));
    // Puts the cursor at the start, so the beginning of the text is the part on view.
    cmbValidated->lineEdit()->setCursorPosition(0);
}

// Any text other than exactly "Yes" or "No" sets no flag: the record keeps
// the one it held.
void frmUserEdit::takeBoxes(UserRecord& u) const {
    takeUser(u);
    const QString flag = cmbValidated->currentText();
    if (flag == "Yes") u.Validated = "Y";
    if (flag == "No") u.Validated = "N";
}

void frmUserEdit::addNew() {
    try {
        if (!FileExists(file_)) WriteWholeFile(file_, "");
    } catch (const FileError& e) {
        ShowFileError(this, e);
        // Unlike fillList, a file that cannot be created stops the add.
        return;
    }
    // Starts from the working copy, so fields the boxes do not set come from it. A blank Validated
    // box, for example, keeps UserCopy()'s flag.
    UserRecord u = UserCopy();
    takeBoxes(u);
    const EditResult r = AddUser(file_.parent_path(), u, &log_);
    if (r.outcome == EditOutcome::Refused) {
        // Every refusal from AddUser is reported as a missing user name.
        ShowMessage(this, "Please enter a User Name - Then Select Add New", "Category Error", MsgIcon::Exclamation);
        return;
    }
    // When the add is not accepted, the boxes and the working copy keep what they held.
    if (!list_->accepted(r)) return;
    UserCopy() = u;
    fillList();
}

void frmUserEdit::saveEdit() {
    // With no user loaded nothing is changed, but the list is still refilled and the boxes
    // cleared.
    if (list_->hasLoaded()) {
        UserRecord u = list_->loadedRecord();
        takeBoxes(u);
        // Refused: a box has said why; after a file error the boxes keep the operator's text.
        if (!list_->accepted(ChangeRecord(file_.parent_path(), list_->loaded(), u, &log_))) return;
        UserCopy() = u;
    }
    fillList();
    clearBoxes();
}

void frmUserEdit::deleteEntry() {
    const EditResult r = list_->confirmAndRemove("You must first select a User to delete", "Delete Error",
                                                 TrimRight(Typed(txtRealName)));
    if (!r.done()) return;
    // countBefore 1 means the deleted user was the last one. The list is then refilled with
    // list_->fill() directly, without fillList's file check.
    if (r.countBefore == 1) {
        ShowMessage(this, "There are Now No Users", "Alert", MsgIcon::Information);
        list_->fill();
    } else {
        fillList();
    }
    clearBoxes();
}

void frmUserEdit::clearBoxes() {
    clearUser();
    // Puts the combo back to the blank state the constructor gave it.
    cmbValidated->setCurrentIndex(-1);
    cmbValidated->setEditText(QString());
}

}  // namespace gavlin
