#include "mail/MailExchange.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "mail/ConsumedIds.h"
#include "mail/ExamineIncomingMessages.h"
#include "mail/MailAccounts.h"
#include "mail/MessageText.h"
#include "platform/ClearTextLogon.h"
#include "platform/Clock.h"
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

// Deletes from the mailbox the messages whose ids consumed.ids holds, in a
// session that does nothing else; its QUIT makes the deletions take effect.
void DeleteConsumed(const fs::path& dir, const Pop3Account& a) {
    const std::vector<std::string> ids = ReadConsumedIds(dir);
    if (ids.empty()) return;
    const std::unordered_set<std::string> wanted(ids.begin(), ids.end());
    Pop3Session s(a.server, a.user, a.password, a.options);
    try {
        for (const Pop3Entry& e : s.List())
            if (wanted.count(e.uid)) s.Delete(e.number);
    } catch (...) {
        // libcurl ends every session with QUIT, which would commit the
        // deletions marked so far: a failed pass deletes nothing.
        try {
            s.Reset();
        } catch (const MailError&) {
        }
        throw;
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

std::string MailDate(const LocalTime& t) {
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return std::string(days[(t.weekday % 7 + 7) % 7]) + ", " + Two(t.day) + " " +
           months[std::clamp(t.month, 1, 12) - 1] + " " + std::to_string(t.year) + " " + Two(t.hour) + ":" +
           Two(t.minute) + ":" + Two(t.second);
}

std::string MessageToken(const LocalTime& t) {
    return std::to_string(t.month) + std::to_string(t.day) + std::to_string(t.hour * 3600 + t.minute * 60 + t.second) +
           std::to_string(t.second) + "_Orvantix";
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

void RetrieveMail(const fs::path& dir, StatusLog& log, const std::atomic<bool>* cancel, const RetrievalLimits& limits) {
    DeleteLeftovers(dir);
    const ConfigRecord config = ReadConfig(dir);
    Pop3Account account{ParsePop3Host(config.EmailPop3HostName), Trim(config.EmailPop3UserName), "",
                        DefaultMailOptions()};
    account.password = MailSecret(dir, Account::Pop3, config.EmailPop3Password, account.options);
    account.options.cancel = cancel;
    if (auto warning =
            ClearTextLogonWarning("POP3", config.EmailPop3HostName, account.server.tls == MailServer::Tls::None))
        log.addLine(*warning);

    // What a committed batch consumed leaves the mailbox before anything is
    // downloaded, so that no message is examined twice.
    DeleteConsumed(dir, account);
    CheckCancel(cancel);

    std::vector<Pop3Entry> fetch;
    std::vector<std::string> passed;
    {
        Pop3Session session(account.server, account.user, account.password, account.options);
        const std::vector<Pop3Entry> all = session.List();
        ForgetGone(dir, all);
        std::unordered_set<std::string> present, skip;
        for (const Pop3Entry& e : all) present.insert(e.uid);
        for (std::string& id : ReadConsumedIds(dir)) skip.insert(std::move(id));
        const std::vector<std::string> passedBefore = ReadPassedIds(dir);
        for (const std::string& id : passedBefore)
            if (present.count(id)) {
                passed.push_back(id);
                skip.insert(id);
            }
        if (passed.size() != passedBefore.size()) WritePassedIds(dir, passed);
        std::vector<Pop3Entry> fresh;
        for (const Pop3Entry& e : all)
            if (!skip.count(e.uid)) fresh.push_back(e);

        log.addLine(Trim("Connecting to POP3 Host : " + Trim(config.EmailPop3HostName)));
        // Bounds against a flood: sizes by the server's count, before a byte is downloaded.
        std::unordered_map<long, std::uint64_t> sizes;
        if (!fresh.empty())
            for (const auto& [number, size] : session.Sizes()) sizes[number] = size;
        for (const Pop3Entry& e : fresh) {
            const auto size = sizes.find(e.number);
            if (size != sizes.end() && size->second > limits.maxMessageBytes) {
                log.addLine("Message " + std::to_string(e.number) + " of the mailbox holds " +
                            std::to_string(size->second) + " bytes, more than the limit of " +
                            std::to_string(limits.maxMessageBytes) + "; it is left on the server, not retrieved");
                continue;
            }
            fetch.push_back(e);
        }
        if (fetch.size() > limits.maxMessages) {
            log.addLine("There are " + std::to_string(fetch.size()) + " new messages, more than the limit of " +
                        std::to_string(limits.maxMessages) + " for one Connect; the other " +
                        std::to_string(fetch.size() - limits.maxMessages) +
                        " are left on the server for the next Connect");
            fetch.resize(limits.maxMessages);
        }
        log.addLine("There Are " + SignedNumber(static_cast<long>(fetch.size())) + " New Messages");
        for (std::size_t i = 0; i < fetch.size(); ++i) {
            CheckCancel(cancel);
            const std::string n = std::to_string(i + 1);
            log.addLine("Retrieving Message # " + SignedNumber(static_cast<long>(i + 1)));
            // The id goes first, so that a message file never lacks it.
            WriteWholeFile(dir / (n + ".uid"), fetch[i].uid);
            session.Retrieve(fetch[i].number, dir / (n + ".msg"));
        }
    }
    log.addLine("Disconnected from Email Server");
    if (fetch.empty()) {
        log.addLine("No New Messages to Process");
    } else {
        ExamineIncomingMessages(dir, log);
        CheckCancel(cancel);
        const std::vector<std::string> consumed = ReadConsumedIds(dir);
        for (const Pop3Entry& e : fetch)
            if (std::find(consumed.begin(), consumed.end(), e.uid) == consumed.end()) passed.push_back(e.uid);
        WritePassedIds(dir, passed);
        DeleteConsumed(dir, account);
        // A second look tells which deletions the server committed.
        Pop3Session check(account.server, account.user, account.password, account.options);
        ForgetGone(dir, check.List());
    }
    log.addLine("Done Checking Incoming Messages");
    DeleteLeftovers(dir);
}

void ExamineMessageFiles(const fs::path& dir, StatusLog& log) {
    ExamineIncomingMessages(dir, log);
    DeleteLeftovers(dir);
}

OutgoingMessage ComposeNotice(const std::string& fileContent, const std::string& userName, const std::string& address,
                              int seq) {
    const auto lines = SplitLines(fileContent);
    OutgoingMessage m;
    // The envelope too: a control character never reaches an SMTP command line.
    m.from = Trim(HeaderValue(address));
    m.to = lines.empty() ? std::string() : Trim(HeaderValue(lines[0]));
    const std::string subject = lines.size() < 2 ? std::string() : Trim(lines[1]);
    const LocalTime now = Now();
    std::string domain = m.from.substr(m.from.find('@') == std::string::npos ? m.from.size() : m.from.find('@') + 1);
    if (domain.empty()) domain = "localhost";
    std::string& d = m.data;
    d += "Date: " + MailDate(now) + "\r\n";
    d += "From: \"" + HeaderValue(Trim(userName)) + "\" <" + HeaderValue(m.from) + ">\r\n";
    d += "To: " + HeaderValue(m.to) + "\r\n";
    d += "Subject: " + HeaderValue(subject) + "\r\n";
    d += "Message-ID: <" + MessageToken(now) + "." + std::to_string(seq) + "@" + domain + ">\r\n";
    d += "MIME-Version: 1.0\r\n";
    d += "Content-Type: text/plain; charset=ISO-8859-1\r\n";
    d += "Content-Transfer-Encoding: 8bit\r\n";
    d += "X-Mailer: Orvantix Gavlin Mail Program\r\n";
    d += std::string("X-Advertisement: Visit ") + kAdvertisedSite + " for more Information on Gavlin!\r\n";
    d += "\r\n";
    for (std::size_t i = 2; i < lines.size(); ++i) {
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

void SendOutgoingMail(const fs::path& dir, StatusLog& log, const std::atomic<bool>* cancel) {
    const std::vector<std::string> listed = NoticeFiles(dir);
    if (listed.empty()) return;
    for (const std::string& name : listed) {
        std::error_code ec;
        if (!fs::exists(dir / name, ec)) continue;
        log.addLine("Opening : " + name);
        const std::string content = ReadWholeFile(dir / name);
        const auto lines = SplitLines(content);
        if (lines.size() < 2) {
            DeleteFile(dir / name);
        } else if (lines[0].empty()) {
            log.addLine("Killing : " + name);
            DeleteFile(dir / name);
        }
    }
    const std::vector<std::string> toSend = NoticeFiles(dir);
    if (toSend.empty()) return;

    int seq = 0;
    std::optional<std::string> secret;
    MailOptions secretOptions;
    for (const std::string& name : toSend) {
        CheckCancel(cancel);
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
        SmtpConnection connection(ParseSmtpHost(config.EmailSMTPHostName), Trim(config.EmailSMTPUserName), *secret,
                                  options);
        const OutgoingMessage m = ComposeNotice(content, config.EmailUserName, config.EmailAddress, ++seq);
        connection.Send(m.from, m.to, m.data);
        // Accepted: the notice must not go out a second time.
        DeleteFile(dir / name);
        log.addLine("Disconnecting...");
        connection.Close();
    }
    log.addLine("Finished sending Outgoing Messages");
}

}  // namespace gavlin
