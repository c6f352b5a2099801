#pragma once
// Receipts and outbid notices: the mail a visitor gets at once when a batch
// of messages has been examined. They are notice files like the result
// notices (recipient, subject, body), written in the examination's own
// commit, and mailed by the send step with "Auto-Submitted: auto-replied".
//
// Their names cannot be those of result notices (eight letters and ".out"):
// a receipt is "letter-" + its running number + "-receipt-" + eight letters +
// ".out", an outbid notice the same with "-outbid-". The running number makes
// the send step, which takes notices in natural order of their names, mail
// one person's letters in the order things happened: the receipt for a bid
// before the outbid notice a later bid caused. The send step knows them by
// that start (and by the "receipt-" and "outbid-" of earlier versions).
//
// The texts come from template files NAME.txt: the operator's copy in the
// site folder's "receipts" folder, else the program's own (beside the
// program, or in <prefix>/share/gavlin/receipts), else the same English
// text built into the program. A template's first line is the subject, the
// rest the body; a field such as {item} is replaced by its value (see
// ReceiptFieldNames); any other text in braces stays as it is.
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mail/LetterLog.h"
#include "platform/Locations.h"
#include "platform/Reporting.h"
#include "store/NoticeSettings.h"
#include "store/Records.h"

namespace gavlin {

class Journal;
class RunOutputs;

inline const char* const kReceiptsFolderName = "receipts";
inline const char* const kLetterPrefix = "letter-";
inline const char* const kReceiptPrefix = "receipt-";
inline const char* const kOutbidPrefix = "outbid-";

// Whether the send step adds "Auto-Submitted: auto-replied" to this notice.
bool IsAutoReplyNotice(std::string_view noticeName);
// "receipt" or "outbid" for the name of such a notice, else empty.
std::string LetterKind(std::string_view noticeName);

// Every template name, and every field a template may use.
const std::vector<std::string>& ReceiptTemplateNames();
const std::vector<std::string>& ReceiptFieldNames();

// The English text shipped with the program, or nullopt for an unknown name.
std::optional<std::string_view> BuiltInReceiptTemplate(std::string_view name);

// A value as it goes into a mail: one line, control characters as blanks.
std::string OneLineValue(std::string_view text);

// A field {name} (for each name given) replaced by its value in one pass: a
// value is never read again for fields.
using ReceiptFields = std::map<std::string, std::string>;
std::string FillTemplate(std::string_view text, const ReceiptFields& fields);

// Plausible as a mail address to write to: one "@" with text on both sides,
// a dot inside the domain, printable ASCII without blanks or the characters
// that mean something in a mail header.
bool IsPlausibleAddress(std::string_view address);

// The template texts of a site, each read once.
class ReceiptTemplates {
public:
    explicit ReceiptTemplates(std::filesystem::path siteDir, std::filesystem::path programDir = ExecutableDirectory());
    // Throws FileError when a template that exists cannot be read.
    const std::string& text(const std::string& name);

private:
    std::filesystem::path siteDir_, programDir_;
    std::map<std::string, std::string> texts_;
};

// What one batch sends back. Parts are collected while the batch runs and
// the notice files are written at its end, in the order the batch made them.
// No letter goes to the site's own mailbox, none answers automatic mail, and
// one mailbox gets at most kLettersPerMailbox in any 24 hours (letters.txt).
class BatchReceipts {
public:
    BatchReceipts(const std::filesystem::path& dir, const ConfigRecord& config, NoticeSettings settings,
                  StatusLog& log);

    bool receiptsOn() const { return settings_.receipts; }
    bool outbidOn() const { return settings_.outbid; }

    // The address of a page of the site: the public address and the file
    // name, or the file name alone when no public address is set.
    std::string pageAddress(std::string_view fileName) const;
    // The end of an auction as its page shows it.
    static std::string EndText(const AuctionRecord& a);
    // A reason template filled with the fields, for {reason}.
    std::string reason(const std::string& name, const ReceiptFields& fields);
    // Fields every template may use ({main}, {register}, {inform}, and {site},
    // the site's own e-mail address).
    ReceiptFields siteFields() const;

    // A part of the receipt for message number `message` of the batch. A
    // message that gives several parts (a registration with an item) gets
    // one receipt: the first part's subject, the bodies one after the other.
    void receipt(std::size_t message, const std::string& recipient, const std::string& templateName,
                 const ReceiptFields& fields);
    // The letter that asks the owner of a registration's address to confirm
    // it (a field {token}); written whether or not receipts are on.
    void confirmation(std::size_t message, const std::string& recipient, const ReceiptFields& fields);
    // The outbid notice that a bid of message number `message` caused.
    void outbid(std::size_t message, const std::string& recipient, const ReceiptFields& fields);
    // Message number `message` came from a machine: nothing it causes is answered.
    void automatic(std::size_t message);

    // Writes the notice files. Returns how many. Throws FileError.
    int write(RunOutputs& outputs);
    // Of those, the receipts and the outbid notices (the rest ask for a confirmation).
    int receiptsWritten() const { return receiptsWritten_; }
    int outbidsWritten() const { return outbidsWritten_; }
    // Stages the new count of letters per mailbox in the batch's journal;
    // after write(), before the notices are made durable.
    void stageLetterLog(Journal& journal) const;

private:
    int receiptsWritten_ = 0, outbidsWritten_ = 0;
    struct Letter {
        std::string recipient, subject, body;
        std::size_t order = 0;  // when the batch made it
    };
    Letter letter(const std::string& recipient, const std::string& templateName, const ReceiptFields& fields);
    void addPart(std::size_t message, const std::string& recipient, const std::string& templateName,
                 const ReceiptFields& fields);
    bool mayWriteTo(const std::string& recipient, const char* what);

    std::filesystem::path dir_;
    NoticeSettings settings_;
    StatusLog& log_;
    ReceiptTemplates templates_;
    std::string siteAddress_;
    std::vector<std::string> ownMailboxes_;  // the site's own, as MailboxKey gives them
    std::map<std::size_t, Letter> receipts_;
    std::vector<Letter> outbids_;
    std::set<std::size_t> automatic_;
    std::size_t made_ = 0;
    std::optional<LetterLog> letterLog_;
};

}  // namespace gavlin
