/*
 * Runs connection tests and Microsoft sign-in through the whole command dispatch, on a fixture
 * whose secrets stay in memory. An account is first saved with its secret, then a changed draft of
 * it is tested, and the answer's text tells which path the command took: a demand for a password,
 * a keyring failure, or a mail error once a connection was tried. No mail server is needed, since
 * a refused connection is the sign of success; the sign-in records come from a loopback HTTPS
 * server.
 */
#include "commands/connection_commands.h"

#include <gtest/gtest.h>

#include "commands/app_fixture.h"
#include "mail/loopback_https.h"

namespace kz {
namespace {

using nlohmann::json;
using testing::AppFixture;
using testing::LoopbackHttps;

// A server nobody listens on: reaching it shows the command let the test run.
json draft(const std::string& id, const std::string& sign_in = "password") {
    return {{"id", id},         {"providerId", "custom"}, {"label", "Bank mail"}, {"email", "me@example.org"},
            {"imapHost", "127.0.0.1"}, {"imapPort", 1}, {"username", "me"}, {"mailbox", "INBOX"},
            {"savePath", "/tmp/kz-connection-test-statements"}, {"enabled", true}, {"senders", json::array()},
            {"signIn", sign_in}};
}

// A failed answer's body is a JSON string, so value() strips its quotes and escapes; a success may
// be an object, which get would throw on, hence the fixed text.
std::string text_of(const AppFixture::Answer& a) { return a.answer.ok() ? "(ok)" : a.value().get<std::string>(); }

// The draft goes in with an empty id, so later drafts must carry the one from the answer to be
// matched with the saved secret.
std::string saved_id(AppFixture& f, const json& account, const std::string& secret) {
    const auto saved = f.call("save_account", {{"req", {{"account", account}, {"password", secret}}}});
    EXPECT_TRUE(saved.answer.ok()) << saved.answer.body;
    return saved.value()["id"];
}

bool reached_the_server(const AppFixture::Answer& a) { return text_of(a).starts_with("mail error: "); }

TEST(ConnectionCommands, TheSavedPasswordGoesOnlyToTheServerItWasSavedFor) {
    AppFixture f;
    const std::string id = saved_id(f, draft(""), "saved-pw");
    json same = draft(id);
    same["imapHost"] = "  127.0.0.1 ";  // trimmed like the fetch trims it
    // A null and an empty field both mean that the saved password is to be used.
    for (const json& password : {json(nullptr), json("")}) {
        EXPECT_TRUE(reached_the_server(f.call("test_connection", {{"account", same}, {"password", password}})))
            << password;
    }
    struct Case {
        const char* field;
        json value;
    };
    for (const auto& c : std::initializer_list<Case>{{"imapHost", "imap.elsewhere.example"},
                                                     {"imapPort", 2},
                                                     {"username", "someone-else"},
                                                     {"id", "never-saved"}}) {
        // One field differs at a time, so each alone must keep the saved password back.
        json moved = draft(id);
        moved[c.field] = c.value;
        EXPECT_EQ(text_of(f.call("test_connection", {{"account", moved}})), "Enter the password to test") << c.field;
        // A typed password is the user's own choice of server.
        EXPECT_TRUE(reached_the_server(f.call("test_connection", {{"account", moved}, {"password", "typed"}})))
            << c.field;
    }
}

TEST(ConnectionCommands, NoSavedPassword) {
    AppFixture f;
    const std::string id = saved_id(f, draft(""), "saved-pw");
    // The account stays in the store and only its secret goes.
    f.secrets_.entries.clear();
    EXPECT_EQ(text_of(f.call("test_connection", {{"account", draft(id)}, {"password", ""}})),
              "Enter the password to test");
    // A keyring that fails must not pass for one that holds no password.
    f.secrets_.fail_next = true;
    EXPECT_EQ(text_of(f.call("test_connection", {{"account", draft(id)}})),
              "keyring error: Platform secure storage failure: test failure");
}

TEST(ConnectionCommands, MicrosoftAccounts) {
    AppFixture f;
    // Not saved yet and not signed in: the job's own message.
    EXPECT_EQ(text_of(f.call("test_connection", {{"account", draft("new", "microsoft")}})),
              "This account isn't signed in to Microsoft; edit the account and click Sign in with Microsoft");
    const std::string id = saved_id(f, draft("", "microsoft"), "rt-saved");
    // The id matches the saved account, so the changed host alone brings the refusal.
    json moved = draft(id, "microsoft");
    moved["imapHost"] = "imap.elsewhere.example";
    EXPECT_EQ(text_of(f.call("test_connection", {{"account", moved}})),
              "Sign in with Microsoft again to test this server");
}

TEST(ConnectionCommands, SignInCommandsAnswerTheirRecords) {
    AppFixture f;
    LoopbackHttps server(f.folder_ / "fake");
    f.app_.sign_in_root = server.url("/idp");
    const auto started = f.call("microsoft_sign_in_start", {{"clientId", " app "}});
    ASSERT_TRUE(started.answer.ok()) << started.answer.body;
    // Comparing the raw body pins the order of the keys too, which a comparison of parsed objects
    // would let pass.
    EXPECT_EQ(started.answer.body,
              R"({"userCode":"QWER-TYUI","verificationUri":"https://127.0.0.1/devicelogin","deviceCode":"dc-flow-app","interval":1,"expiresIn":900})");
    EXPECT_EQ(f.call("microsoft_sign_in_poll", {{"clientId", "app"}, {"deviceCode", "dc-flow-app"}}).answer.body,
              R"({"status":"pending"})");
    EXPECT_EQ(text_of(f.call("microsoft_sign_in_poll", {{"clientId", "app"}, {"deviceCode", "dc-bad"}})),
              "mail error: Microsoft sign-in failed: AADSTS70019: Verification code expired.");
    EXPECT_EQ(text_of(f.call("microsoft_sign_in_start", {{"clientId", "html-app"}})),
              "mail error: unexpected reply from Microsoft's sign-in");
}

}  // namespace
}  // namespace kz
