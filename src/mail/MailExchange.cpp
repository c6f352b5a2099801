#include "mail/MailExchange.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "mail/Confirmations.h"
#include "mail/ConsumedIds.h"
#include "mail/ExamineIncomingMessages.h"
#include "mail/MailAccounts.h"
#include "mail/MessageText.h"
#include "mail/Receipts.h"
#include "platform/ClearTextLogon.h"
#include "platform/Clock.h"
#include "platform/Interrupt.h"
#include "store/AppDir.h"
#include "store/Directory.h"
#include "store/RecordFile.h"
#include "store/Text.h"

namespace gavlin {

namespace {

namespace fs = std::filesystem;

void CheckCancel(const std::atomic<bool>* cancel) {
    if (cancel && cancel->load()) throw MailCancelled();
}

void DeleteLeftovers(const fs::path& dir) {
    DeleteMessageFiles(dir);
    for (const std::string& name : ListFilesEndingWith(dir, ".uid")) DeleteFile(dir / name);
    for (const std::string& name : ListFilesEndingWith(dir, ".msg.part")) DeleteFile(dir / name);
}

struct Pop3Account {
    MailServer server;
    std::string user, password;
    MailOptions options;
};

// Deletes from the mailbox the messages whose ids consumed.ids holds, in
// sessions that do nothing else; QUIT makes the deletions take effect. A
// deletion the server refuses is reported and skipped: the id keeps the
// message from being examined again, and the next Connect tries once more.
void DeleteConsumed(const fs::path& dir, const Pop3Account& a, StatusLog& log, long& refusedCount) {
    const std::vector<std::string> ids = ReadConsumedIds(dir);
    if (ids.empty()) return;
    const std::unordered_set<std::string> wanted(ids.begin(), ids.end());
    std::unordered_set<std::string> refused;
    for (bool again = true; again;) {
        again = false;
        Pop3Session s(a.server, a.user, a.password, a.options);
        std::optional<Pop3Entry> deleting;
        try {
            for (const Pop3Entry& e : s.List()) {
                if (!wanted.count(e.uid) || refused.count(e.uid)) continue;
                deleting = e;
                s.Delete(e.number);
                deleting.reset();
            }
        } catch (const MailError& e) {
            if (deleting && e.kind == MailError::Kind::Refused) {
                log.addLine("Message " + std::to_string(deleting->number) + " of the mailbox (id " + deleting->uid +
                            ") could not be deleted: " + e.what() +
                            "; it is not examined again, and the next Connect tries to delete it again");
                refused.insert(deleting->uid);
                ++refusedCount;
                // The session ended with the failed command: the rest go in a new one.
                again = true;
                continue;
            }
            // libcurl may end the session with QUIT, which would commit the
            // deletions marked so far: a failed pass deletes nothing.
            try {
                s.Reset();
            } catch (const MailError&) {
            }
            throw;
        }
    }
}

// Forgets the consumed ids that the mailbox no longer holds.
void ForgetGone(const fs::path& dir, const std::vector<Pop3Entry>& onServer) {
    std::unordered_set<std::string> present;
    for (const Pop3Entry& e : onServer) present.insert(e.uid);
    std::vector<std::string> gone;
    for (const std::string& id : ReadConsumedIds(dir))
        if (!present.count(id)) gone.push_back(id);
    ForgetConsumedIds(dir, gone);
}

// passed.ids: the ids of messages that an examine batch passed over as no
// form of the site. They stay in the mailbox (they are the operator's mail)
// and are not downloaded again; ids gone from the mailbox are dropped.
constexpr const char* kPassedIds = "passed.ids";

std::vector<std::string> ReadPassedIds(const fs::path& dir) {
    std::vector<std::string> ids;
    std::error_code ec;
    if (!fs::exists(dir / kPassedIds, ec)) return ids;
    const std::string text = ReadWholeFile(dir / kPassedIds);
    for (std::string_view line : SplitLines(text))
        if (!line.empty()) ids.emplace_back(line);
    return ids;
}

void WritePassedIds(const fs::path& dir, const std::vector<std::string>& ids) {
    if (ids.empty()) {
        DeleteFile(dir / kPassedIds);
        return;
    }
    std::string text;
    for (const std::string& id : ids) text += id + "\n";
    ReplaceFileAtomically(dir / kPassedIds, dir / "passed.ids.tmp", text);
}

std::string Two(int v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

std::string ZoneOffset(const LocalTime& t);

std::string MailDate(const LocalTime& t) {
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return std::string(days[(t.weekday % 7 + 7) % 7]) + ", " + Two(t.day) + " " +
           months[std::clamp(t.month, 1, 12) - 1] + " " + std::to_string(t.year) + " " + Two(t.hour) + ":" +
           Two(t.minute) + ":" + Two(t.second) + " " + ZoneOffset(t);
}

// failed.ids: how often a message could not be retrieved, a line "COUNT ID"
// each. After kRetrievalTries Connects a message is stuck and no longer
// tried; ids gone from the mailbox are dropped, a retrieval that works
// clears its count.
constexpr const char* kFailedIds = "failed.ids";
constexpr int kRetrievalTries = 3;
constexpr int kCancelledCode = 42;
using FailedRetrievals = std::vector<std::pair<std::string, int>>;

FailedRetrievals ReadFailedRetrievals(const fs::path& dir) {
    FailedRetrievals out;
    if (!FileExists(dir / kFailedIds)) return out;
    // The text outlives the loop: the lines are views into it.
    const std::string text = ReadWholeFile(dir / kFailedIds);
    for (std::string_view line : SplitLines(text)) {
        const auto blank = line.find(' ');
        if (blank == std::string_view::npos || blank + 1 >= line.size()) continue;
        const int times = std::atoi(std::string(line.substr(0, blank)).c_str());
        if (times > 0) out.emplace_back(std::string(line.substr(blank + 1)), times);
    }
    return out;
}

void WriteFailedRetrievals(const fs::path& dir, const FailedRetrievals& failing) {
    if (failing.empty()) {
        DeleteFile(dir / kFailedIds);
        return;
    }
    std::string text;
    for (const auto& [id, times] : failing) text += std::to_string(times) + " " + id + "\n";
    ReplaceFileAtomically(dir / kFailedIds, dir / "failed.ids.tmp", text);
}

int TimesFailed(const FailedRetrievals& failing, const std::string& id) {
    for (const auto& [known, times] : failing)
        if (known == id) return times;
    return 0;
}

int RecordFailedRetrieval(FailedRetrievals& failing, const std::string& id) {
    for (auto& [known, times] : failing)
        if (known == id) return ++times;
    failing.emplace_back(id, 1);
    return 1;
}

// What a Connect does with each message of the mailbox, from the lists of
// the site alone; the sizes are asked for (LIST) only when a message is new.
MessageChoices ChooseMessages(const fs::path& dir, const std::vector<Pop3Entry>& all,
                              const std::function<std::unordered_map<long, std::uint64_t>()>& askSizes,
                              const RetrievalLimits& limits) {
    std::unordered_set<std::string> consumed, passed;
    for (std::string& id : ReadConsumedIds(dir)) consumed.insert(std::move(id));
    for (std::string& id : ReadPassedIds(dir)) passed.insert(std::move(id));
    const FailedRetrievals failing = ReadFailedRetrievals(dir);
    MessageChoices out;
    bool fresh = false;
    for (const Pop3Entry& e : all) {
        const MessageVerdict v = consumed.count(e.uid) ? MessageVerdict::Consumed
                                 : passed.count(e.uid) ? MessageVerdict::Kept
                                                       : MessageVerdict::Fetch;
        fresh = fresh || v == MessageVerdict::Fetch;
        out.messages.push_back({e, v});
    }
    if (fresh) out.sizes = askSizes();
    std::size_t fetching = 0;
    for (MessageChoice& m : out.messages) {
        if (m.verdict != MessageVerdict::Fetch) continue;
        const auto size = out.sizes.find(m.entry.number);
        if (size != out.sizes.end() && size->second > limits.maxMessageBytes)
            m.verdict = MessageVerdict::TooLarge;
        else if (TimesFailed(failing, m.entry.uid) >= kRetrievalTries)
            m.verdict = MessageVerdict::Stuck;
        else if (++fetching > limits.maxMessages)
            m.verdict = MessageVerdict::OverLimit;
    }
    return out;
}

// The numeric zone of a local time, "+0100": from the system's rules for
// that moment, so that a summer date carries the summer offset.
std::string ZoneOffset(const LocalTime& t) {
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    tm.tm_isdst = -1;
    const std::time_t when = std::mktime(&tm);
    std::tm local{};
    long offset = 0;
    if (when != static_cast<std::time_t>(-1) && localtime_r(&when, &local)) offset = local.tm_gmtoff / 60;
    const char sign = offset < 0 ? '-' : '+';
    offset = offset < 0 ? -offset : offset;
    return sign + Two(static_cast<int>(offset / 60)) + Two(static_cast<int>(offset % 60));
}

// Header text outside printable ASCII goes as RFC 2047 encoded words
// (ISO-8859-1, Q encoding), short enough for the header's line length;
// plain ASCII stays as it is.
std::string EncodedText(const std::string& text) {
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 32 && u < 127;
    });
    if (plain) return text;
    std::string out, word;
    auto flush = [&] {
        if (word.empty()) return;
        if (!out.empty()) out += "\r\n ";
        out += "=?ISO-8859-1?Q?" + word + "?=";
        word.clear();
    };
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        std::string unit;
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '!' || u == '*' ||
            u == '+' || u == '-' || u == '/') {
            unit = std::string(1, c);
        } else if (u == ' ') {
            unit = "_";
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "=%02X", u);
            unit = hex;
        }
        if (word.size() + unit.size() > 45) flush();
        word += unit;
    }
    flush();
    return out;
}

// One id per notice: the file's name, its content and the site's address
// decide it. A notice sent again after an interruption carries the same id,
// so the copy is known as the same message; notices that reuse a name on
// another day differ in content and get ids of their own.
std::string NoticeMessageId(const std::string& noticeName, const std::string& content, const std::string& address,
                            const std::string& domain) {
    const std::string input = address + "\n" + noticeName + "\n" + content;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(input.data(), input.size(), digest, &length, EVP_sha256(), nullptr);
    std::string id;
    for (char c : noticeName.substr(0, noticeName.rfind('.')))
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-') id += c;
    id += '.';
    for (unsigned int i = 0; i < 16 && i < length; ++i) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", digest[i]);
        id += hex;
    }
    return "<" + id + "@" + domain + ">";
}

}  // namespace

std::string SignedNumber(long n) {
    return n < 0 ? std::to_string(n) : " " + std::to_string(n);
}

std::string HeaderValue(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
    return out;
}

namespace {
void RetrieveMailUntilStopped(const fs::path& dir, StatusLog& log, const std::atomic<bool>* cancel,
                              const RetrievalLimits& limits, RetrieveSummary& summary);
}  // namespace

void RetrieveMail(const fs::path& dir, StatusLog& log, const std::atomic<bool>* cancel, const RetrievalLimits& limits,
                  RetrieveSummary* summary) {
    RetrieveSummary unused;
    // A signal (SIGINT, SIGTERM, SIGHUP) on the command line stops the
    // Connect at its next safe point: between two messages, or in the middle
    // of one, whose part file goes. What was examined and stored stays; the
    // other messages stay in the mailbox for the next Connect.
    InterruptibleRun interruptible;
    try {
        RetrieveMailUntilStopped(dir, log, cancel, limits, summary ? *summary : unused);
    } catch (const Interrupted&) {
        try {
            DeleteLeftovers(dir);
        } catch (const std::exception&) {
            // The next Connect deletes them first.
        }
        throw;
    }
}

namespace {

void RetrieveMailUntilStopped(const fs::path& dir, StatusLog& log, const std::atomic<bool>* cancel,
                              const RetrievalLimits& limits, RetrieveSummary& summary) {
    DeleteLeftovers(dir);
    const ConfigRecord config = ReadConfig(dir);
    Pop3Account account{ParsePop3Host(config.EmailPop3HostName), Trim(config.EmailPop3UserName), "",
                        DefaultMailOptions()};
    account.password = MailSecret(dir, Account::Pop3, config.EmailPop3Password, account.options);
    account.options.cancel = cancel;
    account.options.stopOnSignal = true;
    if (auto warning = ClearTextLogonWarning("POP3", config.EmailPop3HostName,
                                             account.server.tls == MailServer::Tls::None && !account.options.bearer))
        log.addLine(*warning);

    // What a committed batch consumed leaves the mailbox before anything is
    // downloaded, so that no message is examined twice.
    DeleteConsumed(dir, account, log, summary.deletionsRefused);
    CheckCancel(cancel);

    std::vector<Pop3Entry> fetch, retrieved;
    std::vector<std::string> passed;
    std::optional<MailError> failure;  // the first message that could not be retrieved
    std::size_t failed = 0;
    {
        auto session = std::make_unique<Pop3Session>(account.server, account.user, account.password, account.options);
        const std::vector<Pop3Entry> all = session->List();
        ForgetGone(dir, all);
        std::unordered_set<std::string> present;
        for (const Pop3Entry& e : all) present.insert(e.uid);
        // The lists drop the ids the mailbox no longer holds.
        const std::vector<std::string> passedBefore = ReadPassedIds(dir);
        for (const std::string& id : passedBefore)
            if (present.count(id)) passed.push_back(id);
        if (passed.size() != passedBefore.size()) WritePassedIds(dir, passed);
        FailedRetrievals failing = ReadFailedRetrievals(dir);
        const std::size_t failingBefore = failing.size();
        std::erase_if(failing, [&](const auto& f) { return !present.count(f.first); });
        if (failing.size() != failingBefore) WriteFailedRetrievals(dir, failing);
        const MessageChoices choices = ChooseMessages(
            dir, all,
            [&] {
                std::unordered_map<long, std::uint64_t> sizes;
                for (const auto& [number, size] : session->Sizes()) sizes[number] = size;
                return sizes;
            },
            limits);

        log.addLine(Trim("Connecting to POP3 Host : " + Trim(config.EmailPop3HostName)));
        const std::unordered_map<long, std::uint64_t>& sizes = choices.sizes;
        auto sizeText = [&](long number) {
            const auto size = sizes.find(number);
            return size == sizes.end() ? std::string("size unknown") : std::to_string(size->second) + " bytes";
        };
        std::size_t overLimit = 0;
        for (const MessageChoice& m : choices.messages) {
            const Pop3Entry& e = m.entry;
            switch (m.verdict) {
                case MessageVerdict::TooLarge:
                    log.addLine("Message " + std::to_string(e.number) + " of the mailbox holds " +
                                std::to_string(sizes.at(e.number)) + " bytes, more than the limit of " +
                                std::to_string(limits.maxMessageBytes) + "; it is left on the server, not retrieved");
                    break;
                case MessageVerdict::Stuck:
                    log.addLine("Message " + std::to_string(e.number) + " of the mailbox (id " + e.uid + ", " +
                                sizeText(e.number) + ") is stuck: it could not be retrieved in " +
                                std::to_string(kRetrievalTries) +
                                " Connects and is no longer tried; it stays on the server (see the help on stuck "
                                "messages)");
                    ++summary.stuck;
                    break;
                case MessageVerdict::Fetch:
                    fetch.push_back(e);
                    break;
                case MessageVerdict::OverLimit:
                    ++overLimit;
                    break;
                case MessageVerdict::Consumed:
                case MessageVerdict::Kept:
                    break;
            }
        }
        if (overLimit > 0) {
            log.addLine("There are " + std::to_string(fetch.size() + overLimit) +
                        " new messages, more than the limit of " + std::to_string(limits.maxMessages) +
                        " for one Connect; the other " + std::to_string(overLimit) +
                        " are left on the server for the next Connect");
        }
        log.addLine("There Are " + SignedNumber(static_cast<long>(fetch.size())) + " New Messages");
        // After a failed command the connection is gone and the numbers of
        // a new session may differ: messages are found by their ids.
        std::unordered_map<std::string, long> numbers;
        for (const Pop3Entry& e : all) numbers[e.uid] = e.number;
        for (std::size_t i = 0; i < fetch.size(); ++i) {
            CheckCancel(cancel);
            CheckInterrupted();
            const std::string n = std::to_string(i + 1);
            log.addLine("Retrieving Message # " + SignedNumber(static_cast<long>(i + 1)));
            ++summary.messages;
            const auto number = numbers.find(fetch[i].uid);
            if (number == numbers.end()) continue;  // gone from the mailbox meanwhile
            // The id goes first, so that a message file never lacks it.
            WriteWholeFile(dir / (n + ".uid"), fetch[i].uid);
            try {
                session->Retrieve(number->second, dir / (n + ".msg"));
                retrieved.push_back(fetch[i]);
                if (TimesFailed(failing, fetch[i].uid) > 0) {
                    std::erase_if(failing, [&](const auto& f) { return f.first == fetch[i].uid; });
                    WriteFailedRetrievals(dir, failing);
                }
                continue;
            } catch (const MailError& e) {
                // Only what the server does to this message counts against
                // it; a local fault (a full disk) or a cancel ends the Connect.
                const bool serverSide = e.kind == MailError::Kind::Refused || e.kind == MailError::Kind::Dropped ||
                                        e.kind == MailError::Kind::TimedOut;
                if (!serverSide) throw;
                DeleteFile(dir / (n + ".uid"));
                // One message that cannot be had does not keep the others
                // back; the Connect still ends with its error.
                const int times = RecordFailedRetrieval(failing, fetch[i].uid);
                WriteFailedRetrievals(dir, failing);
                log.addLine("Message " + std::to_string(fetch[i].number) + " of the mailbox (id " + fetch[i].uid +
                            ", " + sizeText(fetch[i].number) + ") could not be retrieved: " + e.what() +
                            (times >= kRetrievalTries ? "; it is stuck and no longer tried, and stays on the server"
                                                      : "; it stays on the server and is tried again at the next "
                                                        "Connect"));
                ++failed;
                ++summary.notRetrievable;
                if (!failure) failure = e;
            }
            try {
                session.reset();
                session =
                    std::make_unique<Pop3Session>(account.server, account.user, account.password, account.options);
                numbers.clear();
                for (const Pop3Entry& e : session->List()) numbers[e.uid] = e.number;
            } catch (const MailError& e) {
                if (e.curlCode == kCancelledCode) throw;
                // The server is not to be had now: what arrived is examined,
                // the rest waits for the next Connect.
                log.addLine(std::string("The other messages are left for the next Connect: ") + e.what());
                session.reset();
                break;
            }
        }
    }
    log.addLine("Disconnected from Email Server");
    CheckInterrupted();
    if (fetch.empty()) {
        log.addLine("No New Messages to Process");
        // A round without new mail still ends the registrations nobody confirmed.
        DropUnconfirmedRegistrations(dir, log);
    } else if (!retrieved.empty()) {
        ExamineIncomingMessages(dir, log, &summary.examined);
        CheckCancel(cancel);
        const std::vector<std::string> consumed = ReadConsumedIds(dir);
        for (const Pop3Entry& e : retrieved)
            if (std::find(consumed.begin(), consumed.end(), e.uid) == consumed.end()) passed.push_back(e.uid);
        WritePassedIds(dir, passed);
        DeleteConsumed(dir, account, log, summary.deletionsRefused);
        // A second look tells which deletions the server committed.
        Pop3Session check(account.server, account.user, account.password, account.options);
        ForgetGone(dir, check.List());
    }
    log.addLine("Done Checking Incoming Messages");
    DeleteLeftovers(dir);
    if (failure) {
        if (failed == 1) throw *failure;
        throw MailError(std::string(failure->what()) + " (and " + std::to_string(failed - 1) +
                            " more messages could not be retrieved; see the status log)",
                        failure->curlCode, failure->kind, failure->reply);
    }
}

}  // namespace

MessageChoices SurveyMailbox(const fs::path& dir, const RetrievalLimits& limits) {
    const ConfigRecord config = ReadConfig(dir);
    MailOptions options = DefaultMailOptions();
    const std::string password = MailSecret(dir, Account::Pop3, config.EmailPop3Password, options);
    // One session that only lists: no RETR, no DELE; QUIT leaves the mailbox as it was.
    Pop3Session session(ParsePop3Host(config.EmailPop3HostName), Trim(config.EmailPop3UserName), password, options);
    const std::vector<Pop3Entry> all = session.List();
    std::unordered_map<long, std::uint64_t> sizes;
    for (const auto& [number, size] : session.Sizes()) sizes[number] = size;
    MessageChoices choices = ChooseMessages(
        dir, all, [&] { return sizes; }, limits);
    choices.sizes = std::move(sizes);
    return choices;
}

void ExamineMessageFiles(const fs::path& dir, StatusLog& log) {
    ExamineIncomingMessages(dir, log);
    DeleteLeftovers(dir);
}

std::string QuotedPrintableLine(std::string_view line) {
    static const char* const hex = "0123456789ABCDEF";
    std::string out;
    std::size_t width = 0;  // of the output line so far
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        // A blank at the end of a line would be lost on the way: it is encoded.
        const bool literal = (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && i + 1 < line.size());
        const std::string piece =
            literal ? std::string(1, static_cast<char>(c)) : std::string{'=', hex[c >> 4], hex[c & 15]};
        if (width + piece.size() > 75) {
            out += "=\r\n";  // a soft line break keeps lines within 76 characters
            width = 0;
        }
        out += piece;
        width += piece.size();
    }
    return out;
}

OutgoingMessage ComposeNotice(const std::string& fileContent, const std::string& userName, const std::string& address,
                              const std::string& noticeName) {
    const auto lines = SplitLines(fileContent);
    OutgoingMessage m;
    // The envelope too: a control character never reaches an SMTP command line.
    m.from = Trim(HeaderValue(address));
    m.to = NoticeRecipient(fileContent);
    const std::string subject = lines.size() < 2 ? std::string() : Trim(lines[1]);
    const LocalTime now = Now();
    std::string domain = m.from.substr(m.from.find('@') == std::string::npos ? m.from.size() : m.from.find('@') + 1);
    if (domain.empty()) domain = "localhost";
    std::string& d = m.data;
    d += "Date: " + MailDate(now) + "\r\n";
    const std::string shownName = HeaderValue(Trim(userName));
    const std::string encodedName = EncodedText(shownName);
    d += "From: " + (encodedName == shownName ? "\"" + shownName + "\"" : encodedName) + " <" + HeaderValue(m.from) +
         ">\r\n";
    d += "To: " + HeaderValue(m.to) + "\r\n";
    d += "Subject: " + EncodedText(HeaderValue(subject)) + "\r\n";
    d += "Message-ID: " + NoticeMessageId(noticeName, fileContent, m.from, domain) + "\r\n";
    d += "MIME-Version: 1.0\r\n";
    d += "Content-Type: text/plain; charset=ISO-8859-1\r\n";
    // A body of 8-bit text goes quoted-printable, which every server takes:
    // the mail library cannot add BODY=8BITMIME to MAIL FROM. The recipient
    // reads the same text; a 7-bit body goes as it is.
    bool eightBit = false;
    for (std::size_t i = 2; i < lines.size() && !eightBit; ++i)
        eightBit = std::any_of(lines[i].begin(), lines[i].end(), [](char c) { return (c & 0x80) != 0; });
    d += eightBit ? "Content-Transfer-Encoding: quoted-printable\r\n" : "Content-Transfer-Encoding: 8bit\r\n";
    // Receipts and outbid notices answer a visitor's message: the header
    // keeps autoresponders from answering them in turn (RFC 3834).
    if (IsAutoReplyNotice(noticeName)) d += "Auto-Submitted: auto-replied\r\n";
    d += "X-Mailer: Orvantix Gavlin Mail Program\r\n";
    d += std::string("X-Advertisement: Visit ") + kAdvertisedSite + " for more Information on Gavlin!\r\n";
    d += "\r\n";
    for (std::size_t i = 2; i < lines.size(); ++i) {
        if (eightBit)
            d += QuotedPrintableLine(lines[i]);
        else
            d.append(lines[i]);
        d += "\r\n";
    }
    d += "\r\n\r\n\r\n\r\n";
    return m;
}

namespace {

// Only regular files of the site folder are mailed: a symbolic link named
// like a notice (to config.dat, say) is never followed, sent or deleted.
std::vector<std::string> NoticeFiles(const fs::path& dir) {
    std::vector<std::string> names;
    for (std::string& name : ListFilesEndingWith(dir, ".out")) {
        std::error_code ec;
        if (fs::is_regular_file(fs::symlink_status(dir / name, ec))) names.push_back(std::move(name));
    }
    return names;
}

}  // namespace

NoticeFate FateOfNotice(std::string_view content) {
    const auto lines = SplitLines(content);
    if (lines.size() < 2) return NoticeFate::Dropped;
    return lines[0].empty() ? NoticeFate::Killed : NoticeFate::Mailed;
}

std::string NoticeRecipient(std::string_view content) {
    const auto lines = SplitLines(content);
    return lines.empty() ? std::string() : Trim(HeaderValue(lines[0]));
}

std::vector<NoticeToSend> NoticesToSend(const fs::path& dir) {
    std::vector<NoticeToSend> out;
    for (const std::string& name : NoticeFiles(dir)) {
        const std::string content = ReadWholeFile(dir / name);
        if (FateOfNotice(content) == NoticeFate::Mailed) out.push_back({name, NoticeRecipient(content)});
    }
    return out;
}

// A free name for a notice set aside: NAME.refused, or NAME.refused-2, ...
// when an earlier notice of that name is still set aside.
std::string SetAsideName(const fs::path& dir, const std::string& name) {
    std::string candidate = name + kSetAsideSuffix;
    for (int n = 2; FileExists(dir / candidate); ++n) candidate = name + kSetAsideSuffix + "-" + std::to_string(n);
    return candidate;
}

namespace {

// What makes two refusals the same: the reply code and, when the server
// gives one, the enhanced status code ("554 5.2.252"); the rest of the line
// may carry the message's own details.
std::string RefusalCode(const std::string& reply) {
    std::istringstream words(reply);
    std::string code, detail;
    words >> code >> detail;
    const bool enhanced = !detail.empty() && detail.find_first_not_of("0123456789.") == std::string::npos &&
                          std::count(detail.begin(), detail.end(), '.') == 2;
    return enhanced ? code + " " + detail : reply;
}

std::string SenderAdvice(const std::string& from) {
    return "The site's address " + from +
           " (Email Address in the configuration) must be the address of the account that sends, or an alias "
           "that account may send as: change the Email Address, or allow it as an alias at the provider";
}

}  // namespace

std::string SmtpAdvice(const MailError& e, const MailServer& server, const std::string& from) {
    if (e.kind != MailError::Kind::Refused || e.command != "MAIL") return {};
    if (e.reply.rfind("530", 0) == 0) {
        const std::string hostPort = server.url.substr(server.url.find("://") + 3);
        return server.tls == MailServer::Tls::None
                   ? "The server takes mail only over TLS, after a log-on: write the host as smtp://" + hostPort +
                         " (STARTTLS; smtps:// for TLS from the first byte) and set the SMTP user name and password"
                   : "The server takes mail only after a log-on: set the SMTP user name and password";
    }
    return e.permanent ? SenderAdvice(from) : std::string();
}

std::vector<std::string> SendOutgoingMail(const fs::path& dir, StatusLog& log, const std::atomic<bool>* cancel,
                                          SendSummary* summary) {
    SendSummary unused;
    SendSummary& done = summary ? *summary : unused;
    // A signal stops the run between two notices, never in the middle of one.
    InterruptibleRun interruptible;
    std::vector<std::string> setAside;
    const std::vector<std::string> listed = NoticeFiles(dir);
    if (listed.empty()) return setAside;
    for (const std::string& name : listed) {
        std::error_code ec;
        if (!fs::exists(dir / name, ec)) continue;
        log.addLine("Opening : " + name);
        switch (FateOfNotice(ReadWholeFile(dir / name))) {
            case NoticeFate::Dropped:
                DeleteFile(dir / name);
                break;
            case NoticeFate::Killed:
                log.addLine("Killing : " + name);
                DeleteFile(dir / name);
                break;
            case NoticeFate::Mailed:
                break;
        }
    }
    const std::vector<std::string> toSend = NoticeFiles(dir);
    if (toSend.empty()) return setAside;

    std::optional<std::string> secret;
    MailOptions secretOptions;
    // A notice whose data the server refused for good waits here until the
    // next one shows whether the refusal was the notice's or the site's.
    struct Refused {
        std::string name, to;
        MailError error;
    };
    std::optional<Refused> refusedLast;
    auto setAsideRefused = [&] {
        if (!refusedLast) return;
        const std::string kept = SetAsideName(dir, refusedLast->name);
        RenameFile(dir / refusedLast->name, dir / kept);
        const std::string line = "Set aside : " + refusedLast->name + " for " + refusedLast->to + ", kept as " + kept +
                                 " (" + refusedLast->error.what() + ")";
        log.addLine(line);
        setAside.push_back(line);
        ++done.setAside;
        refusedLast.reset();
    };
    for (const std::string& name : toSend) {
        CheckCancel(cancel);
        CheckInterrupted();
        log.addLine("Examining Message : " + name);
        const std::string content = ReadWholeFile(dir / name);
        const auto lines = SplitLines(content);
        log.addLine("Sending Auction Results to : " + std::string(lines.empty() ? std::string_view() : lines[0]));
        const ConfigRecord config = ReadConfig(dir);
        MailOptions options = DefaultMailOptions();
        options.cancel = cancel;
        // Taken once a run: a password command may ask the operator or a token service.
        if (!secret) secret = MailSecret(dir, Account::Smtp, config.EmailSMTPPassword, secretOptions);
        options.bearer = secretOptions.bearer;
        const MailServer server = ParseSmtpHost(config.EmailSMTPHostName);
        SmtpConnection connection(server, Trim(config.EmailSMTPUserName), *secret, options);
        const OutgoingMessage m = ComposeNotice(content, config.EmailUserName, config.EmailAddress, name);
        try {
            connection.Send(m.from, m.to, m.data);
        } catch (const MailError& e) {
            // Anything that is not a refusal for good may pass: the run stops
            // and every unsent notice waits.
            if (!e.permanent) {
                const std::string advice = SmtpAdvice(e, server, m.from);
                if (advice.empty()) throw;
                throw MailError(std::string(e.what()) + ". " + advice, e.curlCode, e.kind, e.reply);
            }
            // A refused sender, or the same refusal of the data twice in a
            // row, is the site's: no notice can go, none is to blame.
            const bool sameAgain =
                e.command == "DATA" && refusedLast && RefusalCode(refusedLast->error.reply) == RefusalCode(e.reply);
            if (e.command == "MAIL" || sameAgain) {
                refusedLast.reset();
                throw MailError(std::string(e.what()) + ". " + SenderAdvice(m.from) +
                                    ". No notice was set aside; the next send sends them all",
                                e.curlCode, e.kind, e.reply);
            }
            // Refused for good: this notice would block every later run, so
            // it leaves the queue under a name that is no longer sent, and
            // the next notice goes.
            setAsideRefused();
            refusedLast = Refused{name, m.to, e};
            if (e.command != "DATA") setAsideRefused();
            continue;
        }
        setAsideRefused();
        // Accepted: the notice must not go out a second time.
        DeleteFile(dir / name);
        log.addLine("Disconnecting...");
        ++done.sent;
        connection.Close();
    }
    setAsideRefused();
    log.addLine("Finished sending Outgoing Messages");
    return setAside;
}

}  // namespace gavlin

namespace gavlin {

std::string SummaryLine(const RetrieveSummary& s) {
    auto counted = [](long n, const char* what) { return std::to_string(n) + " " + what; };
    std::string out = "retrieve: " + counted(s.messages, "messages") + ", " + counted(s.examined.forms, "forms") +
                      " (" + std::to_string(s.examined.stored) + " stored), " +
                      counted(s.messages - s.examined.forms, "other mails kept");
    if (s.notRetrievable) out += ", " + counted(s.notRetrievable, "not retrievable");
    if (s.stuck) out += ", " + counted(s.stuck, "stuck");
    if (s.deletionsRefused) out += ", " + counted(s.deletionsRefused, "deletions refused");
    // Only with receipts turned on, so a site without them keeps its summary.
    if (s.examined.receipts) out += ", " + counted(s.examined.receipts, "receipts");
    if (s.examined.outbids) out += ", " + counted(s.examined.outbids, "outbid notices");
    return out;
}

std::string SummaryLine(const SendSummary& s) {
    return "send: " + std::to_string(s.sent) + " sent, " + std::to_string(s.setAside) + " set aside";
}

}  // namespace gavlin
