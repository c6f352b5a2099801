#pragma once
// Auction maintenance: every auction of auctions.dat, viewed, changed, added
// and deleted (with its item page).
#include <QWidget>
#include <filesystem>
#include <memory>
#include <string>

#include "admin/AuctionFields.h"
#include "admin/RecordList.h"
#include "cli/EditLogs.h"

class QListWidget;
class QPushButton;

namespace gavlin {

class frmAuctionEdit : public QWidget, public admin::AuctionFields {
    Q_OBJECT
public:
    explicit frmAuctionEdit(const std::filesystem::path& appDir, QWidget* parent = nullptr);

    QListWidget* lstCategory;
    QPushButton *cmdAddNew, *cmdSaveEdit, *cmdDelete, *cmdCancel;

private:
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
