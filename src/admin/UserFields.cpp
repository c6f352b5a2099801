/*
 * Binds the ten user text boxes to the ten string members of UserRecord by position: kMembers and
 * boxes() list them in the same order, so showUser, takeUser, clearUser and setUserReadOnly each
 * walk both arrays with one index. An optional confirmation label, made by addConfirmationLabel,
 * is filled by showUser from the held registrations of a directory and emptied by clearUser.
 * UserEntry gives the list text of a raw user record.
 */
#include "admin/UserFields.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

#include "admin/FormSupport.h"
#include "platform/FileError.h"
#include "store/HeldRegistrations.h"
#include "store/Text.h"

namespace gavlin::admin {

namespace {
using Member = std::string UserRecord::*;
// Must stay in the order of boxes(): index i pairs this member with box i, so a swap here would
// show and store a field in the wrong box.
constexpr Member kMembers[] = {&UserRecord::Alias,   &UserRecord::RealName, &UserRecord::Password, &UserRecord::Email,
                               &UserRecord::Address, &UserRecord::City,     &UserRecord::State,    &UserRecord::Zip,
                               &UserRecord::Phone,   &UserRecord::Country};
}  // namespace

// Column 0 takes alias through mailing address and column 2 the rest, giving the two label-and-box
// column pairs.
void UserFields::build(QGridLayout* grid) {
    txtAlias = AddLineBox(grid, 0, "User Alias:", "txtAlias");
    txtRealName = AddLineBox(grid, 0, "User Real Name:", "txtRealName");
    txtPassword = AddLineBox(grid, 0, "Password:", "txtPassword");
    txtEmail = AddLineBox(grid, 0, "Email Address:", "txtEmail");
    txtAddress = AddLineBox(grid, 0, "Mailing Address:", "txtAddress");
    txtCity = AddLineBox(grid, 2, "City:", "txtCity");
    txtState = AddLineBox(grid, 2, "State:", "txtState");
    txtZip = AddLineBox(grid, 2, "Zip:", "txtZip");
    txtPhone = AddLineBox(grid, 2, "Phone:", "txtPhone");
    txtCountry = AddLineBox(grid, 2, "Country:", "txtCountry");
}

std::array<QLineEdit*, 10> UserFields::boxes() const {
    return {txtAlias, txtRealName, txtPassword, txtEmail, txtAddress, txtCity, txtState, txtZip, txtPhone, txtCountry};
}

void UserFields::showUser(const UserRecord& u) {
    const auto all = boxes();
    for (std::size_t i = 0; i < all.size(); ++i) FillBox(all[i], Shown(u.*kMembers[i]));
    // Without addConfirmationLabel there is no label, and no held-registrations file is read.
    if (!lblConfirmation) return;
    QString text;
    try {
        // The hint stays empty for any other state, for a held registration already validated, and
        // when the file cannot be read.
        const Confirmation state = HeldRegistrations::Load(confirmationsDir).state(u.Email);
        if (state == Confirmation::Held && !IsValidated(u.Validated))
            text = "Registration held: it waits for its owner's confirmation by mail";
        if (state == Confirmation::Confirmed) text = "Registration confirmed by its owner by mail";
    } catch (const FileError&) {
        // Only a hint: the boxes are what counts.
    }
    lblConfirmation->setText(text);
}

QLabel* UserFields::addConfirmationLabel(const std::filesystem::path& dir) {
    confirmationsDir = dir;
    lblConfirmation = new QLabel;
    lblConfirmation->setObjectName("lblConfirmation");
    return lblConfirmation;
}

void UserFields::takeUser(UserRecord& u) const {
    const auto all = boxes();
    for (std::size_t i = 0; i < all.size(); ++i) u.*kMembers[i] = Typed(all[i]);
}

void UserFields::clearUser() {
    for (auto* b : boxes()) b->clear();
    if (lblConfirmation) lblConfirmation->clear();
}

void UserFields::setUserReadOnly(bool readOnly) {
    for (auto* b : boxes()) b->setReadOnly(readOnly);
}

QString UserEntry(std::string_view record) {
    return Shown(TrimRight(FieldText<&UserRecord::RealName>(record)));
}

}  // namespace gavlin::admin
