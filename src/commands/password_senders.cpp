/*
 * Flattens accounts and their senders into one list, in order: two accounts with two and one
 * senders give three entries, and an account without senders gives none.
 */
#include "commands/password_senders.h"

namespace kz {

std::vector<PasswordSender> password_senders(const std::vector<EmailAccount>& accounts,
                                             const StatementFilePrefix& prefix) {
    std::vector<PasswordSender> senders;
    for (const auto& account : accounts) {
        for (const auto& sender : account.senders) {
            senders.push_back(PasswordSender{account.id, sender.id, sender.has_file_password,
                                             prefix ? prefix(account, sender) : std::string()});
        }
    }
    return senders;
}

}  // namespace kz
