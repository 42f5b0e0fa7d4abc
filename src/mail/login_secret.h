// How an account signs in to its mailbox: with its password, or with a
// Microsoft access token renewed from the refresh token just before the
// session. Access tokens are never stored or cached.
#pragma once

#include <optional>
#include <string>

#include "app/error.h"
#include "config/config_file.h"
#include "credentials/credential_store.h"
#include "mail/imap_session.h"
#include "mail/microsoft_sign_in.h"

namespace kz {

// The typed secret (a password, or a refresh token the interface obtained
// but hasn't saved) is used when given; otherwise the account's saved one.
// A rotated refresh token is written back only for a saved secret: a typed
// one is stored when the account is saved.
Result<LoginSecret> account_login_secret(const EmailAccount& account, const std::optional<std::string>& typed_secret,
                                         Credentials& credentials, const SignInEndpoint& endpoint = {});

// What opening the account's mailbox needs. The fetch and the connection
// test both build it here, so that a test that passes means a fetch that
// connects: host, user name and mailbox trimmed of white space, the port
// as it is.
ImapTarget account_imap_target(const EmailAccount& account, LoginSecret secret);

}  // namespace kz
