/*
 * Turns receipt templates and the parts a batch collects into receipt and outbid notice files.
 * ReceiptTemplates finds each template text once (the site's copy, then the program's, then the
 * built-in table) and keeps it. BatchReceipts gathers letters keyed by message number while the
 * batch runs, filling templates with the site fields plus the caller's and breaking form markers
 * in subject and body. write() comes after every part is added: it puts letters back in the order
 * they were made and refuses empty, implausible or site-owned recipients and mailboxes over their
 * daily count. stageLetterLog then stages the count write() changed.
 */
#include "mail/Receipts.h"

#include <algorithm>

#include "closeout/RunOutputs.h"
#include "html/PageText.h"
#include "platform/Clock.h"
#include "store/Journal.h"
#include "store/RecordFile.h"
#include "store/Text.h"

namespace gavlin {

namespace {

struct BuiltIn {
    std::string_view name, text;
};
// The built-in template texts, each a name with its text; ReceiptTemplateNames lists them in this
// order and BuiltInReceiptTemplate searches them.
const BuiltIn kBuiltIn[] = {
#include "ReceiptDefaults.inc"
};

// A string shorter than start gives false before substr is reached; only the first start.size()
// characters are upper-cased and compared.
bool StartsWithNoCase(std::string_view s, std::string_view start) {
    return s.size() >= start.size() && UpperAscii(s.substr(0, start.size())) == UpperAscii(start);
}

// A CR directly followed by LF ends one line, but LF then CR ends two: "a\r\n\nb" gives "a", "",
// "b", and "a\n" gives only "a".
std::vector<std::string_view> TextLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find_first_of("\r\n", at);
        if (end == std::string_view::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end;
        if (at < text.size() && text[at] == '\r') ++at;
        if (at < text.size() && text[at] == '\n') ++at;
    }
    return lines;
}

// Line ends of a filled text as CR LF, trailing empty lines dropped.
std::string CrLfLines(std::string_view text) {
    std::vector<std::string_view> lines = TextLines(text);
    while (!lines.empty() && TrimView(lines.back()).empty()) lines.pop_back();
    std::string out;
    for (std::string_view l : lines) {
        out.append(l);
        out += "\r\n";
    }
    return out;
}

// A receipt quoted back by an autoresponder that ignores Auto-Submitted must
// not read as a form: a visitor's "GAVLIN=REGISTER" in an alias would make it
// one. A blank after the name breaks every marker, plain and quoted-printable.
std::string WithoutMarkers(std::string text) {
    // The blank goes between "GAVLIN" and "=", shifting the text one place; the search resumes at
    // at + 8, past the moved "=", so each match is changed once.
    for (std::size_t at = text.find("GAVLIN="); at != std::string::npos; at = text.find("GAVLIN=", at + 8))
        text.insert(at + 6, 1, ' ');
    return text;
}

}  // namespace

bool IsAutoReplyNotice(std::string_view noticeName) {
    return !LetterKind(noticeName).empty();
}

// Names are matched ignoring letter case, and bare "receipt-" or "outbid-" names without the
// "letter-" start are recognised too.
std::string LetterKind(std::string_view noticeName) {
    // "letter-12-receipt-abcdefgh.out" leaves "12-receipt-abcdefgh.out"; the part before the first
    // dash must be one or more digits, so "letter--receipt-..." or "letter-x1-receipt-..." gives
    // empty.
    if (StartsWithNoCase(noticeName, kLetterPrefix)) {
        // letter-NUMBER-KIND-xxxxxxxx.out
        std::string_view rest = noticeName.substr(std::string_view(kLetterPrefix).size());
        const std::size_t dash = rest.find('-');
        if (dash == 0 || dash == std::string_view::npos ||
            rest.substr(0, dash).find_first_not_of("0123456789") != std::string_view::npos)
            return {};
        noticeName = rest.substr(dash + 1);
    }
    if (StartsWithNoCase(noticeName, kReceiptPrefix)) return "receipt";
    if (StartsWithNoCase(noticeName, kOutbidPrefix)) return "outbid";
    return {};
}

const std::vector<std::string>& ReceiptTemplateNames() {
    // A function-local static is built once, on the first call, from the built-in table's names.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (const BuiltIn& b : kBuiltIn) n.emplace_back(b.name);
        return n;
    }();
    return names;
}

const std::vector<std::string>& ReceiptFieldNames() {
    static const std::vector<std::string> names = {"alias", "name",     "email",  "item", "amount",
                                                   "top",   "minbid",   "end",    "page", "reason",
                                                   "main",  "register", "inform", "site", "token"};
    return names;
}

std::optional<std::string_view> BuiltInReceiptTemplate(std::string_view name) {
    for (const BuiltIn& b : kBuiltIn)
        if (b.name == name) return b.text;
    return std::nullopt;
}

// Bytes below 32 and 127 become blanks, so a CR or LF in a value cannot start another line of the
// notice; bytes from 128 up are kept.
std::string OneLineValue(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
    return Trim(out);
}

// One left-to-right pass: after a known field its value is appended and the scan resumes after its
// "}", so braces inside a value are never read. For an unknown name only "{" is copied and the
// scan resumes right after it: "{a{item}}" with item "x" gives "{ax}". A "{" with no later "}"
// ends the loop and the rest is copied unchanged.
std::string FillTemplate(std::string_view text, const ReceiptFields& fields) {
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t open = text.find('{', at);
        if (open == std::string_view::npos) break;
        const std::size_t close = text.find('}', open + 1);
        if (close == std::string_view::npos) break;
        out.append(text.substr(at, open - at));
        auto it = fields.find(std::string(text.substr(open + 1, close - open - 1)));
        if (it != fields.end()) {
            out += it->second;
            at = close + 1;
        } else {
            out += '{';
            at = open + 1;
        }
    }
    out.append(text.substr(std::min(at, text.size())));
    return out;
}

bool IsPlausibleAddress(std::string_view address) {
    const std::string_view a = TrimView(address);
    if (a.size() < 5 || a.size() > 254) return false;
    const std::size_t at = a.find('@');
    if (at == std::string_view::npos || at == 0 || a.find('@', at + 1) != std::string_view::npos) return false;
    for (char c : a) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 32 || u >= 127) return false;
        if (std::string_view("<>()[],;:\\\"").find(c) != std::string_view::npos) return false;
    }
    const std::string_view domain = a.substr(at + 1);
    const std::size_t dot = domain.find('.');
    return dot != std::string_view::npos && dot > 0 && domain.back() != '.' &&
           domain.find("..") == std::string_view::npos && a.substr(0, at).back() != '.' && a.front() != '.';
}

ReceiptTemplates::ReceiptTemplates(std::filesystem::path siteDir, std::filesystem::path programDir)
    : siteDir_(std::move(siteDir)), programDir_(std::move(programDir)) {}

// Lookup order is the site's receipts folder, then the program's, then the built-in text; a name
// found nowhere is kept as an empty text. The returned reference stays valid, since std::map never
// moves its elements.
const std::string& ReceiptTemplates::text(const std::string& name) {
    auto found = texts_.find(name);
    if (found != texts_.end()) return found->second;
    const std::string file = name + ".txt";
    const std::filesystem::path own = siteDir_ / kReceiptsFolderName / file;
    const std::filesystem::path shipped = ProgramFile(std::string(kReceiptsFolderName) + "/" + file, programDir_);
    std::string text;
    if (FileExists(own))
        text = ReadWholeFile(own);
    else if (FileExists(shipped))
        text = ReadWholeFile(shipped);
    else if (auto builtIn = BuiltInReceiptTemplate(name))
        text = std::string(*builtIn);
    return texts_.emplace(name, std::move(text)).first->second;
}

// siteAddress_ is trimmed; only the three settings that hold an "@" after trimming become own
// mailboxes.
BatchReceipts::BatchReceipts(const std::filesystem::path& dir, const ConfigRecord& config, NoticeSettings settings,
                             StatusLog& log)
    : dir_(dir), settings_(std::move(settings)), log_(log), templates_(dir), siteAddress_(Trim(config.EmailAddress)) {
    // The site's own mailbox: a receipt there would come back as a message
    // to examine. The user names count when they are addresses; a "+tag"
    // address reaches the same box.
    for (const std::string* a : {&config.EmailAddress, &config.EmailPop3UserName, &config.EmailSMTPUserName})
        if (Trim(*a).find('@') != std::string::npos) ownMailboxes_.push_back(MailboxKey(*a));
}

// Exactly one "/" joins them: a base "site/auction" gives "site/auction/register.htm", and a base
// already ending in "/" gets none added.
std::string BatchReceipts::pageAddress(std::string_view fileName) const {
    const std::string name = Trim(fileName);
    if (settings_.publicAddress.empty()) return name;
    const std::string& base = settings_.publicAddress;
    return base + (base.back() == '/' ? "" : "/") + name;
}

// The date is handed to FormatDate as month/day/year; " at " and the hour follow only when EndHour
// is not blank.
std::string BatchReceipts::EndText(const AuctionRecord& a) {
    const std::string date = FormatDate(a.EndMonth + "/" + a.EndDay + "/" + a.EndYear, DatePattern::Long);
    if (Trim(a.EndHour).empty()) return date;
    return date + " at " + HourText(a.EndHour);
}

ReceiptFields BatchReceipts::siteFields() const {
    return {{"main", pageAddress("gavlin.htm")},
            {"register", pageAddress("register.htm")},
            {"inform", pageAddress("inform.htm")},
            {"site", siteAddress_}};
}

// Caller fields override site fields of the same name. The result is trimmed, so it has no final
// CR LF and sits inside another template as {reason}; letter() later breaks any markers in it
// along with the body.
std::string BatchReceipts::reason(const std::string& name, const ReceiptFields& fields) {
    ReceiptFields all = siteFields();
    for (const auto& [k, v] : fields) all[k] = v;
    return Trim(CrLfLines(FillTemplate(templates_.text("reason-" + name), all)));
}

// The subject is the template's first line, up to its first CR or LF; the body starts after that
// CR LF or lone line end, and a template with no line end gives an empty body. The recipient is
// only made one line here; write() judges it.
BatchReceipts::Letter BatchReceipts::letter(const std::string& recipient, const std::string& templateName,
                                            const ReceiptFields& fields) {
    ReceiptFields all = siteFields();
    for (const auto& [k, v] : fields) all[k] = v;
    const std::string& text = templates_.text(templateName);
    const std::size_t end = text.find_first_of("\r\n");
    Letter l;
    l.recipient = OneLineValue(recipient);
    l.subject = WithoutMarkers(OneLineValue(FillTemplate(std::string_view(text).substr(0, end), all)));
    if (end != std::string::npos) {
        std::size_t body = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        l.body = WithoutMarkers(CrLfLines(FillTemplate(std::string_view(text).substr(body), all)));
    }
    return l;
}

// addPart and outbid check this mark when they are called, so it must be set before the message's
// parts are added.
void BatchReceipts::automatic(std::size_t message) {
    automatic_.insert(message);
}

// Unlike receipt(), this adds the part even when receipts are off.
void BatchReceipts::confirmation(std::size_t message, const std::string& recipient, const ReceiptFields& fields) {
    addPart(message, recipient, "registration-held", fields);
}

void BatchReceipts::receipt(std::size_t message, const std::string& recipient, const std::string& templateName,
                            const ReceiptFields& fields) {
    if (settings_.receipts) addPart(message, recipient, templateName, fields);
}

void BatchReceipts::addPart(std::size_t message, const std::string& recipient, const std::string& templateName,
                            const ReceiptFields& fields) {
    // The log line is written only for the message's first part; the empty Letter kept here has no
    // recipient, so write() skips it, and emplace never replaces an existing letter.
    if (automatic_.count(message)) {
        if (!receipts_.count(message) && !recipient.empty())
            log_.addLine("No receipt for " + OneLineValue(recipient) + ": the form came in automatic mail");
        // Noted, so that the line is not repeated for a later part.
        receipts_.emplace(message, Letter{});
        return;
    }
    // Only the first part gets an order number and gives the subject.
    Letter part = letter(recipient, templateName, fields);
    auto it = receipts_.find(message);
    if (it == receipts_.end()) {
        part.order = made_++;
        receipts_.emplace(message, std::move(part));
        return;
    }
    // One receipt per message: later parts join the first one's body.
    it->second.body += "\r\n" + part.body;
}

// Each outbid notice is a letter of its own; unlike addPart, the log line is written on every call
// for automatic mail.
void BatchReceipts::outbid(std::size_t message, const std::string& recipient, const ReceiptFields& fields) {
    if (!settings_.outbid) return;
    if (automatic_.count(message)) {
        log_.addLine("No outbid notice for " + OneLineValue(recipient) + ": the bid came in automatic mail");
        return;
    }
    outbids_.push_back(letter(recipient, "outbid", fields));
    outbids_.back().order = made_++;
}

// An empty recipient is refused without a log line; the other refusals name the kind of letter in
// `what`.
bool BatchReceipts::mayWriteTo(const std::string& recipient, const char* what) {
    if (recipient.empty()) return false;
    if (!IsPlausibleAddress(recipient)) {
        log_.addLine(std::string("No ") + what + " for " + recipient + ": not a plausible e-mail address");
        return false;
    }
    const std::string mailbox = MailboxKey(recipient);
    if (std::find(ownMailboxes_.begin(), ownMailboxes_.end(), mailbox) != ownMailboxes_.end()) {
        log_.addLine(std::string("No ") + what + " for " + recipient + ": it is the site's own address");
        return false;
    }
    return true;
}

int BatchReceipts::write(RunOutputs& outputs) {
    struct Made {
        const Letter* letter;
        const char* what;
        const char* title;
        const char* kind;
    };
    std::vector<Made> made;
    // Receipts come in message-number order and outbid notices after them; sorting by order
    // restores the order made_ gave them.
    for (const auto& [message, l] : receipts_)
        if (!l.recipient.empty()) made.push_back({&l, "receipt", "Receipt", kReceiptPrefix});
    for (const Letter& l : outbids_) made.push_back({&l, "outbid notice", "Outbid Notice", kOutbidPrefix});
    if (made.empty()) return 0;
    std::sort(made.begin(), made.end(), [](const Made& a, const Made& b) { return a.letter->order < b.letter->order; });

    // Forms carry whatever address their sender typed, so a flood of forged
    // forms, in one batch or over many rounds, could make the site mail one
    // stranger again and again: a few letters a day to one mailbox, the rest
    // only counted in one status line.
    if (!letterLog_) letterLog_ = LetterLog::Load(dir_, Now());
    struct Over {
        std::string recipient;
        int letters = 0;
    };
    std::vector<std::pair<std::string, Over>> over;  // by mailbox, in the order first refused
    int written = 0;
    for (const Made& m : made) {
        const Letter& l = *m.letter;
        if (!mayWriteTo(l.recipient, m.what)) continue;
        const std::string mailbox = MailboxKey(l.recipient);
        // When take gives no number the letter is not written but counted for its mailbox in
        // `over`.
        const auto number = letterLog_->take(mailbox);
        if (!number) {
            auto it = std::find_if(over.begin(), over.end(), [&](const auto& o) { return o.first == mailbox; });
            if (it == over.end()) it = over.insert(over.end(), {mailbox, Over{l.recipient, 0}});
            ++it->second.letters;
            continue;
        }
        log_.addLine(std::string("Making ") + m.title + " for " + l.recipient);
        // Comparing the pointer works because kind was set from this very constant above.
        ++(m.kind == kReceiptPrefix ? receiptsWritten_ : outbidsWritten_);
        // The notice text is the recipient line, the subject line, then the body; the running
        // number goes into the name.
        outputs.writeNotice(l.recipient + "\r\n" + l.subject + "\r\n" + l.body,
                            std::string(kLetterPrefix) + std::to_string(*number) + "-" + m.kind);
        ++written;
    }
    // One status line per refused mailbox, in the order it was first refused, with "1 letter" or
    // "N letters".
    for (const auto& [mailbox, o] : over)
        log_.addLine("No more letters for " + o.recipient + " today: " + std::to_string(o.letters) +
                     (o.letters == 1 ? " letter" : " letters") + " not written, it has had " +
                     std::to_string(kLettersPerMailbox) + " in 24 hours");
    return written;
}

void BatchReceipts::stageLetterLog(Journal& journal) const {
    if (letterLog_) letterLog_->stage(journal);
}

}  // namespace gavlin
