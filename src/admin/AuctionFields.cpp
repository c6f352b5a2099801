/*
 * Builds the auction edit form and moves records in and out of it. build makes every box and sets
 * the widget pointers that showAuction, takeAuction, clearAuction and tabOrder use, so it must run
 * first. showAuction fills the boxes from a record as ISO-8859-1 text, and takeAuction writes them
 * back into the record it is given. AuctionEntry and AuctionValidated read single fields straight
 * from a raw record, for the list text and its filter.
 */
#include "admin/AuctionFields.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "admin/FormSupport.h"
#include "store/Text.h"

namespace gavlin::admin {

namespace {

// Both ends are included: Numbers(1, 12) gives "1" to "12".
QStringList Numbers(int first, int last) {
    QStringList out;
    for (int i = first; i <= last; ++i) out << QString::number(i);
    return out;
}

// The flag stored from the text of the validation box: "YES" in any mix of ASCII case is validated.
std::string FlagFromText(const QComboBox* box) {
    // "yes", "Yes" and "YES" give "Y"; anything else, such as "No", "Y" or empty, gives "N".
    return UpperAscii(Typed(box)) == "YES" ? "Y" : "N";
}

}  // namespace

void AuctionFields::build(QVBoxLayout* layout) {
    lblFilename = new QLabel("Filename:");
    lblFilename->setObjectName("lblFilename");
    // Selectable so the operator can copy the file name.
    lblFilename->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(lblFilename);

    auto* grid = new QGridLayout;
    // Boxes given column 0 stack down the left label/box pair and those given column 2 down the
    // right one; each goes into the next free row of its column.
    cmbValidated = AddComboBox(grid, 0, "Validated", "cmbValidated");
    cmbValidated->addItems({"Yes", "No"});
    txtName = AddLineBox(grid, 0, "Seller Alias :", "txtName");
    cmbCategory = AddComboBox(grid, 0, "Category", "cmbCategory");
    txtItemName = AddLineBox(grid, 0, "Item Name :", "txtItemName");
    txtItemUrl = AddLineBox(grid, 0, "Image URL :", "txtItemUrl");
    txtEmail = AddLineBox(grid, 0, "Seller Email:", "txtEmail");
    txtPassword = AddLineBox(grid, 0, "Seller Password :", "txtPassword");
    cmbMonth = AddComboBox(grid, 2, "End Month", "cmbMonth");
    cmbMonth->addItems(Numbers(1, 12));
    cmbDay = AddComboBox(grid, 2, "End Day", "cmbDay");
    cmbDay->addItems(Numbers(1, 31));
    txtYear = AddLineBox(grid, 2, "End Year :", "txtYear");
    cmbHour = AddComboBox(grid, 2, "End Hour", "cmbHour");
    cmbHour->addItems(Numbers(1, 23));
    txtMinBid = AddLineBox(grid, 2, "Minimum Bid :", "txtMinBid");
    // The box columns 1 and 3 share extra width 3 to 1.
    grid->setColumnStretch(1, 3);
    grid->setColumnStretch(3, 1);
    layout->addLayout(grid);

    auto* descriptionLabel = new QLabel("AUCTION ITEM DESCRIPTION");
    txtDescription = new QPlainTextEdit;
    txtDescription->setObjectName("txtDescription");
    // Tab moves the focus on rather than adding a tab character, so the tabOrder chain is kept.
    txtDescription->setTabChangesFocus(true);
    txtDescription->setMinimumHeight(90);
    descriptionLabel->setBuddy(txtDescription);
    layout->addWidget(descriptionLabel);
    // A stretch of 1 gives the description any extra height.
    layout->addWidget(txtDescription, 1);

    fraHighBid = new QGroupBox("High Bid Information");
    fraHighBid->setObjectName("fraHighBid");
    // The grids belong to the group boxes, so those captions and boxes sit inside the frames.
    auto* high = new QGridLayout(fraHighBid);
    txtHighPrice = AddLineBox(high, 0, "Highest Bid Price:", "txtHighPrice");
    txtHighBidder = AddLineBox(high, 0, "High Bidder:", "txtHighBidder");
    txtHighDate = AddLineBox(high, 0, "High Bid Date :", "txtHighDate");
    txtHighTime = AddLineBox(high, 0, "High Bid Time :", "txtHighTime");

    fraLastBid = new QGroupBox("Last Bid Information");
    fraLastBid->setObjectName("fraLastBid");
    auto* last = new QGridLayout(fraLastBid);
    txtLastPrice = AddLineBox(last, 0, "Last Bid Price :", "txtLastPrice");
    txtLastBidder = AddLineBox(last, 0, "Last Bidder :", "txtLastBidder");
    txtLastDate = AddLineBox(last, 0, "Last Bid Date :", "txtLastDate");
    txtLastTime = AddLineBox(last, 0, "Last Bid Time :", "txtLastTime");

    auto* bids = new QHBoxLayout;
    bids->addWidget(fraHighBid);
    bids->addWidget(fraLastBid);
    layout->addLayout(bids);
}

QList<QWidget*> AuctionFields::tabOrder() const {
    return {cmbValidated,  txtName,     cmbCategory, txtItemName,  txtItemUrl,    txtEmail,       txtPassword,
            cmbMonth,      cmbDay,      txtYear,     cmbHour,      txtMinBid,     txtDescription, txtHighPrice,
            txtHighBidder, txtHighDate, txtHighTime, txtLastPrice, txtLastBidder, txtLastDate,    txtLastTime};
}

void AuctionFields::showAuction(const AuctionRecord& a) {
    // The box shows Yes or No rather than the stored flag, so a saved record always gets back "Y"
    // or "N".
    FillBox(cmbValidated, IsValidated(a.Validated) ? "Yes" : "No");
    FillBox(txtName, Shown(a.SellerAlias));
    FillBox(cmbCategory, Shown(a.Category));
    FillBox(txtItemName, Shown(a.ItemName));
    FillBox(txtItemUrl, Shown(a.ImageURL));
    FillBox(cmbMonth, Shown(a.EndMonth));
    FillBox(cmbDay, Shown(a.EndDay));
    FillBox(txtYear, Shown(a.EndYear));
    FillBox(cmbHour, Shown(a.EndHour));
    // Stored CR LF and lone CR become plain line feeds for the box.
    txtDescription->setPlainText(ShownMultiLine(a.Description));
    FillBox(txtEmail, Shown(a.SellerEmail));
    FillBox(txtPassword, Shown(a.SellerPassword));
    FillBox(txtMinBid, Shown(a.MinBid));
    FillBox(txtHighPrice, Shown(a.HighPrice));
    FillBox(txtHighBidder, Shown(a.HighBidder));
    FillBox(txtHighDate, Shown(a.HighDate));
    FillBox(txtHighTime, Shown(a.HighTime));
    FillBox(txtLastPrice, Shown(a.LastPrice));
    FillBox(txtLastBidder, Shown(a.LastBidder));
    FillBox(txtLastDate, Shown(a.LastDate));
    FillBox(txtLastTime, Shown(a.LastTime));
    // The file name goes only into the label; takeAuction leaves FileName as it was in the record.
    lblFilename->setText("Filename: " + Shown(a.FileName));
}

// Only the fields shown in the form are assigned; any other field of a keeps its value.
void AuctionFields::takeAuction(AuctionRecord& a) const {
    a.Validated = FlagFromText(cmbValidated);
    a.SellerAlias = Typed(txtName);
    a.Category = Typed(cmbCategory);
    a.ItemName = Typed(txtItemName);
    a.ImageURL = Typed(txtItemUrl);
    a.EndMonth = Typed(cmbMonth);
    a.EndDay = Typed(cmbDay);
    a.EndYear = Typed(txtYear);
    a.EndHour = Typed(cmbHour);
    // An unchanged description keeps its stored bytes, whatever line ends it holds.
    const QString description = MultiLineText(txtDescription);
    // The comparison is made in the form shown. If the operator did not touch the text, the stored
    // bytes stay, so for example a lone CR is not rewritten as CR LF.
    if (description != ShownMultiLine(a.Description)) a.Description = TypedMultiLine(description);
    a.SellerEmail = Typed(txtEmail);
    a.SellerPassword = Typed(txtPassword);
    a.MinBid = Typed(txtMinBid);
    a.HighPrice = Typed(txtHighPrice);
    a.HighBidder = Typed(txtHighBidder);
    a.HighDate = Typed(txtHighDate);
    a.HighTime = Typed(txtHighTime);
    a.LastPrice = Typed(txtLastPrice);
    a.LastBidder = Typed(txtLastBidder);
    a.LastDate = Typed(txtLastDate);
    a.LastTime = Typed(txtLastTime);
}

void AuctionFields::clearAuction() {
    for (QComboBox* c : {cmbValidated, cmbCategory, cmbMonth, cmbDay, cmbHour}) {
        // Index -1 with empty edit text leaves the box blank but keeps its list of choices.
        c->setCurrentIndex(-1);
        c->setEditText(QString());
    }
    for (QLineEdit* t :
         {txtName, txtItemName, txtItemUrl, txtYear, txtEmail, txtPassword, txtMinBid, txtHighPrice, txtHighBidder,
          txtHighDate, txtHighTime, txtLastPrice, txtLastBidder, txtLastDate, txtLastTime})
        t->clear();
    txtDescription->clear();
}

QString AuctionEntry(std::string_view b) {
    // Both fields are trimmed and joined with one space: "bob  " and " lamp" give "bob lamp".
    return Shown(Trim(FieldText<&AuctionRecord::SellerAlias>(b)) + " " + Trim(FieldText<&AuctionRecord::ItemName>(b)));
}

bool AuctionValidated(std::string_view b) {
    // Reads only the Validated field from the raw bytes, with no full decode of the record.
    return IsValidated(FieldText<&AuctionRecord::Validated>(b));
}

}  // namespace gavlin::admin
