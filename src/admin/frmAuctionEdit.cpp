#include "admin/frmAuctionEdit.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "admin/FormSupport.h"
#include "platform/QtMessenger.h"
#include "shell/WindowLock.h"
#include "shell/WorkingCopy.h"
#include "store/AppDir.h"
#include "store/NewItemPageName.h"
#include "store/RecordFile.h"
#include "store/Text.h"

namespace gavlin {

using namespace admin;

frmAuctionEdit::frmAuctionEdit(const std::filesystem::path& appDir, QWidget* parent)
    : QWidget(parent), dir_(appDir), file_(RecordPath<AuctionRecord>(appDir)) {
    setObjectName("frmAuctionEdit");
    setWindowTitle("Auction Items Maintenance");

    auto* boxes = new QVBoxLayout;
    build(boxes);

    auto makeButton = [this](const char* caption, const char* name) {
        auto* b = new QPushButton(QString::fromLatin1(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    cmdAddNew = makeButton("&Add New", "cmdAddNew");
    cmdSaveEdit = makeButton("Save &Edit", "cmdSaveEdit");
    cmdDelete = makeButton("&Delete", "cmdDelete");
    cmdCancel = makeButton("&Cancel", "cmdCancel");
    auto* buttons = new QVBoxLayout;
    for (auto* b : {cmdAddNew, cmdSaveEdit, cmdDelete, cmdCancel}) buttons->addWidget(b);
    buttons->addStretch();

    lstCategory = new QListWidget;
    lstCategory->setObjectName("lstCategory");
    lstCategory->setUniformItemSizes(true);
    lstCategory->setMinimumWidth(220);

    auto* outer = new QHBoxLayout(this);
    outer->addWidget(lstCategory, 1);
    outer->addLayout(boxes, 3);
    outer->addLayout(buttons);

    QList<QWidget*> order{lstCategory};
    order << tabOrder() << cmdAddNew << cmdSaveEdit << cmdDelete << cmdCancel;
    for (qsizetype i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);

    // An auction is found again by its page file name, which no command changes.
    list_ = std::make_unique<RecordList<AuctionRecord>>(
        this, lstCategory, file_,
        RecordList<AuctionRecord>::Hooks{
            .entry = [](std::string_view b) { return AuctionEntry(b); },
            .key = [](std::string_view b) { return std::string(FieldText<&AuctionRecord::FileName>(b)); },
            .show =
                [this](const AuctionRecord& a) {
                    AuctionCopy() = a;
                    showAuction(a);
                },
            .clear = [this] { clearAuction(); },
            .typed = [this](const AuctionRecord& loaded) { return EncodeRecord(fromBoxes(loaded)); },
        });
    connect(lstCategory, &QListWidget::itemSelectionChanged, this, [this] { list_->select(); });
    connect(lstCategory, &QListWidget::itemClicked, this, [this] { list_->select(); });
    connect(cmdAddNew, &QPushButton::clicked, this, [this] { WithSiteLock(this, dir_, [this] { addNew(); }); });
    connect(cmdSaveEdit, &QPushButton::clicked, this, [this] { WithSiteLock(this, dir_, [this] { saveEdit(); }); });
    connect(cmdDelete, &QPushButton::clicked, this, [this] { WithSiteLock(this, dir_, [this] { deleteEntry(); }); });
    connect(cmdCancel, &QPushButton::clicked, this, &QWidget::close);

    resize(1060, 680);
    CentreOnDisplay(this);
    list_->fill();
    fillCategories();
    clearAuction();
}

// Every field but FileName from the boxes, over the record as loaded.
AuctionRecord frmAuctionEdit::fromBoxes(const AuctionRecord& loaded) const {
    AuctionRecord a = loaded;
    takeAuction(a);
    a.FileName = loaded.FileName;
    return a;
}

void frmAuctionEdit::fillCategories() {
    QStringList names;
    try {
        // Trailing blanks are left off for display; stored back they pad to the same field.
        ForEachRecordRaw(RecordPath<CategoryRecord>(dir_), CategoryRecord::Length, [&](RecordNo, std::string_view b) {
            names << Shown(TrimRight(b.substr(0, 1000)));
            return true;
        });
    } catch (const FileError& e) {
        ShowFileError(this, e);
    }
    cmbCategory->addItems(names);
}

void frmAuctionEdit::refresh() {
    list_->fill();
    clearAuction();
}

void frmAuctionEdit::saveEdit() {
    if (list_->hasLoaded()) {
        const auto n = list_->current();
        if (!n) return;  // changed by another run: the box has said so and the boxes show it as it is
        try {
            AuctionRecord& a = AuctionCopy();
            a = fromBoxes(list_->loadedRecord());
            WriteRecord(file_, *n, a);
        } catch (const FileError& e) {
            // The boxes keep the operator's text so that nothing typed is lost.
            ShowFileError(this, e);
            return;
        }
    }
    refresh();
}

void frmAuctionEdit::addNew() {
    try {
        AuctionRecord& a = AuctionCopy();
        a.FileName = NewItemPageName(dir_);
        takeAuction(a);
        AppendRecord(file_, a);
    } catch (const FileError& e) {
        ShowFileError(this, e);
        return;
    }
    refresh();
}

void frmAuctionEdit::deleteEntry() {
    // The record goes first: a page left behind is harmless, a record without its page is not lost.
    AuctionRecord removed;
    const RecordNo n = list_->confirmAndRemove("You must first select an Item to delete", "Delete Error",
                                               TrimRight(Typed(txtName)), &removed);
    if (n == 0) return;
    deleteItemPage(removed.FileName);
    if (n == 1) {
        ShowMessage(this, "There are Now No Auction Items", "Alert", MsgIcon::Information);
        list_->fill();
        clearAuction();
        return;
    }
    refresh();
}

// Only a plain file name inside the HTML sub-directory is ever deleted.
void frmAuctionEdit::deleteItemPage(const std::string& fileName) {
    try {
        DeleteItemPage(dir_, fileName);
    } catch (const FileError& e) {
        ShowFileError(this, e);
    }
}

}  // namespace gavlin
