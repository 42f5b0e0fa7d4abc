/*
 * Gets the login secret first, then builds the IMAP target from it and tries the login; a failure
 * to get the secret returns before any login is tried.
 */
#include "mail/connection_test.h"

namespace kz {

Result<std::uint32_t> test_connection_blocking(const EmailAccount& account,
                                               const std::optional<std::string>& typed_password,
                                               Credentials& credentials, const SignInEndpoint& endpoint) {
    const bool typed = typed_password && !typed_password->empty();
    auto secret = TRY(account_login_secret(account, typed ? typed_password : std::nullopt, credentials, endpoint));
    return test_imap_login(account_imap_target(account, std::move(secret)));
}

}  // namespace kz
