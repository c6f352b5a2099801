#pragma once
// The mail accounts' secrets as the mail exchange uses them.
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/MailClients.h"
#include "store/Accounts.h"

namespace gavlin {

// The password or OAuth2 token of a mail account (options.bearer tells which),
// taken where gavlin.ini says. Throws MailError with the cause.
std::string MailSecret(const std::filesystem::path& dir, Account account, std::string_view recordPassword,
                       MailOptions& options);

}  // namespace gavlin
