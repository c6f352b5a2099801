/*
 * Binds each record type's field table to its layout constant and defines the width-fitting, Y/N
 * flag and default configuration helpers the record header declares.
 */
#include "store/Records.h"

namespace gavlin {

const std::array<FieldSpec<ConfigRecord>, 22> ConfigRecord::Fields = kConfigFields;
const std::array<FieldSpec<CategoryRecord>, 4> CategoryRecord::Fields = kCategoryFields;
const std::array<FieldSpec<UserRecord>, 11> UserRecord::Fields = kUserFields;
const std::array<FieldSpec<AuctionRecord>, 22> AuctionRecord::Fields = kAuctionFields;

// The value is cut first and padded second: "abcdef" at width 3 gives "abc", and "ab" at width 4
// gives "ab" plus two blanks.
std::string FitField(std::string_view value, std::size_t width) {
    std::string out(value.substr(0, width));
    out.resize(width, ' ');
    return out;
}

bool IsValidated(std::string_view flag) {
    return flag == "Y" || flag == "y";
}

ConfigRecord DefaultConfigRecord() {
    ConfigRecord c;
    c.CommercialMode = "N";
    c.AutoValidate = "N";
    c.EmailAddress = "auctions@example.com";
    c.MainMenuHeader = "mainhead.htm";
    c.MainMenuFooter = "mainfoot.htm";
    c.RegistrationHeader = "reghead.htm";
    c.RegistrationFooter = "regfoot.htm";
    c.ItemsHeader = "itemhead.htm";
    c.ItemsFooter = "itemfoot.htm";
    return c;
}

}  // namespace gavlin
