/*
 * Builds the auction-validation window: a list on the left, the auction boxes from AuctionFields
 * in a scroll area, and Validate and Cancel buttons. A RecordList over the auction file fills the
 * list through hooks, and its listed hook takes only the records AuctionValidated does not report
 * as validated. Its show hook copies each chosen record into AuctionCopy() before filling the
 * boxes. Validate runs under the site lock and hands that copy to validateLoaded.
 */
#include "admin/frmUnValidatedItems.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "admin/FormSupport.h"
#include "platform/QtMessenger.h"
#include "shell/WindowLock.h"
#include "shell/WorkingCopy.h"

namespace gavlin {

using namespace admin;

frmUnValidatedItems::frmUnValidatedItems(const std::filesystem::path& appDir, QWidget* parent)
    : QWidget(parent), log_(appDir) {
    setObjectName("frmUnValidatedItems");
    setWindowTitle("Auction Items Maintenance");

    auto* boxes = new QVBoxLayout;
    build(boxes);

    cmdValidate = new QPushButton("&Validate", this);
    cmdValidate->setObjectName("cmdValidate");
    cmdCancel = new QPushButton("&Cancel", this);
    cmdCancel->setObjectName("cmdCancel");
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(cmdValidate);
    buttons->addWidget(cmdCancel);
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
    order << tabOrder() << cmdValidate << cmdCancel;
    // Chains the widgets pairwise: the list, then the field boxes in tabOrder(), then the two
    // buttons.
    for (qsizetype i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);

    connect(lstCategory, &QListWidget::itemSelectionChanged, this, [this] { list_->select(); });
    connect(lstCategory, &QListWidget::itemClicked, this, [this] { list_->select(); });
    // appDir is a reference parameter that ends with the constructor, so the lambda keeps its own
    // copy for later clicks.
    connect(cmdValidate, &QPushButton::clicked, this,
            [this, dir = appDir] { WithSiteLock(this, dir, [this] { validate(); }); });
    connect(cmdCancel, &QPushButton::clicked, this, &QWidget::close);

    resize(1060, 680);
    // list_ is made after the connections, because their lambdas read it only when a signal fires.
    list_ = std::make_unique<RecordList<AuctionRecord>>(
        this, lstCategory, RecordPath<AuctionRecord>(appDir),
        RecordList<AuctionRecord>::Hooks{
            .entry = [](std::string_view b) { return AuctionEntry(b); },
            .listed = [](std::string_view b) { return !AuctionValidated(b); },
            .show =
                [this](const AuctionRecord& a) {
                    // The working copy is set first, so that validate() later gets the record that
                    // is on show.
                    AuctionCopy() = a;
                    showAuction(a);
                },
            .clear = [this] { clearAuction(); },
        },
        &log_);
    CentreOnDisplay(this);
    list_->fill();
    // Runs after fill(), so the boxes start empty whatever the fill did.
    clearAuction();
}

void frmUnValidatedItems::validate() {
    // The boxes are cleared only when validateLoaded reports true; otherwise they keep what they
    // showed.
    if (list_->validateLoaded("You Must Select an Auction to Validate!", AuctionCopy())) clearAuction();
}

}  // namespace gavlin
