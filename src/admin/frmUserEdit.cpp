#include "admin/frmUserEdit.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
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
    : QWidget(parent), file_(RecordPath<UserRecord>(appDir)) {
    setObjectName("frmUserEdit");
    setWindowTitle("User Maintenance");

    auto* grid = new QGridLayout;
    build(grid);
    cmbValidated = AddComboBox(grid, 2, "Validated:", "cmbValidated");
    cmbValidated->addItems({"Yes", "No"});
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
    outer->addLayout(grid);
    outer->addWidget(addConfirmationLabel(appDir));
    outer->addLayout(buttons);
    outer->addWidget(heading);
    outer->addWidget(lstCategory, 1);

    QWidget* order[] = {txtAlias, txtRealName, txtPassword,  txtEmail, txtAddress, txtCity,   txtState,  txtZip,
                        txtPhone, txtCountry,  cmbValidated, cmdAdd,   cmdSave,    cmdDelete, cmdCancel, lstCategory};
    for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

    // A user is found again by the alias and e-mail address stored when the entry was selected.
    list_ = std::make_unique<RecordList<UserRecord>>(this, lstCategory, file_,
                                                     RecordList<UserRecord>::Hooks{
                                                         .entry = UserEntry,
                                                         .key = UserKey,
                                                         .show = [this](const UserRecord& u) { showBoxes(u); },
                                                         .clear = [this] { clearBoxes(); },
                                                         .typed =
                                                             [this](const UserRecord& loaded) {
                                                                 UserRecord u = loaded;
                                                                 takeBoxes(u);
                                                                 return EncodeRecord(u);
                                                             },
                                                     });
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
        if (txtRealName->text().isEmpty()) {
            ShowMessage(this, "Please enter a User Name - Then Select Add New", "Category Error", MsgIcon::Exclamation);
            return;
        }
        takeBoxes(UserCopy());
        AppendRecord(file_, UserCopy());
    } catch (const FileError& e) {
        ShowFileError(this, e);
        return;
    }
    fillList();
}

void frmUserEdit::saveEdit() {
    if (list_->hasLoaded()) {
        const auto n = list_->current();
        if (!n) return;  // changed by another run: the box has said so and the boxes show it as it is
        try {
            UserRecord& u = UserCopy();
            u = list_->loadedRecord();
            takeBoxes(u);
            WriteRecord(file_, *n, u);
        } catch (const FileError& e) {
            // The boxes keep the operator's text so that nothing typed is lost.
            ShowFileError(this, e);
            return;
        }
    }
    fillList();
    clearBoxes();
}

void frmUserEdit::deleteEntry() {
    const RecordNo n = list_->confirmAndRemove("You must first select a User to delete", "Delete Error",
                                               TrimRight(Typed(txtRealName)));
    if (n == 0) return;
    if (n == 1) {
        ShowMessage(this, "There are Now No Users", "Alert", MsgIcon::Information);
        list_->fill();
    } else {
        fillList();
    }
    clearBoxes();
}

void frmUserEdit::clearBoxes() {
    clearUser();
    cmbValidated->setCurrentIndex(-1);
    cmbValidated->setEditText(QString());
}

}  // namespace gavlin
