/*
 * Builds in-memory keys for a batch: UserLookup indexes each user by a login key made of the
 * address and the password key, and ItemLookup groups auction records by their trimmed, upper-case
 * page name; add keeps both current as the batch appends.
 */
#include "mail/BatchLookups.h"

#include "store/Text.h"

namespace gavlin {

namespace {

std::string LoginKey(std::string_view address, std::string_view password) {
    // Length-prefixed so that no pair of texts can run into another.
    std::string email = EmailKey(address);
    // The length of the address key comes first, so an address that ends where a password begins
    // cannot make the same key as another pair.
    return std::to_string(email.size()) + ':' + email + PasswordKey(password);
}

std::string NameKey(std::string_view pageName) {
    return UpperAscii(TrimView(pageName));
}

}  // namespace

std::string PasswordKey(std::string_view password) {
    // Example: "  secret  xyz" is cut to "  secret  " and gives "SECRET".
    return UpperAscii(TrimView(password.substr(0, 10)));
}

UserLookup UserLookup::Load(const std::filesystem::path& reguserFile) {
    UserLookup lookup;
    lookup.users_ = UserIndex::Load(reguserFile);
    for (const UserRecord& u : lookup.users_.users())
        lookup.logins_.emplace(LoginKey(u.Email, u.Password), IsValidated(u.Validated));
    return lookup;
}

bool UserLookup::hasLogin(std::string_view address, std::string_view password) const {
    return logins_.count(LoginKey(address, password)) > 0;
}

bool UserLookup::loginValidated(std::string_view address, std::string_view password) const {
    auto it = logins_.find(LoginKey(address, password));
    return it != logins_.end() && it->second;
}

void UserLookup::add(const UserRecord& user) {
    users_.add(user);
    logins_.emplace(LoginKey(user.Email, user.Password), IsValidated(user.Validated));
}

ItemLookup ItemLookup::Load(const std::filesystem::path& auctionsFile) {
    ItemLookup lookup;
    ForEachRecordRaw(auctionsFile, AuctionRecord::Length, [&](RecordNo n, std::string_view bytes) {
        lookup.add(n, DecodeRecord<AuctionRecord>(bytes));
        return true;
    });
    return lookup;
}

bool ItemLookup::holdsName(std::string_view pageName) const {
    return byName_.count(NameKey(pageName)) > 0;
}

std::vector<BidState>* ItemLookup::items(std::string_view identification) {
    auto it = byName_.find(NameKey(identification));
    return it == byName_.end() ? nullptr : &it->second;
}

void ItemLookup::add(RecordNo record, const AuctionRecord& item) {
    byName_[NameKey(item.FileName)].push_back(
        BidState{record, NumericValue(item.HighPrice), NumericValue(item.MinBid)});
}

}  // namespace gavlin
