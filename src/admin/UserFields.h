#pragma once
// The ten text boxes of a user, shared by the user maintenance and the user
// validation windows.
#include <QString>
#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "store/Records.h"

class QGridLayout;
class QLabel;
class QLineEdit;

namespace gavlin::admin {

struct UserFields {
    QLineEdit *txtAlias, *txtRealName, *txtPassword, *txtEmail, *txtAddress, *txtCity, *txtState, *txtZip, *txtPhone,
        *txtCountry;

    // Adds the boxes with their labels as rows of the grid (two columns of label and box).
    void build(QGridLayout* grid);
    void showUser(const UserRecord& u);
    void takeUser(UserRecord& u) const;
    void clearUser();
    void setUserReadOnly(bool readOnly);
    std::array<QLineEdit*, 10> boxes() const;

    // A line that says whether a registration waits for its owner's
    // confirmation or was confirmed (held.txt of the site in dir); empty for
    // every other user. showUser and clearUser keep it up to date.
    QLabel* addConfirmationLabel(const std::filesystem::path& dir);
    QLabel* lblConfirmation = nullptr;
    std::filesystem::path confirmationsDir;
};

// How both user windows list a user.
QString UserEntry(std::string_view record);

}  // namespace gavlin::admin
