#pragma once
// The Connect commands of the retrieval and send windows, without windows:
// they report through a StatusLog and throw on any error (MailError from the
// clients, FileError, or MailCancelled when cancel was set). The caller holds
// the directory lock around the whole command and shows the error box.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "mail/ExamineIncomingMessages.h"
#include "platform/MailClients.h"
#include "platform/Reporting.h"

namespace gavlin {

inline const char* const kDownloadErrorText =
    "An error has occured while Downloading Email.  Please check to make sure all your Internet settings are "
    "correct.  This error may also occur if your ISP email server is down.";
inline const char* const kSendErrorText =
    "An error has occured while Sending Email.  Please check to make sure all your Internet settings are "
    "correct.  This error may also occur if your ISP email server is down.";
inline const char* const kErrorTitle = "Error";
inline const char* const kAdvertisedSite = "https://www.example.com/";

struct MailCancelled : MailError {
    MailCancelled() : MailError("The operation was cancelled.", 42) {}
};

// A number as it is written into the status lines: a blank in the sign
// position of a number that is not negative (" 3", "-3").
std::string SignedNumber(long n);

// Connect of the retrieval window: deletes the leftover message files, deletes
// from the mailbox what an earlier batch consumed, downloads every message not
// seen before as 1.msg, 2.msg, ... (each with its id in 1.uid, ...), examines
// them, deletes from the mailbox the form submissions the batch consumed,
// remembers the others (the operator's mail, which stays) in passed.ids, and
// finally deletes the message files. After an error nothing more is deleted
// from the mailbox.
//
// Mail from the net is bounded, so that a flood cannot fill the disk or stall
// the round: a message larger than maxMessageBytes (by the server's LIST size)
// is reported and left on the server, and one Connect retrieves at most
// maxMessages new messages; the rest stay for the next Connect.
struct RetrievalLimits {
    std::uint64_t maxMessageBytes = 25ull * 1000 * 1000;
    std::size_t maxMessages = 1000;
};
// What a Connect did, counted as it went (also when it ended with an error):
// each message whose retrieval began once, whatever became of it.
struct RetrieveSummary {
    long messages = 0;
    ExamineCounts examined;
    long notRetrievable = 0;    // failed now (the failure that makes one stuck included)
    long stuck = 0;             // no longer tried, left on the server
    long deletionsRefused = 0;  // carried out, but the server would not delete it
};
// "retrieve: 3 messages, 2 forms (2 stored), 1 other mails kept, ...", the
// summary of the command and the window alike.
std::string SummaryLine(const RetrieveSummary& s);
void RetrieveMail(const std::filesystem::path& dir, StatusLog& log, const std::atomic<bool>* cancel = nullptr,
                  const RetrievalLimits& limits = RetrievalLimits(), RetrieveSummary* summary = nullptr);

// What a Connect does with each message of the mailbox, in mailbox order.
enum class MessageVerdict {
    Fetch,      // new: retrieved and examined
    Consumed,   // carried out by an earlier batch: deleted from the mailbox, not retrieved
    Kept,       // passed over earlier as no form of the site: stays, not retrieved again
    TooLarge,   // larger than maxMessageBytes: left on the server
    Stuck,      // could not be retrieved in several Connects: no longer tried
    OverLimit,  // beyond maxMessages: left for the next Connect
};
struct MessageChoice {
    Pop3Entry entry;
    MessageVerdict verdict;
};
struct MessageChoices {
    std::vector<MessageChoice> messages;
    std::unordered_map<long, std::uint64_t> sizes;  // by message number, when the server was asked
};
// What a Connect would do now, with the same choice as RetrieveMail, from one
// POP3 session that only lists the mailbox (UIDL and LIST): nothing is
// downloaded or deleted, and no file of the site is written. Throws MailError
// or FileError.
MessageChoices SurveyMailbox(const std::filesystem::path& dir, const RetrievalLimits& limits = RetrievalLimits());

// A header value as it goes into an outgoing message: every control character
// (line ends included) becomes a blank, so that no text of a notice can add a
// header line or end the header.
std::string HeaderValue(std::string_view text);

// Manual of the retrieval window: examines the message files present, then
// deletes them with the work files.
void ExamineMessageFiles(const std::filesystem::path& dir, StatusLog& log);

// Connect of the send window: the clean-up pass, then every notice file sent
// as one message over its own connection and deleted as soon as the server
// has accepted it.
//
// A notice that the server refuses for good (a 5xx reply to the recipient or
// the data) is set aside: renamed to NAME + kSetAsideSuffix, which is no
// longer sent, with a status line naming the file, the recipient and the
// server's reply; sending goes on. Those lines are returned, so the caller
// can warn. A refused sender (5xx to MAIL FROM, or the same refusal of the
// data for two notices in a row) is the site's address, not a notice: the
// run ends with a MailError that says what to change, and no notice is set
// aside. Any other failure (4xx, lost connection, time-out) ends the run
// and the unsent notices wait for the next one. A signal (SIGINT,
// SIGTERM, SIGHUP) on the command line stops the run between two notices.
inline const char* const kSetAsideSuffix = ".refused";
struct SendSummary {
    long sent = 0, setAside = 0;
};
// "send: 14 sent, 1 set aside".
std::string SummaryLine(const SendSummary& s);
std::vector<std::string> SendOutgoingMail(const std::filesystem::path& dir, StatusLog& log,
                                          const std::atomic<bool>* cancel = nullptr, SendSummary* summary = nullptr);

// What the operator should change after an SMTP error: for a 530 to the
// sender (TLS or a log-on first) and for a refused sender (the site's
// address); empty for anything else. Shared by send and the settings check.
std::string SmtpAdvice(const MailError& e, const MailServer& server, const std::string& from);

// What send does with a notice of this content: mails it, or deletes it
// unsent: quietly when it has fewer than two lines, with a "Killing" line
// when its recipient line is empty.
enum class NoticeFate { Mailed, Dropped, Killed };
NoticeFate FateOfNotice(std::string_view content);
// The recipient a notice of this content is mailed to.
std::string NoticeRecipient(std::string_view content);
// The notices send would mail now, in its order, with their recipients.
struct NoticeToSend {
    std::string name, recipient;
};
std::vector<NoticeToSend> NoticesToSend(const std::filesystem::path& dir);

// One line of text as quoted-printable (RFC 2045), without its line end;
// soft line breaks keep the lines it becomes within 76 characters.
std::string QuotedPrintableLine(std::string_view line);

// The message that SendOutgoingMail hands to the server for the notice file
// noticeName (lines: recipient, subject, body).
struct OutgoingMessage {
    std::string from, to, data;
};
OutgoingMessage ComposeNotice(const std::string& fileContent, const std::string& userName, const std::string& address,
                              const std::string& noticeName);

}  // namespace gavlin
