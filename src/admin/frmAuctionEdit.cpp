/*
 * Builds the auction maintenance window: the record list on the left, the auction boxes in a
 * scroll area, and the buttons with a thumbnail on the right. A RecordList owns the listing and
 * selection of the auction file and calls back into this window to list, show, clear and encode
 * the boxes. The add, save, delete and picture buttons each run their work inside WithSiteLock on
 * the site directory. After an accepted change the working copy from AuctionCopy is updated, and
 * refresh refills the list and clears the boxes.
 */
#include "admin/frmAuctionEdit.h"

#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "admin/FormSupport.h"
#include "platform/QtMessenger.h"
#include "shell/WindowLock.h"
#include "shell/WorkingCopy.h"
#include "store/PictureEdits.h"
#include "store/Pictures.h"
#include "store/RecordFile.h"
#include "store/Text.h"

namespace gavlin {

using namespace admin;

frmAuctionEdit::frmAuctionEdit(const std::filesystem::path& appDir, QWidget* parent)
    : QWidget(parent), dir_(appDir), file_(RecordPath<AuctionRecord>(appDir)), log_(appDir) {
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
    cmdPicture = makeButton("&Picture...", "cmdPicture");
    cmdPicture->setToolTip("Attach a photo (JPEG, PNG or WebP) to the selected item");
    imgPicture = new QLabel(this);
    imgPicture->setObjectName("imgPicture");
    imgPicture->setFixedSize(160, 160);
    imgPicture->setAlignment(Qt::AlignCenter);
    auto* buttons = new QVBoxLayout;
    for (auto* b : {cmdAddNew, cmdSaveEdit, cmdDelete, cmdCancel}) buttons->addWidget(b);
    buttons->addSpacing(12);
    buttons->addWidget(cmdPicture);
    buttons->addWidget(imgPicture);
    buttons->addStretch();

    lstCategory = new QListWidget;
    lstCategory->setObjectName("lstCategory");
    lstCategory->setUniformItemSizes(true);
    // Narrow enough on a small screen to leave the room to the fields.
    lstCategory->setMinimumWidth(lstCategory->fontMetrics().averageCharWidth() * 18);

    auto* outer = new QHBoxLayout(this);
    outer->addWidget(lstCategory, 1);
    outer->addWidget(FieldsArea(boxes), 3);
    outer->addLayout(buttons);

    QList<QWidget*> order{lstCategory};
    order << tabOrder() << cmdAddNew << cmdSaveEdit << cmdDelete << cmdCancel << cmdPicture;
    // Chains each widget to the next: list, the boxes in tabOrder() order, then the buttons.
    for (qsizetype i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);

    list_ = std::make_unique<RecordList<AuctionRecord>>(
        this, lstCategory, file_,
        RecordList<AuctionRecord>::Hooks{
            .entry = [](std::string_view b) { return AuctionEntry(b); },
            .show =
                [this](const AuctionRecord& a) {
                    // The working copy follows the shown record, so Add New starts from the last
                    // shown or saved auction.
                    AuctionCopy() = a;
                    showAuction(a);
                    showPicture(a.FileName);
                },
            .clear =
                [this] {
                    clearAuction();
                    showPicture({});
                },
            .typed = [this](const AuctionRecord& loaded) { return EncodeRecord(fromBoxes(loaded)); },
        },
        &log_);
    connect(lstCategory, &QListWidget::itemSelectionChanged, this, [this] { list_->select(); });
    // itemClicked as well as itemSelectionChanged, so clicking the entry already selected shows
    // its stored record again.
    connect(lstCategory, &QListWidget::itemClicked, this, [this] { list_->select(); });
    connect(cmdAddNew, &QPushButton::clicked, this, [this] { WithSiteLock(this, dir_, [this] { addNew(); }); });
    connect(cmdSaveEdit, &QPushButton::clicked, this, [this] { WithSiteLock(this, dir_, [this] { saveEdit(); }); });
    connect(cmdDelete, &QPushButton::clicked, this, [this] { WithSiteLock(this, dir_, [this] { deleteEntry(); }); });
    connect(cmdCancel, &QPushButton::clicked, this, &QWidget::close);
    connect(cmdPicture, &QPushButton::clicked, this, [this] { WithSiteLock(this, dir_, [this] { attachPicture(); }); });

    resize(1060, 680);
    CentreOnDisplay(this);
    // Categories are listed after build has made the boxes; clearAuction last empties them.
    list_->fill();
    fillCategories();
    clearAuction();
}

// Every field but FileName from the boxes, over the record as loaded.
AuctionRecord frmAuctionEdit::fromBoxes(const AuctionRecord& loaded) const {
    // Starting from the loaded record keeps any member the boxes do not cover; FileName is put
    // back after takeAuction, so box edits never change the item's page file name.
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
    // On a file error the categories read before it are still added.
    cmbCategory->addItems(names);
}

void frmAuctionEdit::refresh() {
    list_->fill();
    clearAuction();
}

void frmAuctionEdit::saveEdit() {
    // With nothing loaded there is nothing to change, and the window only refreshes.
    if (list_->hasLoaded()) {
        const AuctionRecord a = fromBoxes(list_->loadedRecord());
        // Refused: a box has said why; after a file error the boxes keep the operator's text.
        if (!list_->accepted(ChangeRecord(dir_, list_->loaded(), a, &log_))) return;
        AuctionCopy() = a;
    }
    refresh();
}

void frmAuctionEdit::addNew() {
    // Members not covered by the boxes come from the working copy.
    AuctionRecord a = AuctionCopy();
    takeAuction(a);
    const EditResult r = AddItem(dir_, a, &log_);
    if (!list_->accepted(r)) return;
    // The copy becomes the record as stored, decoded from the bytes AddItem returned, not the
    // boxes' text.
    AuctionCopy() = DecodeRecord<AuctionRecord>(r.bytes);
    refresh();
}

std::function<std::string(QWidget*)> frmAuctionEdit::ChoosePictureFile = [](QWidget* parent) {
    const QString file = QFileDialog::getOpenFileName(parent, "Attach a Picture", QString(),
                                                      "Pictures (*.jpg *.jpeg *.png *.webp);;All files (*)");
    // getOpenFileName returns an empty string on cancel, which attachPicture takes as no choice.
    return file.toStdString();
};

// The thumbnail of the item shown, when it has a picture.
void frmAuctionEdit::showPicture(const std::string& pageFileName) {
    // Cleared first, so an item without a picture, or one whose thumbnail cannot be loaded as a
    // pixmap, shows an empty frame.
    imgPicture->clear();
    const auto names = PictureNamesOf(pageFileName);
    if (!names) return;
    // The thumbnail file is looked up in the site's pictures directory under the name derived from
    // the page file name.
    const QPixmap thumbnail(QString::fromStdString((PicturesDirectory(dir_) / names->thumbnail).string()));
    if (!thumbnail.isNull())
        imgPicture->setPixmap(thumbnail.scaled(imgPicture->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void frmAuctionEdit::attachPicture() {
    if (!list_->hasLoaded()) {
        ShowMessage(this, "You must first select an Item to attach a Picture to", "Picture Error",
                    MsgIcon::Exclamation);
        return;
    }
    const std::string file = ChoosePictureFile(this);
    if (file.empty()) return;
    std::string photo;
    try {
        photo = ReadWholeFile(file);
    } catch (const FileError& e) {
        ShowFileError(this, e);
        return;
    }
    const PictureResult r = AttachPicture(dir_, list_->loaded(), photo, file, &log_);
    // A refusal carries its reason in r.why and is reported here; other outcomes go through
    // accepted, and the thumbnail is redrawn from the loaded record's FileName only when it is
    // accepted.
    if (r.edit.outcome == EditOutcome::Refused) {
        ShowMessage(this, "The picture was not attached: " + r.why + ".", "Picture Error", MsgIcon::Exclamation);
        return;
    }
    if (list_->accepted(r.edit)) showPicture(list_->loadedRecord().FileName);
}

void frmAuctionEdit::deleteEntry() {
    const EditResult r =
        list_->confirmAndRemove("You must first select an Item to delete", "Delete Error", TrimRight(Typed(txtName)));
    if (!r.done()) return;
    // The removal itself went through; an error after it is shown without stopping the refresh.
    if (r.afterwards) ShowFileError(this, *r.afterwards);
    // A countBefore of 1 means the last auction was removed; the operator is told before the empty
    // list is shown.
    if (r.countBefore == 1) {
        ShowMessage(this, "There are Now No Auction Items", "Alert", MsgIcon::Information);
        list_->fill();
        clearAuction();
        return;
    }
    refresh();
}

}  // namespace gavlin
