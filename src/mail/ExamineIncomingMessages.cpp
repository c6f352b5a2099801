#include "mail/ExamineIncomingMessages.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "mail/BatchLookups.h"
#include "mail/ConsumedIds.h"
#include "mail/MessageText.h"
#include "platform/Clock.h"
#include "platform/Interrupt.h"
#include "store/AppDir.h"
#include "store/Directory.h"
#include "store/FullAddresses.h"
#include "store/Journal.h"
#include "store/NewItemPageName.h"
#include "store/RecordFile.h"
#include "store/Text.h"
#include "store/UserIndex.h"

namespace gavlin {

namespace {

constexpr const char* kJoinedFile = "pass.2";
constexpr const char* kDecodedFile = "pass.3";
constexpr const char* kNotRegistered = "Not Registered as User";

// A work file written one CR LF line at a time; created with its first line.
class LineWriter {
public:
    explicit LineWriter(std::filesystem::path file) : file_(std::move(file)) {}

    void add(std::string_view line) {
        if (!f_) {
            const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, kPrivateFileMode);
            if (fd >= 0) {
                f_.reset(::fdopen(fd, "ab"));
                if (!f_) ::close(fd);
            }
            if (!f_) throw FileError(file_, "write", errno);
        }
        if (std::fwrite(line.data(), 1, line.size(), f_.get()) != line.size() ||
            std::fwrite("\r\n", 1, 2, f_.get()) != 2 || std::fflush(f_.get()) != 0)
            throw FileError(file_, "write", errno);
    }

    void close() {
        if (f_ && std::fclose(f_.release()) != 0) throw FileError(file_, "write", errno);
    }

private:
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::filesystem::path file_;
    std::unique_ptr<std::FILE, Closer> f_;
};

// The record changes of one file in a batch, held until the batch commits so
// that they reach the disk as one journalled unit.
class PendingRecords {
public:
    PendingRecords(std::filesystem::path file, int length)
        : file_(std::move(file)), length_(length), base_(RecordCountRaw(file_, length)) {}

    RecordNo append(std::string bytes) {
        appended_.push_back(std::move(bytes));
        return base_ + static_cast<RecordNo>(appended_.size());
    }
    std::string read(RecordNo n) const {
        if (n > base_) return appended_.at(static_cast<std::size_t>(n - base_ - 1));
        auto it = rewritten_.find(n);
        return it != rewritten_.end() ? it->second : ReadRecordRaw(file_, length_, n);
    }
    void write(RecordNo n, std::string bytes) {
        if (n > base_)
            appended_.at(static_cast<std::size_t>(n - base_ - 1)) = std::move(bytes);
        else
            rewritten_[n] = std::move(bytes);
    }
    const std::vector<std::string>& appended() const { return appended_; }

    // Notes in the journal what the writes will overwrite.
    void note(Journal& journal) const {
        if (appended_.empty() && rewritten_.empty()) return;
        journal.noteLength(file_);
        // Only the bytes that change: a bid touches a few fields of a long record.
        for (const auto& [n, bytes] : rewritten_) {
            const std::string original = ReadRecordRaw(file_, length_, n);
            std::size_t first = 0, last = original.size();
            while (first < last && original[first] == bytes[first]) ++first;
            while (last > first && original[last - 1] == bytes[last - 1]) --last;
            if (first < last)
                journal.noteBytes(file_, (n - 1) * length_ + static_cast<std::int64_t>(first),
                                  std::string_view(original).substr(first, last - first));
        }
        if (!appended_.empty() && FileExists(file_)) {
            // A damaged file's partial tail is overwritten by the first new record.
            std::string tail = ReadWholeFileFrom(file_, base_ * length_);
            if (!tail.empty()) journal.noteBytes(file_, base_ * length_, tail);
        }
    }
    void apply() const {
        if (appended_.empty() && rewritten_.empty()) return;
        std::string all;
        all.reserve(appended_.size() * static_cast<std::size_t>(length_));
        for (const std::string& b : appended_) all += b;
        ApplyRecordChanges(file_, length_, base_, {rewritten_.begin(), rewritten_.end()}, all);
    }

private:
    std::filesystem::path file_;
    int length_;
    RecordNo base_;
    std::vector<std::string> appended_;
    std::map<RecordNo, std::string> rewritten_;
};

std::string Value(std::string_view text, std::string_view key) {
    auto v = KeyValue(text, key);
    return v ? std::string(*v) : std::string();
}

std::string TwoDigits(int v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

std::string BidDate(const LocalTime& t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", t.month, t.day, t.year);
    return buf;
}

struct Batch {
    std::filesystem::path dir;
    StatusLog& log;
    std::string validated;  // "Y" or "N", from AutoValidate
    PendingRecords& userFile;
    PendingRecords& auctionFile;
    FullAddresses& addresses;
    std::string& newAddresses;                 // lines for addresses.txt
    std::optional<UserIndex> registered = {};  // read only when a long address asks for it

    void keepAddress(std::string_view address) {
        if (addresses.add(address)) newAddresses += Trim(address) + "\n";
    }

    // A registration whose address the user file would store like another
    // person's: the records could not tell them apart, so mail for one would
    // go to the other.
    bool storedLikeAnother(const std::string& address) {
        const std::string* kept = addresses.byKey(address);
        if (!kept && IsLongAddress(address)) {
            if (!registered) {
                registered = UserIndex::Load(RecordPath<UserRecord>(dir));
                for (const std::string& bytes : userFile.appended()) registered->add(DecodeRecord<UserRecord>(bytes));
            }
            if (const UserRecord* u = registered->byEmail(address)) {
                log.addLine("Registration for " + address + " refused: the user file keeps only the first 25 " +
                            "characters, and they are those of " + Trim(u->Email) + ", who is registered already");
                return true;
            }
        }
        if (kept && UpperAscii(*kept) != UpperAscii(address)) {
            log.addLine("Registration for " + address + " refused: the user file keeps only the first 25 " +
                        "characters, and they are those of " + *kept + ", who is registered already");
            return true;
        }
        return false;
    }

    void registration(std::string_view text) {
        if (auto email = KeyValue(text, "EMAIL=")) {
            const std::string address = Trim(*email);
            if (!address.empty() && storedLikeAnother(address)) return;
        }
        UserRecord u;
        u.Validated = validated;
        const struct {
            const char* key;
            std::string UserRecord::*field;
        } keys[] = {{"ALIAS=", &UserRecord::Alias},       {"REALNAME=", &UserRecord::RealName},
                    {"PASSWORD=", &UserRecord::Password}, {"EMAIL=", &UserRecord::Email},
                    {"ADDRESS=", &UserRecord::Address},   {"CITY=", &UserRecord::City},
                    {"STATE=", &UserRecord::State},       {"ZIP=", &UserRecord::Zip},
                    {"PHONE=", &UserRecord::Phone},       {"COUNTRY=", &UserRecord::Country}};
        for (const auto& k : keys) {
            auto v = KeyValue(text, k.key);
            u.*k.field = v ? std::string(*v) : std::string();
            if (v && k.field == &UserRecord::RealName)
                log.addLine("Adding " + Trim(FitField(u.RealName, 30)) + " To user Database");
        }
        userFile.append(EncodeRecord(u));
        if (registered) registered->add(DecodeRecord<UserRecord>(EncodeRecord(u)));
        keepAddress(u.Email);
    }

    void newItem(std::string_view text, const UserLookup& users, ItemLookup& items,
                 const std::unordered_set<std::string>& htmlFiles) {
        AuctionRecord a;
        a.Validated = validated;
        const struct {
            const char* key;
            std::string AuctionRecord::*field;
        } keys[] = {{"CATEGORY=", &AuctionRecord::Category}, {"ITEMNAME=", &AuctionRecord::ItemName},
                    {"IMAGEURL=", &AuctionRecord::ImageURL}, {"ENDMONTH=", &AuctionRecord::EndMonth},
                    {"ENDDAY=", &AuctionRecord::EndDay},     {"ENDYEAR=", &AuctionRecord::EndYear},
                    {"ENDTIME=", &AuctionRecord::EndHour},   {"DESCRIPTION=", &AuctionRecord::Description},
                    {"EMAIL=", &AuctionRecord::SellerEmail}, {"PASSWORD=", &AuctionRecord::SellerPassword},
                    {"MINBID=", &AuctionRecord::MinBid}};
        for (const auto& k : keys) {
            auto v = KeyValue(text, k.key);
            a.*k.field = v ? std::string(*v) : std::string();
            if (v && k.field == &AuctionRecord::ItemName)
                log.addLine("Adding " + Trim(FitField(a.ItemName, 25)) + " To Auctions Database");
        }
        a.FileName = NewItemPageName(
            dir, [&](std::string_view name) { return items.holdsName(name) || htmlFiles.count(UpperAscii(name)) > 0; });
        a.SellerAlias = kNotRegistered;
        if (const UserRecord* seller = users.byEmail(FitField(a.SellerEmail, 25))) a.SellerAlias = seller->Alias;
        keepAddress(a.SellerEmail);
        RecordNo n = auctionFile.append(EncodeRecord(a));
        items.add(n, DecodeRecord<AuctionRecord>(EncodeRecord(a)));
    }

    void bid(std::string_view text, const UserLookup& users, ItemLookup& items) {
        const std::string identification = Value(text, "IDENTIFICATION=");
        const std::string password = Value(text, "PASSWORD=");
        const std::string email = Value(text, "EMAIL=");
        const std::string amount = Value(text, "ITEMBID=");
        if (!users.hasLogin(email, password)) return;
        std::vector<BidState>* candidates = items.items(identification);
        if (!candidates) return;
        const double value = NumericValue(amount);
        for (BidState& item : *candidates) {
            if (!(value > item.highPrice && value >= item.minBid)) continue;
            log.addLine("Adding New High Bidder" + Trim(email) + " To Auctions Database");
            AuctionRecord a = DecodeRecord<AuctionRecord>(auctionFile.read(item.record));
            a.LastPrice = a.HighPrice;
            a.LastBidder = a.HighBidder;
            a.LastDate = a.HighDate;
            a.LastTime = a.HighTime;
            const LocalTime now = Now();
            a.HighPrice = amount;
            a.HighBidder = email;
            a.HighDate = BidDate(now);
            a.HighTime = TwoDigits(now.hour);
            auctionFile.write(item.record, EncodeRecord(a));
            keepAddress(email);
            item.highPrice = NumericValue(FitField(amount, 10));
            return;
        }
    }
};

std::unordered_set<std::string> HtmlFileNames(const std::filesystem::path& dir) {
    std::unordered_set<std::string> names;
    const auto html = HtmlDirectory(dir);
    std::error_code ec;
    if (std::filesystem::is_directory(html, ec))
        for (const std::string& name : ListFilesEndingWith(html, "")) names.insert(UpperAscii(name));
    return names;
}

}  // namespace

// The batch is one journalled unit: the new and changed records, the ids of
// the carried-out messages and the deletion of exactly the message files that
// were listed here (with their ".uid" files) are committed together, or,
// after an error or a signal, none of it happens and the work files go too.
void ExamineIncomingMessages(const std::filesystem::path& dir, StatusLog& log) {
    const ConfigRecord config = ReadConfig(dir);
    const auto joinedFile = dir / kJoinedFile;
    const auto decodedFile = dir / kDecodedFile;
    DeleteFile(joinedFile);
    DeleteFile(decodedFile);
    log.addLine("Examining Incoming Messages");

    const std::vector<std::string> messageFiles = ListFilesEndingWith(dir, ".msg");
    if (messageFiles.empty()) return;

    InterruptibleRun interruptible;
    Journal journal(dir);
    journal.noteWorkFile(joinedFile);
    journal.noteWorkFile(decodedFile);
    journal.sync();

    std::vector<std::string> texts;
    std::string consumedIds;
    {
        LineWriter joined(joinedFile);
        std::vector<bool> quoted;
        std::vector<std::string> joinedTexts;
        for (const std::string& name : messageFiles) {
            CheckInterrupted();
            log.addLine("Examining Message : " + name);
            CollectedMessage m = CollectMessage(ReadWholeFile(dir / name));
            if (!m.recognised) continue;
            if (std::string id = MessageId(dir, name); !id.empty()) consumedIds += id + "\n";
            joined.add(m.joined);
            log.addLine("Message " + name + " is an Incoming Gavlin Message!");
            quoted.push_back(m.quotedPrintable);
            joinedTexts.push_back(std::move(m.joined));
        }
        joined.close();

        if (!joinedTexts.empty()) {
            LineWriter decoded(decodedFile);
            for (std::size_t i = 0; i < joinedTexts.size(); ++i) {
                texts.push_back(DecodeText(joinedTexts[i], quoted[i]));
                std::string().swap(joinedTexts[i]);
                decoded.add(texts.back());
            }
            decoded.close();
        }
    }

    PendingRecords userFile(RecordPath<UserRecord>(dir), UserRecord::Length);
    PendingRecords auctionFile(RecordPath<AuctionRecord>(dir), AuctionRecord::Length);
    FullAddresses addresses = FullAddresses::Load(dir);
    std::string newAddresses;
    if (!texts.empty()) {
        Batch batch{dir,       log,         TrimView(config.AutoValidate) == "Y" ? "Y" : "N", userFile, auctionFile,
                    addresses, newAddresses};
        for (const std::string& t : texts)
            if (HoldsKey(t, kRegisterMarker)) batch.registration(t);

        UserLookup users = UserLookup::Load(RecordPath<UserRecord>(dir));
        for (const std::string& bytes : userFile.appended()) users.add(DecodeRecord<UserRecord>(bytes));
        ItemLookup items = ItemLookup::Load(RecordPath<AuctionRecord>(dir));
        const auto htmlFiles = HtmlFileNames(dir);
        for (const std::string& t : texts)
            if (HoldsKey(t, kNewAuctionMarker)) batch.newItem(t, users, items, htmlFiles);
        for (const std::string& t : texts)
            if (HoldsKey(t, kNewBidMarker)) batch.bid(t, users, items);
    }

    CheckInterrupted();
    const auto idsFile = dir / kConsumedIdsFile;
    userFile.note(journal);
    auctionFile.note(journal);
    if (!consumedIds.empty()) journal.noteLength(idsFile);
    const auto addressesFile = FullAddressesPath(dir);
    if (!newAddresses.empty()) journal.noteLength(addressesFile);
    journal.sync();
    userFile.apply();
    auctionFile.apply();
    if (!consumedIds.empty()) AppendToFile(idsFile, consumedIds);
    if (!newAddresses.empty()) AppendToFile(addressesFile, newAddresses);

    for (const std::string& name : messageFiles) {
        journal.finishByDelete(dir / name);
        journal.finishByDelete(dir / IdFileName(name));
    }
    CheckInterrupted();
    journal.commit();
}

void DeleteMessageFiles(const std::filesystem::path& dir) {
    for (const std::string& name : ListFilesEndingWith(dir, ".msg")) DeleteFile(dir / name);
    DeleteFile(dir / kJoinedFile);
    DeleteFile(dir / kDecodedFile);
}

void DeleteWorkFiles(const std::filesystem::path& dir) {
    DeleteFile(dir / kJoinedFile);
    DeleteFile(dir / kDecodedFile);
}

}  // namespace gavlin
