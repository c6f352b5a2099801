/*
 * Fetches an account's secret for the mail exchange, copies its bearer flag into the options, and
 * rethrows a CredentialError as a MailError.
 */
#include "mail/MailAccounts.h"

namespace gavlin {

std::string MailSecret(const std::filesystem::path& dir, Account account, std::string_view recordPassword,
                       MailOptions& options) {
    try {
        Secret s = AccountSecret(dir, account, recordPassword);
        options.bearer = s.bearer;
        return std::move(s.value);
    } catch (const CredentialError& e) {
        throw MailError(e.what());
    }
}

}  // namespace gavlin
