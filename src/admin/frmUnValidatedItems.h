#pragma once
// Auction validation: the auctions of auctions.dat not yet validated,
// validated one at a time. Only the flag of a record is ever changed here.
#include <QWidget>
#include <filesystem>
#include <memory>

#include "admin/AuctionFields.h"
#include "admin/RecordList.h"
#include "cli/EditLogs.h"
#include "store/RecordFile.h"

class QListWidget;
class QPushButton;

namespace gavlin {

class frmUnValidatedItems : public QWidget, public admin::AuctionFields {
    Q_OBJECT
public:
    explicit frmUnValidatedItems(const std::filesystem::path& appDir, QWidget* parent = nullptr);

    QListWidget* lstCategory;
    QPushButton *cmdValidate, *cmdCancel;

private:
    void validate();

    SiteEditLog log_;
    std::unique_ptr<admin::RecordList<AuctionRecord>> list_;
};

}  // namespace gavlin
