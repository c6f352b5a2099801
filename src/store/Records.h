#pragma once
// Fixed-length record layouts of the four record files. Each field is 8-bit
// text (ISO-8859-1) of a fixed width; a record is its fields back to back.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace gavlin {

template <class R>
struct FieldSpec {
    const char* name;
    int width;
    int offset;
    std::string R::*member;
};

struct ConfigRecord {
    std::string Reserved1, Reserved2, CommercialMode, AutoValidate, FTPLogonName, FTPLogonPassword, FTPHostName,
        FTPUploadDirectory, EmailAddress, EmailUserName, EmailPop3HostName, EmailPop3UserName, EmailPop3Password,
        EmailSMTPHostName, EmailSMTPUserName, EmailSMTPPassword, MainMenuHeader, MainMenuFooter, RegistrationHeader,
        RegistrationFooter, ItemsHeader, ItemsFooter;

    static constexpr int Length = 6417;
    static constexpr const char* FileName = "config.dat";
    static const std::array<FieldSpec<ConfigRecord>, 22> Fields;
};

struct CategoryRecord {
    std::string CatName, CatHeader, CatFooter, CatURL;

    static constexpr int Length = 5000;
    static constexpr const char* FileName = "category.dat";
    static const std::array<FieldSpec<CategoryRecord>, 4> Fields;
};

struct UserRecord {
    std::string Alias, RealName, Password, Email, Address, City, State, Zip, Phone, Country, Validated;

    static constexpr int Length = 276;
    static constexpr const char* FileName = "reguser.dat";
    static const std::array<FieldSpec<UserRecord>, 11> Fields;
};

struct AuctionRecord {
    std::string FileName, Validated, SellerAlias, Category, ItemName, ImageURL, EndMonth, EndDay, EndYear, EndHour,
        Description, SellerEmail, SellerPassword, MinBid, HighPrice, HighBidder, HighDate, HighTime, LastPrice,
        LastBidder, LastDate, LastTime;

    static constexpr int Length = 6767;
    static constexpr const char* FileNameOnDisk = "auctions.dat";
    static const std::array<FieldSpec<AuctionRecord>, 22> Fields;
};

// The layouts: name, width and offset of every field, in record order.
#define GF(R, name, width, offset)     \
    FieldSpec<R> {                     \
#name, width, offset, &R::name \
    }

inline constexpr std::array<FieldSpec<ConfigRecord>, 22> kConfigFields = {{
    GF(ConfigRecord, Reserved1, 30, 0),
    GF(ConfigRecord, Reserved2, 15, 30),
    GF(ConfigRecord, CommercialMode, 1, 45),
    GF(ConfigRecord, AutoValidate, 1, 46),
    GF(ConfigRecord, FTPLogonName, 25, 47),
    GF(ConfigRecord, FTPLogonPassword, 25, 72),
    GF(ConfigRecord, FTPHostName, 50, 97),
    GF(ConfigRecord, FTPUploadDirectory, 75, 147),
    GF(ConfigRecord, EmailAddress, 30, 222),
    GF(ConfigRecord, EmailUserName, 25, 252),
    GF(ConfigRecord, EmailPop3HostName, 30, 277),
    GF(ConfigRecord, EmailPop3UserName, 20, 307),
    GF(ConfigRecord, EmailPop3Password, 20, 327),
    GF(ConfigRecord, EmailSMTPHostName, 30, 347),
    GF(ConfigRecord, EmailSMTPUserName, 20, 377),
    GF(ConfigRecord, EmailSMTPPassword, 20, 397),
    GF(ConfigRecord, MainMenuHeader, 1000, 417),
    GF(ConfigRecord, MainMenuFooter, 1000, 1417),
    GF(ConfigRecord, RegistrationHeader, 1000, 2417),
    GF(ConfigRecord, RegistrationFooter, 1000, 3417),
    GF(ConfigRecord, ItemsHeader, 1000, 4417),
    GF(ConfigRecord, ItemsFooter, 1000, 5417),
}};

inline constexpr std::array<FieldSpec<CategoryRecord>, 4> kCategoryFields = {{
    GF(CategoryRecord, CatName, 1000, 0),
    GF(CategoryRecord, CatHeader, 1000, 1000),
    GF(CategoryRecord, CatFooter, 1000, 2000),
    GF(CategoryRecord, CatURL, 2000, 3000),
}};

inline constexpr std::array<FieldSpec<UserRecord>, 11> kUserFields = {{
    GF(UserRecord, Alias, 30, 0),
    GF(UserRecord, RealName, 30, 30),
    GF(UserRecord, Password, 10, 60),
    GF(UserRecord, Email, 25, 70),
    GF(UserRecord, Address, 75, 95),
    GF(UserRecord, City, 25, 170),
    GF(UserRecord, State, 10, 195),
    GF(UserRecord, Zip, 20, 205),
    GF(UserRecord, Phone, 20, 225),
    GF(UserRecord, Country, 30, 245),
    GF(UserRecord, Validated, 1, 275),
}};

inline constexpr std::array<FieldSpec<AuctionRecord>, 22> kAuctionFields = {{
    GF(AuctionRecord, FileName, 12, 0),          GF(AuctionRecord, Validated, 1, 12),
    GF(AuctionRecord, SellerAlias, 30, 13),      GF(AuctionRecord, Category, 1000, 43),
    GF(AuctionRecord, ItemName, 25, 1043),       GF(AuctionRecord, ImageURL, 500, 1068),
    GF(AuctionRecord, EndMonth, 2, 1568),        GF(AuctionRecord, EndDay, 2, 1570),
    GF(AuctionRecord, EndYear, 4, 1572),         GF(AuctionRecord, EndHour, 2, 1576),
    GF(AuctionRecord, Description, 5000, 1578),  GF(AuctionRecord, SellerEmail, 25, 6578),
    GF(AuctionRecord, SellerPassword, 10, 6603), GF(AuctionRecord, MinBid, 10, 6613),
    GF(AuctionRecord, HighPrice, 10, 6623),      GF(AuctionRecord, HighBidder, 30, 6633),
    GF(AuctionRecord, HighDate, 30, 6663),       GF(AuctionRecord, HighTime, 2, 6693),
    GF(AuctionRecord, LastPrice, 10, 6695),      GF(AuctionRecord, LastBidder, 30, 6705),
    GF(AuctionRecord, LastDate, 30, 6735),       GF(AuctionRecord, LastTime, 2, 6765),
}};

#undef GF

// Every layout covers its record exactly: each field starts where the one
// before it ends, and the last ends at the record's length.
template <class R, std::size_t N>
constexpr bool LayoutAddsUp(const std::array<FieldSpec<R>, N>& fields, int length) {
    int at = 0;
    for (const auto& f : fields) {
        if (f.offset != at || f.width <= 0) return false;
        at += f.width;
    }
    return at == length;
}
static_assert(LayoutAddsUp(kConfigFields, ConfigRecord::Length));
static_assert(LayoutAddsUp(kCategoryFields, CategoryRecord::Length));
static_assert(LayoutAddsUp(kUserFields, UserRecord::Length));
static_assert(LayoutAddsUp(kAuctionFields, AuctionRecord::Length));

template <class R>
struct LayoutOf;
template <>
struct LayoutOf<ConfigRecord> {
    static constexpr const auto& fields = kConfigFields;
};
template <>
struct LayoutOf<CategoryRecord> {
    static constexpr const auto& fields = kCategoryFields;
};
template <>
struct LayoutOf<UserRecord> {
    static constexpr const auto& fields = kUserFields;
};
template <>
struct LayoutOf<AuctionRecord> {
    static constexpr const auto& fields = kAuctionFields;
};

template <class M>
struct RecordOfMember;
template <class R>
struct RecordOfMember<std::string R::*> {
    using type = R;
};

// The layout entry of one field, found at compile time: FieldSpecOf<&AuctionRecord::HighPrice>().
template <auto Member>
constexpr const FieldSpec<typename RecordOfMember<decltype(Member)>::type>& FieldSpecOf() {
    using R = typename RecordOfMember<decltype(Member)>::type;
    for (const auto& f : LayoutOf<R>::fields)
        if (f.member == Member) return f;
    throw "no such field";  // not a constant expression: a compile error
}

// The stored bytes of one field of a raw record, by name:
// FieldText<&AuctionRecord::HighPrice>(bytes). bytes must hold a whole record.
template <auto Member>
std::string_view FieldText(std::string_view bytes) {
    constexpr auto f = FieldSpecOf<Member>();
    return bytes.substr(static_cast<std::size_t>(f.offset), static_cast<std::size_t>(f.width));
}

// The file name of each record type (AuctionRecord has a field called FileName).
template <class R>
constexpr const char* RecordFileName() {
    return R::FileName;
}
template <>
constexpr const char* RecordFileName<AuctionRecord>() {
    return AuctionRecord::FileNameOnDisk;
}

// A value stored in a field: cut to the width, padded with blanks.
std::string FitField(std::string_view value, std::size_t width);

template <class R>
std::string EncodeRecord(const R& r) {
    std::string out;
    out.reserve(R::Length);
    for (const auto& f : R::Fields) out += FitField(r.*(f.member), static_cast<std::size_t>(f.width));
    return out;
}

// bytes must hold at least R::Length bytes.
template <class R>
R DecodeRecord(std::string_view bytes) {
    R r;
    for (const auto& f : R::Fields)
        r.*(f.member) =
            std::string(bytes.substr(static_cast<std::size_t>(f.offset), static_cast<std::size_t>(f.width)));
    return r;
}

// Field access by name; nullptr when the record type has no such field.
template <class R>
std::string* FieldByName(R& r, std::string_view name) {
    for (const auto& f : R::Fields)
        if (name == f.name) return &(r.*(f.member));
    return nullptr;
}

ConfigRecord DefaultConfigRecord();

// A user's or an auction's Validated flag: "Y" in either case.
bool IsValidated(std::string_view flag);

}  // namespace gavlin
