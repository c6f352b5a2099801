#include "admin/frmUnValidatedItems.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "admin/FormSupport.h"
#include "platform/QtMessenger.h"
#include "shell/WindowLock.h"
#include "shell/WorkingCopy.h"

namespace gavlin {

using namespace admin;

frmUnValidatedItems::frmUnValidatedItems(const std::filesystem::path& appDir, QWidget* parent) : QWidget(parent) {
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
    lstCategory->setMinimumWidth(220);

    auto* outer = new QHBoxLayout(this);
    outer->addWidget(lstCategory, 1);
    outer->addLayout(boxes, 3);
    outer->addLayout(buttons);

    QList<QWidget*> order{lstCategory};
    order << tabOrder() << cmdValidate << cmdCancel;
    for (qsizetype i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);

    connect(lstCategory, &QListWidget::itemSelectionChanged, this, [this] { selectEntry(); });
    connect(lstCategory, &QListWidget::itemClicked, this, [this] { selectEntry(); });
    connect(cmdValidate, &QPushButton::clicked, this,
            [this, dir = appDir] { WithSiteLock(this, dir, [this] { validate(); }); });
    connect(cmdCancel, &QPushButton::clicked, this, &QWidget::close);

    resize(1060, 680);
    list_ = std::make_unique<ValidationList<AuctionRecord>>(this, lstCategory, RecordPath<AuctionRecord>(appDir),
                                                            [](std::string_view b) { return AuctionEntry(b); });
    CentreOnDisplay(this);
    list_->fill();
    clearAuction();
}

void frmUnValidatedItems::selectEntry() {
    if (auto a = list_->selected()) {
        AuctionCopy() = *a;
        showAuction(*a);
    }
}

void frmUnValidatedItems::validate() {
    if (list_->validateSelected("You Must Select an Auction to Validate!", AuctionCopy())) clearAuction();
}

}  // namespace gavlin
