/*
 * Works out the secret an account signs in with and builds the connection target around it. The
 * typed secret, or else the one in the credential store, is the password itself for ordinary
 * accounts; for Microsoft accounts it is a refresh token, exchanged over the network for an access
 * token. That exchange may also replace the stored refresh token, so a sign-in can write to the
 * store.
 */
#include "mail/login_secret.h"

#include "app/unicode_text.h"

namespace kz {
namespace {

Result<std::string> saved_secret(const EmailAccount& account, Credentials& credentials) {
    auto saved = TRY(credentials.get_secret(imap_secret_name(account.id)));
    if (saved) return std::move(*saved);
    if (account.sign_in == SignIn::Microsoft) {
        return std::unexpected(AppError::invalid(
            "This account isn't signed in to Microsoft; edit the account and click Sign in with Microsoft"));
    }
    return std::unexpected(AppError::invalid("No saved password for this account; edit the account and enter it"));
}

}  // namespace

Result<LoginSecret> account_login_secret(const EmailAccount& account, const std::optional<std::string>& typed_secret,
                                         Credentials& credentials, const SignInEndpoint& endpoint) {
    // Presence decides, not content: a typed but empty string still counts as typed, and the store
    // is then not read.
    const bool typed = typed_secret.has_value();
    const std::string secret = typed ? *typed_secret : TRY(saved_secret(account, credentials));
    if (account.sign_in != SignIn::Microsoft) return LoginSecret::password(secret);

    const auto reply = TRY(post_microsoft_form(endpoint, endpoint.token_url(),
                                               {{"grant_type", "refresh_token"},
                                                {"client_id", effective_client_id(account.microsoft_client_id)},
                                                {"refresh_token", secret},
                                                {"scope", std::string(kMicrosoftImapScope)}}));
    // An error reply is handled before any token is read from it. The two codes below mean that
    // only a new interactive sign-in helps, so they become an invalid-input error telling the user
    // what to do; other codes are reported as mail errors.
    if (const auto error = reply_string(reply, "error"); !error.empty()) {
        if (error == "invalid_grant" || error == "interaction_required") {
            return std::unexpected(AppError::invalid(
                "Your Microsoft sign-in has expired or was removed ({}). Edit the account and click Sign in with "
                "Microsoft again.",
                microsoft_error_text(reply)));
        }
        return std::unexpected(AppError::mail("Microsoft sign-in failed: {}", microsoft_error_text(reply)));
    }
    const std::string rotated = reply_string(reply, "refresh_token");
    // Microsoft may already consider the old token replaced: store the new
    // one before the access token is used, and fail the sign-in if we can't.
    if (!typed && !rotated.empty() && rotated != secret) {
        TRY(credentials.set_secret(imap_secret_name(account.id), rotated));
    }
    return LoginSecret::access_token(reply_string(reply, "access_token"));
}

ImapTarget account_imap_target(const EmailAccount& account, LoginSecret secret) {
    // The values fill ImapTarget by position, in its declaration order. Host, user name and
    // mailbox are all strings, so swapping two of them would still compile.
    return ImapTarget{std::move(secret), std::string(trim_white_space(account.imap_host)),
                      std::string(trim_white_space(account.username)), std::string(trim_white_space(account.mailbox)),
                      account.imap_port};
}

}  // namespace kz
