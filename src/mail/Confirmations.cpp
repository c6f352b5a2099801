/*
 * Reads a reply that may confirm a held registration, and removes held registrations that expired:
 * their unvalidated user records are filtered out of reguser.dat into a staged copy, which the
 * journal renames over the file when it commits together with the rewritten held list.
 */
#include "mail/Confirmations.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include "mail/AutomaticMail.h"
#include "platform/FileError.h"
#include "store/HeldRegistrations.h"
#include "store/Journal.h"
#include "store/RecordFile.h"
#include "store/Records.h"
#include "store/Text.h"

namespace gavlin {

std::optional<ConfirmationReply> ReadConfirmationReply(std::string_view fileContent) {
    // An autoresponder that repeats the subject confirms nothing.
    if (IsAutomaticMail(fileContent)) return std::nullopt;
    ConfirmationReply reply;
    reply.code = FindConfirmationCode(SubjectText(fileContent));
    // A subject with no code is not a reply; the From: address may still come out empty.
    if (reply.code.empty()) return std::nullopt;
    reply.from = SenderAddress(fileContent);
    return reply;
}

void DropUnconfirmedRegistrations(const std::filesystem::path& dir, StatusLog& log) {
    if (!FileExists(dir / kHeldFileName)) return;
    HeldRegistrations held = HeldRegistrations::Load(dir);
    const std::vector<std::string> dropped = held.expire(Now());
    if (dropped.empty()) return;

    std::set<std::string> keys;
    // Addresses are compared by EmailKey, so the held form and the stored form need not match
    // letter for letter.
    for (const std::string& e : dropped) keys.insert(EmailKey(e));
    const auto users = RecordPath<UserRecord>(dir);
    std::string kept;
    ForEachRecordRaw(users, UserRecord::Length, [&](RecordNo, std::string_view bytes) {
        // Only the held record goes: it was stored unvalidated.
        if (!keys.count(EmailKey(FieldText<&UserRecord::Email>(bytes))) ||
            IsValidated(FieldText<&UserRecord::Validated>(bytes)))
            kept.append(bytes);
        return true;
    });

    Journal journal(dir);
    const auto staged = journal.staging() / UserRecord::FileName;
    WriteWholeFileSynced(staged, kept);
    held.stage(journal);
    for (const std::string& e : dropped)
        log.addLine("Registration for " + e + " dropped: nobody confirmed it within " + std::to_string(kHeldDays) +
                    " days");
    journal.finishByRename(staged, users);
    journal.commit();
}

}  // namespace gavlin
