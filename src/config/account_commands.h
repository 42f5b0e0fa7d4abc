// The work of the account and watched-sender commands: checks first, then
// the store's lock held across the credential-store calls and the save.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/error.h"
#include "config/email_providers.h"
#include "config/save_account_request.h"
#include "config/store.h"
#include "credentials/credential_store.h"

namespace kz {

std::vector<EmailAccount> copy_accounts(Store& store);
Result<EmailAccount> save_email_account(Store& store, Credentials& credentials, SaveAccountRequest request);
Result<void> remove_email_account(Store& store, Credentials& credentials, const std::string& id);
std::string default_statements_folder(Store& store);

Result<WatchedSender> save_watched_sender(Store& store, Credentials& credentials, const std::string& account_id,
                                          WatchedSender sender, std::optional<std::string> file_password);
Result<void> remove_watched_sender(Store& store, Credentials& credentials, const std::string& account_id,
                                   const std::string& sender_id);

// The sender-address rules: trimmed, no character that cannot be in an
// address (blanks, controls, , ; < > [ ] ( ) "), an @, and a plausible domain.
Result<std::string> checked_sender_address(std::string_view address);

// A random version-4 UUID, 36 lower-case characters.
std::string new_uuid();

}  // namespace kz
