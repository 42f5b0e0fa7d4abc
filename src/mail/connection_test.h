// The connection test: an account's settings tried before they are saved.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "mail/login_secret.h"

namespace kz {

// Signs in with the typed password (or, for a Microsoft account, the typed
// refresh token) when one is given and not empty, else with the saved one,
// opens the mailbox read-only and logs out: the mailbox's message count.
Result<std::uint32_t> test_connection_blocking(const EmailAccount& account,
                                               const std::optional<std::string>& typed_password,
                                               Credentials& credentials, const SignInEndpoint& endpoint = {});

}  // namespace kz
