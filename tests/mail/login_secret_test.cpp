/*
 * Checks how account_login_secret finds the secret for an IMAP login: a password, typed or saved,
 * or an access token renewed from a Microsoft refresh token. The fixture gives each test a fresh
 * in-memory store, which the tests fill before the call and look into directly afterwards. Tests
 * that renew a token also start a LoopbackHttps fake in the temporary folder and pass its address
 * as the sign-in endpoint. The text of the refresh token picks the fake's reply, so a test chooses
 * its scenario by the token it stores or types.
 */
#include "mail/login_secret.h"

#include <gtest/gtest.h>

#include "credentials/memory_backend.h"
#include "mail/loopback_https.h"
#include "temp_folder.h"

namespace kz {
namespace {

using testing::LoopbackHttps;
using testing::TempFolder;
using Kind = LoginSecret::Kind;

// The account id behind an "imap:" prefix. It has to agree with the id set in account(), or
// store() would put the secret where the lookup doesn't find it.
constexpr const char* kEntry = "imap:acc-1";

EmailAccount account(SignIn sign_in, std::string client_id = "") {
    EmailAccount a;
    a.id = "acc-1";
    a.sign_in = sign_in;
    a.microsoft_client_id = std::move(client_id);
    return a;
}

// Reads from a memory store; every write fails.
class WritesFail final : public SecretBackend {
public:
    // Holds a reference only, so the memory store must outlive this wrapper.
    explicit WritesFail(MemorySecretBackend& inner) : inner_(inner) {}
    Result<std::optional<std::string>> read(std::string_view s, std::string_view u) override { return inner_.read(s, u); }
    // Returns before it touches inner_, so the entry keeps its old value and stored() can show
    // that nothing was replaced.
    Result<void> write(std::string_view, std::string_view, std::string_view) override {
        return std::unexpected(AppError::keyring("Platform secure storage failure: locked"));
    }
    Result<void> remove(std::string_view s, std::string_view u) override { return inner_.remove(s, u); }

private:
    MemorySecretBackend& inner_;
};

class LoginSecretTest : public ::testing::Test {
protected:
    // Looks into the map itself instead of calling read(), so a check adds nothing to
    // secrets.calls and can't use up fail_next.
    std::optional<std::string> stored() {
        auto it = secrets.entries.find({kSecretService, kEntry});
        if (it == secrets.entries.end()) return std::nullopt;
        return it->second;
    }
    void store(const std::string& secret) { secrets.entries[{kSecretService, kEntry}] = secret; }
    // Each recorded call is a text that begins with the operation's name, so the prefix is enough
    // to find writes to any entry.
    bool wrote() const {
        return std::any_of(secrets.calls.begin(), secrets.calls.end(),
                           [](const std::string& c) { return c.starts_with("write"); });
    }

    TempFolder tmp;
    MemorySecretBackend secrets;
    // Has to stay below secrets: members are built in the order they are declared, and this one is
    // built from the store.
    Credentials credentials{secrets};
};

TEST_F(LoginSecretTest, PasswordAccounts) {
    auto typed = account_login_secret(account(SignIn::Password), "typed \"pw\"", credentials);
    ASSERT_TRUE(typed.has_value());
    EXPECT_EQ(typed->kind, Kind::Password);
    EXPECT_EQ(typed->text, "typed \"pw\"");
    EXPECT_TRUE(secrets.calls.empty());  // a typed password needs no store

    // Has to run before store() below, while the entry doesn't exist yet.
    auto missing = account_login_secret(account(SignIn::Password), std::nullopt, credentials);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind(), ErrorKind::Invalid);
    EXPECT_EQ(missing.error().text(), "No saved password for this account; edit the account and enter it");

    store("saved-pw");
    auto saved = account_login_secret(account(SignIn::Password), std::nullopt, credentials);
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->text, "saved-pw");

    // The password is still saved here, but the read fails. That must come out as a Keyring error,
    // not as the "No saved password" text, which would send the user off to enter a password
    // again.
    secrets.fail_next = true;
    auto broken = account_login_secret(account(SignIn::Password), std::nullopt, credentials);
    ASSERT_FALSE(broken.has_value());
    EXPECT_EQ(broken.error().kind(), ErrorKind::Keyring);
}

TEST_F(LoginSecretTest, AMicrosoftAccountWithoutASignIn) {
    // No endpoint is passed: without a stored refresh token the call ends in an error before there
    // is anything to renew.
    auto missing = account_login_secret(account(SignIn::Microsoft), std::nullopt, credentials);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind(), ErrorKind::Invalid);
    EXPECT_EQ(missing.error().text(),
              "This account isn't signed in to Microsoft; edit the account and click Sign in with Microsoft");
}

TEST_F(LoginSecretTest, RenewsTheAccessTokenWithTheRefreshToken) {
    LoopbackHttps server(tmp / "fake");
    store("rt-good");
    auto secret = account_login_secret(account(SignIn::Microsoft, "  my-app "), std::nullopt, credentials,
                                       {server.url("/idp")});
    ASSERT_TRUE(secret.has_value()) << secret.error().text();
    EXPECT_EQ(secret->kind, Kind::AccessToken);
    // The fake puts "at-" before the refresh token it was sent, so this text also proves that the
    // stored "rt-good" was the one used.
    EXPECT_EQ(secret->text, "at-rt-good");
    EXPECT_FALSE(wrote());  // the same token came back: nothing to store
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["path"], "/idp/token");
    // The blanks around "  my-app " are gone, and the scope is form-encoded: ":" is %3A, "/" is
    // %2F and a blank is "+".
    EXPECT_EQ(requests[0]["body"],
              "grant_type=refresh_token&client_id=my-app&refresh_token=rt-good&scope=https%3A%2F%2Foutlook.office."
              "com%2FIMAP.AccessAsUser.All+offline_access+openid+email");
}

TEST_F(LoginSecretTest, ARotatedTokenReplacesOnlyAStoredOne) {
    LoopbackHttps server(tmp / "fake");
    const SignInEndpoint endpoint{server.url("/idp")};

    store("rt-rotate-1");
    auto from_store = account_login_secret(account(SignIn::Microsoft), std::nullopt, credentials, endpoint);
    ASSERT_TRUE(from_store.has_value()) << from_store.error().text();
    EXPECT_EQ(from_store->text, "at-rt-rotate-1");
    // The access token belongs to the old refresh token, while the store already holds the new one
    // for the next login.
    EXPECT_EQ(stored(), "rt-rotated");

    // Differs from both the typed token and the fake's new one, so an overwrite by either would
    // show.
    store("rt-kept");
    // The first half has left its own calls in the list; without this the check for an empty list
    // would fail.
    secrets.calls.clear();
    auto typed = account_login_secret(account(SignIn::Microsoft), "rt-rotate-2", credentials, endpoint);
    ASSERT_TRUE(typed.has_value()) << typed.error().text();
    EXPECT_EQ(typed->text, "at-rt-rotate-2");
    EXPECT_EQ(stored(), "rt-kept");
    EXPECT_TRUE(secrets.calls.empty());  // a typed token: the store isn't even read
}

TEST_F(LoginSecretTest, AFailedWriteOfTheRotatedTokenFailsTheSignIn) {
    LoopbackHttps server(tmp / "fake");
    store("rt-rotate-1");
    WritesFail failing(secrets);
    // A second Credentials over the failing wrapper. Reads still reach the fixture's store, so the
    // renewal gets its token and only the saving of the new one fails.
    Credentials locked(failing);
    auto secret = account_login_secret(account(SignIn::Microsoft), std::nullopt, locked, {server.url("/idp")});
    ASSERT_FALSE(secret.has_value());
    EXPECT_EQ(secret.error().kind(), ErrorKind::Keyring);
    EXPECT_EQ(stored(), "rt-rotate-1");
}

TEST_F(LoginSecretTest, RenewalFailures) {
    LoopbackHttps server(tmp / "fake");
    struct Case {
        const char* token;
        ErrorKind kind;
        const char* text;
    };
    // Invalid marks the failures that only a new sign-in cures, Mail the others. The brackets hold
    // the description without its trace lines, or the bare error code when nothing else is left,
    // as for "rt-trace-only".
    for (const auto& c : std::initializer_list<Case>{
             {"rt-revoked", ErrorKind::Invalid,
              "Your Microsoft sign-in has expired or was removed (AADSTS700082: The refresh token has expired due to "
              "inactivity.). Edit the account and click Sign in with Microsoft again."},
             {"rt-consent", ErrorKind::Invalid,
              "Your Microsoft sign-in has expired or was removed (AADSTS65001: The user has not consented.). Edit the "
              "account and click Sign in with Microsoft again."},
             {"rt-trace-only", ErrorKind::Invalid,
              "Your Microsoft sign-in has expired or was removed (invalid_grant). Edit the account and click Sign in "
              "with Microsoft again."},
             {"rt-unavailable", ErrorKind::Mail,
              "mail error: Microsoft sign-in failed: AADSTS90033: A transient error has occurred."},
             {"rt-html", ErrorKind::Mail, "mail error: unexpected reply from Microsoft's sign-in"},
         }) {
        // Overwrites the token of the case before, so the check at the end of the loop compares
        // with this case's own token.
        store(c.token);
        auto secret = account_login_secret(account(SignIn::Microsoft), std::nullopt, credentials, {server.url("/idp")});
        ASSERT_FALSE(secret.has_value()) << c.token;
        EXPECT_EQ(secret.error().kind(), c.kind) << c.token;
        EXPECT_EQ(secret.error().text(), c.text);
        EXPECT_EQ(stored(), c.token);  // no failure changes the stored secret
    }
}

TEST_F(LoginSecretTest, AReplyWithoutErrorOrTokenGivesAnEmptyAccessToken) {
    LoopbackHttps server(tmp / "fake");
    // The token is typed, so the store stays out of this case.
    auto secret = account_login_secret(account(SignIn::Microsoft), "rt-empty", credentials, {server.url("/idp")});
    ASSERT_TRUE(secret.has_value()) << secret.error().text();
    EXPECT_EQ(secret->kind, Kind::AccessToken);
    EXPECT_EQ(secret->text, "");
}

}  // namespace
}  // namespace kz
