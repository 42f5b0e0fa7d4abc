/*
 * Answers the connection test and the two steps of the Microsoft sign-in. The test first settles
 * which secret may be used: a typed password goes straight on, otherwise the draft is compared
 * with the stored account of the same id. What passes is handed to a blocking function together
 * with the endpoint built from the context.
 */
#include "commands/connection_commands.h"

#include "app/unicode_text.h"
#include "mail/connection_test.h"

namespace kz {

SignInEndpoint sign_in_endpoint(const AppContext& app) {
    SignInEndpoint endpoint;
    // An empty root keeps the address that SignInEndpoint starts with.
    if (!app.sign_in_root.empty()) endpoint.root = app.sign_in_root;
    return endpoint;
}

namespace {

// The saved secret belongs to the server and user it was saved for: a draft
// that points elsewhere (a mistyped host in the editor) must not carry it
// there.
bool same_server(const EmailAccount& draft, const EmailAccount& saved) {
    // Outer white space in host and user is ignored, but a difference in case still counts as
    // another server.
    return draft.sign_in == saved.sign_in && draft.imap_port == saved.imap_port &&
           trim_white_space(draft.imap_host) == trim_white_space(saved.imap_host) &&
           trim_white_space(draft.username) == trim_white_space(saved.username);
}

// Returns a copy made under the store's lock, so the test that follows does not hold the store.
std::optional<EmailAccount> stored_account(AppContext& app, const std::string& id) {
    auto locked = app.store.lock();
    for (const auto& a : locked->config.accounts) {
        if (a.id == id) return a;
    }
    return std::nullopt;
}

}  // namespace

Result<std::uint32_t> test_connection_command(AppContext& app, const EmailAccount& account,
                                              const std::optional<std::string>& password) {
    // An empty password counts as not typed, just like an absent one.
    const bool typed = password && !password->empty();
    if (!typed) {
        const bool by_password = account.sign_in == SignIn::Password;
        const auto saved = stored_account(app, account.id);
        // An id with no stored account passes here; a password draft then stops at the missing
        // secret below.
        if (saved && !same_server(account, *saved)) {
            return std::unexpected(AppError::invalid(by_password ? "Enter the password to test"
                                                                 : "Sign in with Microsoft again to test this server"));
        }
        if (by_password) {
            const auto secret = saved ? TRY(app.credentials.get_secret(imap_secret_name(account.id))) : std::nullopt;
            if (!secret) return std::unexpected(AppError::invalid("Enter the password to test"));
        }
    }
    return test_connection_blocking(account, password, app.credentials, sign_in_endpoint(app));
}

Result<DeviceCodeInfo> microsoft_sign_in_start_command(AppContext& app, const std::string& client_id) {
    return microsoft_sign_in_start_blocking(client_id, sign_in_endpoint(app));
}

Result<SignInPollResult> microsoft_sign_in_poll_command(AppContext& app, const std::string& client_id,
                                                        const std::string& device_code) {
    return microsoft_sign_in_poll_blocking(client_id, device_code, sign_in_endpoint(app));
}

}  // namespace kz
