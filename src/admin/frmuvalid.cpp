/*
 * Builds a read-only window that lists only the users whose Validated field IsValidated rejects,
 * and validates them one at a time. Choosing a user copies it into UserCopy() and shows it, with
 * the flag as Yes or No. Validate runs under the site lock and passes that copy to validateLoaded,
 * then empties the boxes when it succeeds.
 */
#include "admin/frmuvalid.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "admin/FormSupport.h"
#include "admin/RecordList.h"
#include "platform/QtMessenger.h"
#include "shell/WindowLock.h"
#include "shell/WorkingCopy.h"
#include "store/Text.h"

namespace gavlin {

using namespace admin;

frmuvalid::frmuvalid(const std::filesystem::path& appDir, QWidget* parent) : QWidget(parent), log_(appDir) {
    setObjectName("frmuvalid");
    setWindowTitle("User Maintenance");

    auto* grid = new QGridLayout;
    build(grid);
    txtValidated = AddLineBox(grid, 2, "Validated:", "txtValidated");
    setUserReadOnly(true);
    // Every box is read-only, so the flag can change only through Validate.
    txtValidated->setReadOnly(true);

    cmdValidate = new QPushButton("&Validate", this);
    cmdValidate->setObjectName("cmdValidate");
    cmdCancel = new QPushButton("&Cancel", this);
    cmdCancel->setObjectName("cmdCancel");
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdValidate);
    buttons->addWidget(cmdCancel);
    buttons->addStretch();

    auto* heading = new QLabel("SELECT USER TO VALIDATE BELOW");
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
    outer->addWidget(heading);
    outer->addWidget(lstCategory, 1);
    outer->addLayout(buttons);

    // The boxes are read-only: the list and the buttons are what the keyboard works.
    setTabOrder(lstCategory, cmdValidate);
    setTabOrder(cmdValidate, cmdCancel);
    // Focus starts on the list, the only thing the keyboard can choose from.
    lstCategory->setFocus();

    connect(lstCategory, &QListWidget::itemSelectionChanged, this, [this] { list_->select(); });
    connect(lstCategory, &QListWidget::itemClicked, this, [this] { list_->select(); });
    connect(cmdValidate, &QPushButton::clicked, this,
            [this, dir = appDir] { WithSiteLock(this, dir, [this] { validate(); }); });
    connect(cmdCancel, &QPushButton::clicked, this, &QWidget::close);

    // Built after the connections; their lambdas read list_ only when a signal fires.
    list_ = std::make_unique<RecordList<UserRecord>>(
        this, lstCategory, RecordPath<UserRecord>(appDir),
        RecordList<UserRecord>::Hooks{
            .entry = UserEntry,
            .listed = [](std::string_view b) { return !IsValidated(FieldText<&UserRecord::Validated>(b)); },
            .show =
                [this](const UserRecord& u) {
                    UserCopy() = u;
                    showUser(u);
                    // Any flag but "Y", such as "N" or an empty one, shows as "No".
                    FillBox(txtValidated, u.Validated == "Y" ? "Yes" : "No");
                },
            .clear =
                [this] {
                    clearUser();
                    txtValidated->clear();
                },
        },
        &log_);
    resize(720, 560);
    CentreOnDisplay(this);
    // Filling comes last, once the hooks have the boxes they write to.
    list_->fill();
}

void frmuvalid::validate() {
    // When validateLoaded reports false, the boxes keep the user they show.
    if (!list_->validateLoaded("You Must Select a User to Validate!", UserCopy())) return;
    clearUser();
    txtValidated->clear();
}

}  // namespace gavlin
