/*
 * Builds the category maintenance window: four boxes, a button row, and a list of the categories
 * in the category record file. A RecordList drives listing and selection and calls showBoxes,
 * clearBoxes and takeBoxes; add, save and delete run inside WithSiteLock on the file's directory.
 * The name box completes what the operator types from a fixed list of common category names held
 * in a hidden list widget: completeName fills in the first match and selects the added part, and
 * the event filter makes Backspace and Delete act on that selection.
 */
#include "admin/frmCategory.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "admin/FormSupport.h"
#include "platform/QtMessenger.h"
#include "shell/WindowLock.h"
#include "shell/WorkingCopy.h"
#include "store/RecordFile.h"
#include "store/Text.h"

namespace gavlin {

using namespace admin;

namespace {
// Searched in this order, so with "Co" typed "Comic Books" wins over "Coins".
const char* const kCompletions[] = {
    "AutoMobiles", "Comic Books", "Coins",     "Antiques", "Software", "Computer Hardware",
    "Houses",      "Electronics", "Furniture", "Land",     "Books"};
// List entries show this many leading bytes of the raw record, trailing blanks dropped.
constexpr std::size_t kNameWidth = 1000;
}  // namespace

frmCategory::frmCategory(const std::filesystem::path& appDir, QWidget* parent)
    : QWidget(parent), file_(RecordPath<CategoryRecord>(appDir)), log_(appDir) {
    setObjectName("frmCategory");
    setWindowTitle("Auction Category Maintenance");

    auto* boxes = new QGridLayout;
    txtCatName = AddLineBox(boxes, 0, "Category Name :", "txtCatName");
    txtCatHeader = AddLineBox(boxes, 0, "Category HTML Header:", "txtCatHeader");
    txtCatFooter = AddLineBox(boxes, 0, "Category HTML Footer:", "txtCatFooter");
    txtCatURL = AddLineBox(boxes, 0, "Sponsor URL :", "txtCatURL");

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

    auto* heading = new QLabel("SELECT CATEGORY TO EDIT OR ADD A NEW ONE ABOVE");
    heading->setObjectName("lblHeading");
    lstCategory = new QListWidget;
    lstCategory->setObjectName("lstCategory");
    lstCategory->setUniformItemSizes(true);
    heading->setBuddy(lstCategory);

    // Holds the completions; it is never shown, only searched by completeName.
    lstHidden = new QListWidget(this);
    lstHidden->setObjectName("lstHidden");
    lstHidden->setVisible(false);
    for (const char* name : kCompletions) lstHidden->addItem(QString::fromLatin1(name));

    auto* outer = new QVBoxLayout(this);
    outer->addWidget(FieldsArea(boxes));
    outer->addLayout(buttons);
    outer->addWidget(heading);
    outer->addWidget(lstCategory, 1);

    setTabOrder(txtCatName, txtCatHeader);
    setTabOrder(txtCatHeader, txtCatFooter);
    setTabOrder(txtCatFooter, txtCatURL);
    setTabOrder(txtCatURL, cmdAdd);
    setTabOrder(cmdAdd, cmdSave);
    setTabOrder(cmdSave, cmdDelete);
    setTabOrder(cmdDelete, cmdCancel);
    setTabOrder(cmdCancel, lstCategory);

    // The filter lets Backspace and Delete act on the completed part before the box handles them.
    txtCatName->installEventFilter(this);
    connect(txtCatName, &QLineEdit::textEdited, this, [this] { completeName(); });
    list_ = std::make_unique<RecordList<CategoryRecord>>(
        this, lstCategory, file_,
        RecordList<CategoryRecord>::Hooks{
            .entry = [](std::string_view b) { return Shown(TrimRight(b.substr(0, kNameWidth))); },
            .show = [this](const CategoryRecord& c) { showBoxes(c); },
            .clear = [this] { clearBoxes(); },
            .typed =
                [this](const CategoryRecord& loaded) {
                    CategoryRecord c = loaded;
                    takeBoxes(c);
                    return EncodeRecord(c);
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

    resize(640, 480);
    CentreOnDisplay(this);
    // false: opening the window lists what exists without creating the file.
    fillList(false);
}

void frmCategory::fillList(bool createMissing) {
    try {
        // A failure to create the file is shown, yet the list is still filled from whatever
        // exists.
        if (createMissing && !FileExists(file_)) WriteWholeFile(file_, "");
    } catch (const FileError& e) {
        ShowFileError(this, e);
    }
    list_->fill();
}

void frmCategory::showBoxes(const CategoryRecord& c) {
    CategoryCopy() = c;
    setNameText(Shown(c.CatName));
    FillBox(txtCatHeader, Shown(c.CatHeader));
    FillBox(txtCatFooter, Shown(c.CatFooter));
    FillBox(txtCatURL, Shown(c.CatURL));
}

void frmCategory::takeBoxes(CategoryRecord& c) const {
    c.CatName = Typed(txtCatName);
    c.CatHeader = Typed(txtCatHeader);
    c.CatFooter = Typed(txtCatFooter);
    c.CatURL = Typed(txtCatURL);
}

void frmCategory::addNew() {
    try {
        // The file is created before adding; if that fails the add stops.
        if (!FileExists(file_)) WriteWholeFile(file_, "");
    } catch (const FileError& e) {
        ShowFileError(this, e);
        return;
    }
    CategoryRecord c = CategoryCopy();
    takeBoxes(c);
    const EditResult r = AddCategory(file_.parent_path(), c, &log_);
    // A refusal here is reported as a missing name, before accepted sees the result.
    if (r.outcome == EditOutcome::Refused) {
        ShowMessage(this, "Please enter a Category Name - Then Select Add New", "Category Error", MsgIcon::Exclamation);
        return;
    }
    if (!list_->accepted(r)) return;
    // The working copy takes the boxes' version of the new category.
    CategoryCopy() = c;
    fillList(true);
}

void frmCategory::saveEdit() {
    if (list_->hasLoaded()) {
        CategoryRecord c = list_->loadedRecord();
        takeBoxes(c);
        // Refused: a box has said why; after a file error the boxes keep the operator's text.
        if (!list_->accepted(ChangeRecord(file_.parent_path(), list_->loaded(), c, &log_))) return;
        CategoryCopy() = c;
    }
    // Runs whether or not a record was loaded; the boxes are emptied after every save that was not
    // turned down by accepted.
    fillList(true);
    clearBoxes();
}

void frmCategory::deleteEntry() {
    const EditResult r = list_->confirmAndRemove("You must first select a category to delete", "Category Error",
                                                 TrimRight(Typed(txtCatName)));
    if (!r.done()) return;
    // The last category went: the list is refilled without recreating the file, then the boxes are
    // emptied.
    if (r.countBefore == 1) {
        ShowMessage(this, "There are Now No Auction Categories", "Alert", MsgIcon::Information);
        list_->fill();
    } else {
        fillList(true);
    }
    clearBoxes();
}

void frmCategory::clearBoxes() {
    setNameText(QString());
    txtCatHeader->clear();
    txtCatFooter->clear();
    txtCatURL->clear();
}

// Text set by the screen itself puts the caret at the start, so its completion
// selects the whole text.
void frmCategory::setNameText(const QString& text) {
    {
        // Signals are blocked so setting the text emits nothing; completion is then run directly
        // with the caret at 0.
        const QSignalBlocker quiet(txtCatName);
        txtCatName->setText(text);
        txtCatName->setCursorPosition(0);
    }
    completeName();
}

void frmCategory::completeName() {
    const QString text = txtCatName->text();
    if (text.isEmpty()) return;
    for (int i = 0; i < lstHidden->count(); ++i) {
        const QString entry = lstHidden->item(i)->text();
        if (!entry.startsWith(text, Qt::CaseInsensitive)) continue;
        // Where the operator's text ends: the start of any selection, else the cursor.
        const int caret = txtCatName->hasSelectedText() ? txtCatName->selectionStart() : txtCatName->cursorPosition();
        const QSignalBlocker quiet(txtCatName);
        txtCatName->setText(entry);
        // Caret at its old place, the rest selected, so typing on replaces it.
        txtCatName->setCursorPosition(static_cast<int>(entry.size()));
        // Selects back from the end to the caret: with "co" typed (caret 2) the box reads "Comic
        // Books" with "mic Books" selected.
        txtCatName->cursorBackward(true, static_cast<int>(entry.size()) - caret);
        return;
    }
}

bool frmCategory::eventFilter(QObject* watched, QEvent* event) {
    // Only keys pressed while part of the name is selected are handled here; others pass to
    // QWidget.
    if (watched == txtCatName && event->type() == QEvent::KeyPress && txtCatName->hasSelectedText()) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const int caret = txtCatName->selectionStart();
        if (key == Qt::Key_Backspace) {
            // The selection and the character before it go.
            if (caret > 0) setNameText(txtCatName->text().left(caret - 1));
            return true;
        }
        // Delete with a selection after the first character empties the box; at caret 0 Delete
        // goes on to the line edit.
        if (key == Qt::Key_Delete && caret > 0) {
            setNameText(QString());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace gavlin
