/*
 * Checks test_connection_blocking against the real test Dovecot, once with a password and once
 * with a Microsoft sign-in whose identity server is a loopback HTTPS fake. A secret reaches the
 * call either typed or through a MemorySecretBackend that the test fills and inspects. Success
 * yields the mailbox's message count, which is compared with the fixture's. Since test_dovecot()
 * resets SSL_CERT_FILE to the server's own CA, a wider trust file has to be set after the last
 * such call in a test.
 */
#include "mail/connection_test.h"

#include <gtest/gtest.h>

#include "credentials/memory_backend.h"
#include "mail/dovecot_server.h"
#include "mail/loopback_https.h"
#include "temp_folder.h"

namespace kz {
namespace {

using testing::LoopbackHttps;
using testing::TempFolder;
using testing::test_dovecot;

constexpr std::uint32_t kInboxMessages = 3;

// The account as a user might type it, blanks around the names included:
// the test must connect where the fetch will.
EmailAccount dovecot_account(SignIn sign_in) {
    const auto& server = test_dovecot();
    EmailAccount a;
    // The id is also the end of the key under which the tests store the secret, "imap:acc-1".
    a.id = "acc-1";
    a.imap_host = "  " + server.host + " \t";
    a.imap_port = server.port;
    a.username = " kz ";
    a.mailbox = " INBOX ";
    a.sign_in = sign_in;
    return a;
}

std::string error_text(const Result<std::uint32_t>& r) { return r ? "(no error)" : r.error().text(); }

TEST(ConnectionTest, PasswordSignIn) {
    MemorySecretBackend secrets;
    Credentials credentials(secrets);
    const auto account = dovecot_account(SignIn::Password);
    const std::string password = test_dovecot().password("kz");

    auto typed = test_connection_blocking(account, password, credentials);
    ASSERT_TRUE(typed) << error_text(typed);
    EXPECT_EQ(*typed, kInboxMessages);

    secrets.entries[{kSecretService, "imap:acc-1"}] = password;
    auto saved = test_connection_blocking(account, std::string(), credentials);  // empty counts as none
    ASSERT_TRUE(saved) << error_text(saved);
    EXPECT_EQ(*saved, kInboxMessages);

    // The right password is still stored here, so this failure shows that a typed one wins and
    // that nothing falls back to the store.
    auto wrong = test_connection_blocking(account, "not the password", credentials);
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().kind(), ErrorKind::Mail);
    EXPECT_TRUE(error_text(wrong).starts_with("mail error: No Response: ")) << error_text(wrong);
}

TEST(ConnectionTest, MicrosoftSignInWithARenewedAccessToken) {
    TempFolder tmp;
    const auto& server = test_dovecot();
    const auto account = dovecot_account(SignIn::Microsoft);
    LoopbackHttps identity(tmp / "identity");
    // One trust file for both peers: the identity fake and the mail server.
    tmp.write("trusted.pem", tmp.read("identity/ca.pem") + [&] {
        std::ifstream in(server.ca_file);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }());
    ::setenv("SSL_CERT_FILE", (tmp / "trusted.pem").c_str(), 1);

    MemorySecretBackend secrets;
    Credentials credentials(secrets);
    const SignInEndpoint endpoint{identity.url("/idp")};

    auto typed = test_connection_blocking(account, "rt-for:" + server.token("kz"), credentials, endpoint);
    ASSERT_TRUE(typed) << error_text(typed);
    EXPECT_EQ(*typed, kInboxMessages);
    EXPECT_TRUE(secrets.entries.empty());  // a typed token is stored only when the account is saved

    // The mail server's own refusal proves that the identity step went through. The error must
    // then repeat neither the stored text nor the part after its prefix.
    secrets.entries[{kSecretService, "imap:acc-1"}] = "rt-for:not-a-token-the-server-knows";
    auto refused = test_connection_blocking(account, std::nullopt, credentials, endpoint);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(error_text(refused).starts_with("mail error: No Response: ")) << error_text(refused);
    EXPECT_EQ(error_text(refused).find("rt-for:"), std::string::npos);
    EXPECT_EQ(error_text(refused).find("not-a-token"), std::string::npos);

    // This one ends as Invalid, not Mail, which tells a sign-in that has to be renewed from a
    // refusal by the mail server.
    auto expired = test_connection_blocking(account, "rt-revoked", credentials, endpoint);
    ASSERT_FALSE(expired);
    EXPECT_EQ(expired.error().kind(), ErrorKind::Invalid);
}

}  // namespace
}  // namespace kz
