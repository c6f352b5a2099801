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

#include "closeout/RunOutputs.h"
#include "mail/Attachments.h"
#include "mail/AutomaticMail.h"
#include "mail/BatchLookups.h"
#include "mail/Confirmations.h"
#include "mail/ConsumedIds.h"
#include "mail/MessageText.h"
#include "mail/Receipts.h"
#include "platform/Clock.h"
#include "platform/Interrupt.h"
#include "store/AppDir.h"
#include "store/Directory.h"
#include "store/FullAddresses.h"
#include "store/HeldRegistrations.h"
#include "store/Journal.h"
#include "store/NewItemPageName.h"
#include "store/NoticeSettings.h"
#include "store/Pictures.h"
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
    return FormValue(text, key).value_or(std::string());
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
    std::optional<UserIndex> registered = {};  // read at the first registration that gives an address
    BatchReceipts* receipts = nullptr;         // what the visitors hear back; nullptr when nothing is sent
    std::size_t message = 0;                   // the message whose text is being carried out
    // Registrations waiting for their owner's reply; nullptr when a site does not ask for one.
    HeldRegistrations* held = nullptr;
    // Each message's From: address, while registrations need confirming.
    const std::vector<std::string>* senders = nullptr;
    // Each text's message file, while pictures come from mail; the journal
    // that renames the pictures into HTML/pictures when the batch commits.
    const std::vector<std::string>* messageFiles = nullptr;
    PictureSettings pictures = {};
    Journal* journal = nullptr;
    ExamineCounts* counts = nullptr;  // what the batch did, for the caller's summary
    void stored() {
        if (counts) ++counts->stored;
    }

    void keepAddress(std::string_view address) {
        if (addresses.add(address)) newAddresses += Trim(address) + "\n";
    }

    // The users registered so far, this batch's registrations included.
    UserIndex& registeredUsers() {
        if (!registered) {
            registered = UserIndex::Load(RecordPath<UserRecord>(dir));
            for (const std::string& bytes : userFile.appended()) registered->add(DecodeRecord<UserRecord>(bytes));
        }
        return *registered;
    }

    // A registration whose address the user file would store like another
    // person's: the records could not tell them apart, so mail for one would
    // go to the other.
    bool storedLikeAnother(const std::string& address) {
        const std::string* kept = addresses.byKey(address);
        if (!kept && IsLongAddress(address)) {
            if (const UserRecord* u = registeredUsers().byEmail(address)) {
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

    // An address registers once: a second registration would give whoever
    // sent it a password for the member's address, and with it their name.
    bool registeredAlready(const std::string& address) {
        if (!registeredUsers().byEmail(address)) return false;
        log.addLine("Registration for " + address + " refused: the address is registered already");
        return true;
    }

    void registration(std::string_view text) {
        if (auto email = FormValue(text, "EMAIL=")) {
            const std::string address = Trim(*email);
            const char* why = address.empty()              ? nullptr
                              : storedLikeAnother(address) ? "address-taken"
                              : registeredAlready(address) ? "already-registered"
                                                           : nullptr;
            if (why) {
                if (receipts && receipts->receiptsOn())
                    receipts->receipt(message, address, "registration-refused",
                                      {{"email", OneLineValue(address)}, {"reason", receipts->reason(why, {})}});
                return;
            }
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
            auto v = FormValue(text, k.key);
            u.*k.field = v.value_or(std::string());
            if (v && k.field == &UserRecord::RealName) {
                log.addLine("Adding " + Trim(FitField(u.RealName, 30)) + " To user Database");
                stored();
            }
        }
        const std::string code = holdUnlessFromItsOwnAddress(u);
        userFile.append(EncodeRecord(u));
        if (registered) registered->add(DecodeRecord<UserRecord>(EncodeRecord(u)));
        keepAddress(u.Email);
        if (receipts && !code.empty())
            receipts->confirmation(message, Trim(u.Email),
                                   {{"alias", OneLineValue(FitField(u.Alias, 30))},
                                    {"name", OneLineValue(FitField(u.RealName, 30))},
                                    {"email", OneLineValue(u.Email)},
                                    {"token", code}});
        else if (receipts)
            receipts->receipt(message, Trim(u.Email), validated == "Y" ? "registered" : "registration-waiting",
                              {{"alias", OneLineValue(FitField(u.Alias, 30))},
                               {"name", OneLineValue(FitField(u.RealName, 30))},
                               {"email", OneLineValue(u.Email)}});
    }

    void newItem(std::string_view text, const UserLookup& users, ItemLookup& items,
                 const std::unordered_set<std::string>& htmlFiles) {
        if (refusedMinBid(text)) return;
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
            auto v = FormValue(text, k.key);
            a.*k.field = v.value_or(std::string());
            if (v && k.field == &AuctionRecord::ItemName) {
                log.addLine("Adding " + Trim(FitField(a.ItemName, 25)) + " To Auctions Database");
                stored();
            }
        }
        a.FileName = NewItemPageName(
            dir, [&](std::string_view name) { return items.holdsName(name) || htmlFiles.count(UpperAscii(name)) > 0; });
        // The seller is the registered user only when the password is theirs,
        // compared as a bid compares it: otherwise anyone who knows a
        // member's address could offer items under the member's name.
        a.SellerAlias = kNotRegistered;
        const UserRecord* seller = users.byEmail(FitField(a.SellerEmail, 25));
        const bool passwordMatches = seller && users.hasLogin(a.SellerEmail, a.SellerPassword);
        if (passwordMatches) a.SellerAlias = seller->Alias;
        keepAddress(a.SellerEmail);
        RecordNo n = auctionFile.append(EncodeRecord(a));
        const AuctionRecord stored = DecodeRecord<AuctionRecord>(EncodeRecord(a));
        items.add(n, stored);
        if (pictures.fromMail) takePicture(stored.FileName);
        if (receipts) {
            const char* kind = seller && !passwordMatches ? "item-not-yours"
                               : validated == "Y"         ? "item-live"
                                                          : "item-waiting";
            receipts->receipt(message, Trim(a.SellerEmail), kind,
                              {{"item", OneLineValue(stored.ItemName)},
                               {"alias", OneLineValue(stored.SellerAlias)},
                               {"email", OneLineValue(a.SellerEmail)},
                               {"minbid", OneLineValue(stored.MinBid)},
                               {"end", OneLineValue(BatchReceipts::EndText(stored))},
                               {"page", receipts->pageAddress(stored.FileName)}});
        }
    }

    // The first JPEG, PNG or WebP attachment of the message becomes the new
    // item's picture, made in the staging folder and renamed into
    // HTML/pictures by the commit: a batch that is undone leaves none.
    void takePicture(const std::string& pageName) {
        const std::string& file = messageFiles->at(message);
        bool tried = false;
        for (const Attachment& at : MessageAttachments(ReadWholeFile(dir / file))) {
            const std::string label = AttachmentLabel(at);
            const std::string_view kind = PictureKind(at.bytes);
            if (kind.empty() || tried) {
                log.addLine(
                    "Attachment " + label + " of message " + file + " is ignored: " +
                    (kind.empty() ? "it is not a JPEG, PNG or WebP picture" : "only the first picture is taken"));
                continue;
            }
            tried = true;
            const long long size = static_cast<long long>(at.bytes.size());
            if (size > pictures.maxBytes) {
                log.addLine("Picture " + label + " of message " + file + " refused: its " + SizeText(size) +
                            " are more than the " + SizeText(pictures.maxBytes) + " allowed");
                continue;
            }
            MadePicture made;
            try {
                made = ThePictureMaker().make(at.bytes);
            } catch (const PictureError& e) {
                log.addLine("Picture " + label + " of message " + file + " is ignored: " + e.what());
                continue;
            }
            const auto names = PictureNamesOf(pageName);
            if (!names) continue;
            const std::filesystem::path folder = PicturesDirectory(dir);
            std::error_code ec;
            std::filesystem::create_directories(folder, ec);
            if (ec) throw FileError(folder, "create", ec.value());
            const std::filesystem::path staging = journal->staging();
            WriteWholeFileSynced(staging / names->thumbnail, made.thumbnail);
            WriteWholeFileSynced(staging / names->picture, made.picture);
            journal->finishByRename(staging / names->thumbnail, folder / names->thumbnail);
            journal->finishByRename(staging / names->picture, folder / names->picture);
            log.addLine("Picture " + label + " of message " + file + " becomes the picture of " + pageName);
        }
    }

    // A minimum bid that is not a number would be shown as typed and compared
    // by its leading digits ("30 EUR" as 30, "1.000,00" as 1). A blank one is 0.
    bool refusedMinBid(std::string_view text) {
        const std::string minBid = Value(text, "MINBID=");
        if (TrimView(minBid).empty() || IsPlainAmount(minBid)) return false;
        const std::string itemName = Value(text, "ITEMNAME=");
        const std::string email = Value(text, "EMAIL=");
        log.addLine("Item " + Trim(FitField(itemName, 25)) + " from " + Trim(email) + " refused: the minimum bid " +
                    Trim(minBid) + " is not a number");
        if (receipts && receipts->receiptsOn()) {
            ReceiptFields fields{{"item", OneLineValue(FitField(itemName, 25))},
                                 {"email", OneLineValue(email)},
                                 {"amount", OneLineValue(minBid)},
                                 {"minbid", OneLineValue(minBid)}};
            fields["reason"] = receipts->reason("not-a-number", fields);
            receipts->receipt(message, Trim(email), "item-refused", fields);
        }
        return true;
    }

    void bid(std::string_view text, const UserLookup& users, ItemLookup& items) {
        const std::string identification = Value(text, "IDENTIFICATION=");
        const std::string password = Value(text, "PASSWORD=");
        const std::string email = Value(text, "EMAIL=");
        const std::string amount = Value(text, "ITEMBID=");
        std::vector<BidState>* candidates = items.items(identification);
        if (!users.hasLogin(email, password)) {
            refuse(email, amount, identification, candidates, "not-registered");
            return;
        }
        // A held registration waits for its owner first, and only then, under
        // manual validation, for the operator.
        if (held && held->state(email) == Confirmation::Held) {
            log.addLine("Bid from " + Trim(email) + " refused: the registration waits for confirmation");
            refuse(email, amount, identification, candidates, "awaiting-confirmation");
            return;
        }
        // Under manual validation a member bids once the operator has checked them.
        if (validated != "Y" && !users.loginValidated(email, password)) {
            refuse(email, amount, identification, candidates, "not-validated");
            return;
        }
        if (!candidates) {
            refuse(email, amount, identification, candidates, "unknown-item");
            return;
        }
        // Stored as typed and compared by its leading digits, "32,50" would
        // show as the top bid and count as 32.
        if (!IsPlainAmount(amount)) {
            refuse(email, amount, identification, candidates, "not-a-number");
            return;
        }
        const double value = NumericValue(amount);
        for (BidState& item : *candidates) {
            if (!(value > item.highPrice && value >= item.minBid)) continue;
            log.addLine("Adding New High Bidder" + Trim(email) + " To Auctions Database");
            stored();
            AuctionRecord a = DecodeRecord<AuctionRecord>(auctionFile.read(item.record));
            a.LastPrice = a.HighPrice;
            a.LastBidder = a.HighBidder;
            a.LastDate = a.HighDate;
            a.LastTime = a.HighTime;
            const LocalTime now = Now();
            const std::string previousBidder = a.HighBidder;
            a.HighPrice = amount;
            a.HighBidder = email;
            a.HighDate = BidDate(now);
            a.HighTime = TwoDigits(now.hour);
            auctionFile.write(item.record, EncodeRecord(a));
            keepAddress(email);
            item.highPrice = NumericValue(FitField(amount, 10));
            if (receipts) {
                const AuctionRecord stored = DecodeRecord<AuctionRecord>(EncodeRecord(a));
                const ReceiptFields fields = itemFields(stored);
                ReceiptFields mine = fields;
                mine["email"] = OneLineValue(email);
                const UserRecord* bidder = users.byEmail(email);
                mine["alias"] = bidder ? OneLineValue(bidder->Alias) : std::string();
                receipts->receipt(message, Trim(email), "bid-recorded", mine);
                // A bidder who raises their own top bid has not been outbid.
                if (!EmailKey(previousBidder).empty() && EmailKey(previousBidder) != EmailKey(email)) {
                    ReceiptFields theirs = fields;
                    const std::string to = addresses.full(previousBidder);
                    theirs["email"] = OneLineValue(to);
                    const UserRecord* outbid = users.byEmail(previousBidder);
                    theirs["alias"] = outbid ? OneLineValue(outbid->Alias) : std::string();
                    receipts->outbid(message, to, theirs);
                }
            }
            return;
        }
        // Refused by every item of that name: the first one says why.
        const BidState& first = candidates->front();
        refuse(email, amount, identification, candidates,
               value <= 0                                        ? "bad-amount"
               : first.highPrice > 0 && value <= first.highPrice ? "not-above-top"
               : value < first.minBid                            ? "below-minimum"
                                                                 : "not-above-top");
    }

    // A registration from another address than the one it gives is stored
    // but held, unvalidated, until the owner of that address confirms it:
    // otherwise anyone could register a member's address with a password of
    // their own. Returns the code the owner must send back, or empty.
    std::string holdUnlessFromItsOwnAddress(UserRecord& u) {
        if (!held) return {};
        const std::string email = Trim(u.Email);
        if (!email.empty() && LowerAscii(email) == LowerAscii(senders->at(message))) return {};
        u.Validated = "N";
        log.addLine("Registration for " + email + " held until its owner confirms it");
        return held->hold(email, Now());
    }

    // A reply that carries a held registration's code, from its address.
    bool confirmation(const std::string& code, const std::string& from) {
        const auto email = held->confirm(code, from, Now());
        if (!email) return false;
        log.addLine("Registration for " + *email + " confirmed by its owner");
        std::optional<UserRecord> user;
        ForEachRecordRaw(RecordPath<UserRecord>(dir), UserRecord::Length, [&](RecordNo n, std::string_view bytes) {
            UserRecord u = DecodeRecord<UserRecord>(bytes);
            if (EmailKey(u.Email) != EmailKey(*email) || IsValidated(u.Validated)) return true;
            if (validated == "Y") {
                u.Validated = "Y";
                userFile.write(n, EncodeRecord(u));
            }
            user = u;
            return false;
        });
        // Under manual validation it still waits for the operator.
        if (receipts && user)
            receipts->receipt(message, *email, validated == "Y" ? "registered" : "registration-waiting",
                              {{"alias", OneLineValue(user->Alias)},
                               {"name", OneLineValue(user->RealName)},
                               {"email", OneLineValue(*email)}});
        return true;
    }

    // The fields of an item as the mails name it.
    ReceiptFields itemFields(const AuctionRecord& a) const {
        return {{"item", OneLineValue(a.ItemName)},
                {"amount", OneLineValue(a.HighPrice)},
                {"top", OneLineValue(a.HighPrice)},
                {"minbid", OneLineValue(a.MinBid)},
                {"end", OneLineValue(BatchReceipts::EndText(a))},
                {"page", receipts->pageAddress(a.FileName)}};
    }

    void refuse(const std::string& email, const std::string& amount, const std::string& identification,
                const std::vector<BidState>* candidates, const std::string& why) {
        if (!receipts || !receipts->receiptsOn()) return;
        ReceiptFields fields;
        if (candidates && !candidates->empty()) {
            fields = itemFields(DecodeRecord<AuctionRecord>(auctionFile.read(candidates->front().record)));
        } else {
            fields["item"] = OneLineValue(identification);
            fields["page"] = receipts->pageAddress(OneLineValue(identification));
        }
        fields["amount"] = OneLineValue(amount);
        fields["email"] = OneLineValue(email);
        fields["reason"] = receipts->reason(why, fields);
        receipts->receipt(message, Trim(email), "bid-refused", fields);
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
// The journal goes in the caller's slot, so that the caller can undo the
// batch and say what could not be undone.
static void ExamineBatch(const std::filesystem::path& dir, StatusLog& log, std::optional<Journal>& slot,
                         ExamineCounts* counts) {
    const ConfigRecord config = ReadConfig(dir);
    const auto joinedFile = dir / kJoinedFile;
    const auto decodedFile = dir / kDecodedFile;
    DeleteFile(joinedFile);
    DeleteFile(decodedFile);
    log.addLine("Examining Incoming Messages");

    // Receipts only where the operator turned them on: an existing site's
    // outputs stay as they were.
    const NoticeSettings noticeSettings = NoticeSettings::Load(dir);
    DropUnconfirmedRegistrations(dir, log);
    const std::vector<std::string> messageFiles = ListFilesEndingWith(dir, ".msg");
    if (messageFiles.empty()) return;

    InterruptibleRun interruptible;
    Journal& journal = slot.emplace(dir);
    journal.noteWorkFile(joinedFile);
    journal.noteWorkFile(decodedFile);
    journal.sync();

    std::vector<std::string> texts;
    std::vector<std::size_t> automatic;  // the texts that came in automatic mail
    std::vector<std::string> senders;    // each text's From: address, when registrations need confirming
    std::vector<std::string> textFiles;  // each text's message file
    std::vector<ConfirmationReply> replies;
    std::string consumedIds;
    {
        LineWriter joined(joinedFile);
        std::vector<bool> quoted;
        std::vector<std::string> joinedTexts;
        for (const std::string& name : messageFiles) {
            CheckInterrupted();
            log.addLine("Examining Message : " + name);
            const std::string content = ReadWholeFile(dir / name);
            CollectedMessage m = CollectMessage(content);
            if (!m.notOwn.empty()) log.addLine("Message " + name + " is passed over: " + std::string(m.notOwn));
            if (!m.recognised) {
                if (noticeSettings.confirmAddress)
                    if (auto reply = ReadConfirmationReply(content)) {
                        reply->id = MessageId(dir, name);
                        replies.push_back(std::move(*reply));
                    }
                continue;
            }
            if (IsAutomaticMail(content)) automatic.push_back(joinedTexts.size());
            if (noticeSettings.confirmAddress) senders.push_back(SenderAddress(content));
            textFiles.push_back(name);
            if (std::string id = MessageId(dir, name); !id.empty()) consumedIds += id + "\n";
            joined.add(m.joined);
            log.addLine("Message " + name + " is an Incoming Gavlin Message!");
            if (counts) ++counts->forms;
            quoted.push_back(m.quotedPrintable);
            joinedTexts.push_back(std::move(m.joined));
        }
        joined.close();

        if (!joinedTexts.empty()) {
            LineWriter decoded(decodedFile);
            for (std::size_t i = 0; i < joinedTexts.size(); ++i) {
                // The keys are looked up in the form text, so that a typed
                // "&" or "=" stays in its value; pass.3 shows it decoded.
                texts.push_back(FormText(joinedTexts[i], quoted[i]));
                std::string().swap(joinedTexts[i]);
                decoded.add(DecodeFormValue(texts.back()));
            }
            decoded.close();
        }
    }

    std::optional<BatchReceipts> receipts;
    if (noticeSettings.receipts || noticeSettings.outbid || noticeSettings.confirmAddress)
        receipts.emplace(dir, config, noticeSettings, log);
    std::optional<HeldRegistrations> held;
    if (noticeSettings.confirmAddress) held = HeldRegistrations::Load(dir);
    PendingRecords userFile(RecordPath<UserRecord>(dir), UserRecord::Length);
    PendingRecords auctionFile(RecordPath<AuctionRecord>(dir), AuctionRecord::Length);
    FullAddresses addresses = FullAddresses::Load(dir);
    std::string newAddresses;
    if (!texts.empty() || !replies.empty()) {
        Batch batch{dir,       log,         TrimView(config.AutoValidate) == "Y" ? "Y" : "N", userFile, auctionFile,
                    addresses, newAddresses};
        batch.receipts = receipts ? &*receipts : nullptr;
        if (receipts)
            for (std::size_t i : automatic) receipts->automatic(i);
        batch.held = held ? &*held : nullptr;
        batch.senders = &senders;
        batch.messageFiles = &textFiles;
        batch.pictures = PictureSettings::Load(dir);
        batch.journal = &journal;
        batch.counts = counts;
        // Each kind of form in its turn, in message order; the batch knows
        // which message it carries out, for that message's receipt.
        const auto each = [&](const auto& marker, const auto& carryOut) {
            for (std::size_t i = 0; i < texts.size(); ++i)
                if (HoldsKey(texts[i], marker)) {
                    batch.message = i;
                    carryOut(texts[i]);
                }
        };
        each(kRegisterMarker, [&](const std::string& t) { batch.registration(t); });
        // Replies confirming registrations: numbered after the forms, for their receipts.
        for (std::size_t i = 0; i < replies.size(); ++i) {
            batch.message = texts.size() + i;
            if (batch.confirmation(replies[i].code, replies[i].from) && !replies[i].id.empty())
                consumedIds += replies[i].id + "\n";
        }

        UserLookup users = UserLookup::Load(RecordPath<UserRecord>(dir));
        for (const std::string& bytes : userFile.appended()) users.add(DecodeRecord<UserRecord>(bytes));
        ItemLookup items = ItemLookup::Load(RecordPath<AuctionRecord>(dir));
        const auto htmlFiles = HtmlFileNames(dir);
        each(kNewAuctionMarker, [&](const std::string& t) { batch.newItem(t, users, items, htmlFiles); });
        each(kNewBidMarker, [&](const std::string& t) { batch.bid(t, users, items); });
    }

    CheckInterrupted();
    // The notices are made in the staging folder and moved beside the
    // records by the commit, so a batch that is undone sends nothing.
    std::optional<RunOutputs> outputs;
    if (receipts) {
        outputs.emplace(journal);
        const int written = receipts->write(*outputs);
        if (counts) {
            counts->receipts += receipts->receiptsWritten();
            counts->outbids += receipts->outbidsWritten();
        }
        if (written > 0) {
            receipts->stageLetterLog(journal);
            outputs->makeDurable();
        }
    }
    if (held && held->changed()) held->stage(journal);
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

void ExamineIncomingMessages(const std::filesystem::path& dir, StatusLog& log, ExamineCounts* counts) {
    std::optional<Journal> journal;
    try {
        ExamineBatch(dir, log, journal, counts);
    } catch (...) {
        if (journal) journal->undoAndRethrow();
        throw;
    }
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
