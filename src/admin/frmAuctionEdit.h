#pragma once
// Auction maintenance: every auction of auctions.dat, viewed, changed, added
// and deleted (with its item page).
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "admin/AuctionFields.h"
#include "admin/RecordList.h"
#include "cli/EditLogs.h"

class QLabel;
class QListWidget;
class QPushButton;

namespace gavlin {

class frmAuctionEdit : public QWidget, public admin::AuctionFields {
    Q_OBJECT
public:
    explicit frmAuctionEdit(const std::filesystem::path& appDir, QWidget* parent = nullptr);

    QListWidget* lstCategory;
    QPushButton *cmdAddNew, *cmdSaveEdit, *cmdDelete, *cmdCancel;
    // The item's photo: the button that attaches one and its thumbnail.
    QPushButton* cmdPicture;
    QLabel* imgPicture;

    // Asks for the photo to attach; empty when the operator cancels. Tests
    // replace it, since a file dialog is the desktop's.
    static std::function<std::string(QWidget*)> ChoosePictureFile;

private:
    void attachPicture();
    void showPicture(const std::string& pageFileName);
    void fillCategories();
    void addNew();
    void saveEdit();
    void deleteEntry();
    AuctionRecord fromBoxes(const AuctionRecord& loaded) const;
    void refresh();

    std::filesystem::path dir_, file_;
    SiteEditLog log_;
    std::unique_ptr<admin::RecordList<AuctionRecord>> list_;
};

}  // namespace gavlin
