// The watched senders of the configured accounts as the choice of statement
// passwords sees them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "config/config_file.h"
#include "reading/passwords.h"

namespace kz {

// The name prefix of a sender's saved statement files.
using StatementFilePrefix = std::function<std::string(const EmailAccount&, const WatchedSender&)>;

// Accounts in stored order, each account's senders in stored order. Without
// a prefix function every sender's prefix is empty, so every saved password
// is tried before reading without one.
std::vector<PasswordSender> password_senders(const std::vector<EmailAccount>& accounts,
                                             const StatementFilePrefix& prefix = {});

}  // namespace kz
