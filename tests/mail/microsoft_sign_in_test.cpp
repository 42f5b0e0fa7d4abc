/*
 * Checks the Microsoft device code sign-in: a start call fetches a code for the user, and poll
 * calls then ask for the tokens until the user has approved. The helpers for error texts, the
 * email in an ID token, the client id and the JSON results are tested on fixed input without a
 * server. The other tests post real forms to a LoopbackHttps fake, whose reply depends on the
 * client id, the device code or the path. Each of them declares the temporary folder before the
 * server, so the fake is stopped before its folder goes.
 */
#include "mail/microsoft_sign_in.h"

#include <gtest/gtest.h>

#include "mail/loopback_https.h"
#include "temp_folder.h"

namespace kz {
namespace {

using testing::LoopbackHttps;
using testing::TempFolder;
using Json = nlohmann::json;

// The scope as it goes over the wire in a form body.
constexpr const char* kEncodedScope = "https%3A%2F%2Foutlook.office.com%2FIMAP.AccessAsUser.All+offline_access+openid+email";

// Requests then go to paths below "/idp", such as "/idp/token", as the recorded requests show.
SignInEndpoint fake_endpoint(const LoopbackHttps& server) { return {server.url("/idp")}; }

TEST(MicrosoftSignIn, ConstantsHaveTheirDocumentedShape) {
    // The four scopes have 48, 14, 6 and 5 characters; with three blanks between them that makes
    // 76. A scope or blank lost in an edit shows here.
    EXPECT_EQ(kMicrosoftImapScope.size(), 76u);
    EXPECT_EQ(kBuiltinMicrosoftClientId.size(), 36u);
    // token_url() puts "/token" behind the root, so a slash at its end would be doubled.
    EXPECT_FALSE(kMicrosoftAuthRoot.ends_with('/'));
    EXPECT_EQ(SignInEndpoint{}.token_url(), std::string(kMicrosoftAuthRoot) + "/token");
}

TEST(MicrosoftSignIn, ErrorTextStopsAtTheTraceLines) {
    // The replies are raw strings, so \r\n and \t are JSON escapes that become real characters
    // only when parsed. The description wins if text is left after the cut and the trimming: "
    // Trace ID: 1" leaves nothing, so the error code is used. The code itself isn't trimmed. A
    // field that isn't a string counts as missing, and a reply that isn't an object gives an empty
    // text.
    struct Case {
        const char* reply;
        const char* text;
    };
    for (const auto& c : std::initializer_list<Case>{
             // What the identity platform sends: CR LF before the trace lines.
             {R"({"error":"invalid_grant","error_description":"AADSTS700082: The token expired.\r\nTrace ID: 1\r\nCorrelation ID: 2\r\nTimestamp: 3"})",
              "AADSTS700082: The token expired."},
             {R"({"error":"invalid_grant","error_description":"  Token gone. Trace ID: 1 Correlation ID: 2"})",
              "Token gone."},
             {R"({"error":"e","error_description":"Tab\tTrace ID: x"})", "Tab"},
             // Only a "Trace ID" with white space before it starts the trace.
             {R"({"error":"e","error_description":"NoTrace ID here. Trace ID: x"})", "NoTrace ID here."},
             {R"({"error":"invalid_grant","error_description":""})", "invalid_grant"},
             {R"({"error":"invalid_grant","error_description":" Trace ID: 1"})", "invalid_grant"},
             {R"({"error":"  spaced  ","error_description":5})", "  spaced  "},
             {R"({"error_description":"Only a sentence."})", "Only a sentence."},
             {R"({"error":7})", ""},
             {R"(["error","invalid_grant"])", ""},
         }) {
        EXPECT_EQ(microsoft_error_text(Json::parse(c.reply)), c.text) << c.reply;
    }
}

// Only the middle segment varies between the cases; the first and last are fixed filler.
std::string token_with_claims(const std::string& claims_segment) { return "eyJhbGciOiJub25lIn0." + claims_segment + ".sig"; }

TEST(MicrosoftSignIn, EmailFromTheIdTokenClaims) {
    // {"email":"ada@example.test"} in base64url, without and with padding.
    const std::string ada = "eyJlbWFpbCI6ImFkYUBleGFtcGxlLnRlc3QifQ";
    // The email claim is used if it is a string that isn't empty, then preferred_username by the
    // same test, and otherwise the result is empty. Padding may stand at the end only. Stray bits
    // are refused as well: 28 bytes of claims take 38 letters, and the last letter carries 2 bits
    // of data and 4 that must be zero. "Q" (010000) meets that, "R" (010001) doesn't.
    struct Case {
        std::string token;
        const char* email;
    };
    for (const auto& c : std::initializer_list<Case>{
             {token_with_claims(ada), "ada@example.test"},
             {token_with_claims(ada + "=="), "ada@example.test"},
             {"header." + ada, "ada@example.test"},  // no signature segment
             {"no-dot-at-all", ""},
             {token_with_claims(""), ""},
             // {"email":"","preferred_username":"grace"}
             {token_with_claims("eyJlbWFpbCI6IiIsInByZWZlcnJlZF91c2VybmFtZSI6ImdyYWNlIn0"), "grace"},
             // {"preferred_username":""}
             {token_with_claims("eyJwcmVmZXJyZWRfdXNlcm5hbWUiOiIifQ"), ""},
             // {"email":5,"preferred_username":"p"}
             {token_with_claims("eyJlbWFpbCI6NSwicHJlZmVycmVkX3VzZXJuYW1lIjoicCJ9"), "p"},
             // "+" and "/" belong to the other alphabet: {"email":"a>?"} -> eyJlbWFpbCI6ImE+PyJ9
             {token_with_claims("eyJlbWFpbCI6ImE+PyJ9"), ""},
             {token_with_claims("eyJlbWFpbCI6ImE-PyJ9"), "a>?"},
             {token_with_claims("eyJlbWF=pbCI6ImFkYUBleGFtcGxlLnRlc3QifQ"), ""},  // "=" inside
             {token_with_claims("eyJlbWFpbCI6ImFkYUBleGFtcGxlLnRlc3QifR"), ""},   // stray bits at the end
             {token_with_claims("bm90IGpzb24"), ""},                               // "not json"
             {token_with_claims("WyJhIl0"), ""},                                   // ["a"]: no claims object
         }) {
        EXPECT_EQ(id_token_email(c.token), c.email) << c.token;
    }
}

TEST(MicrosoftSignIn, ClientIdRule) {
    // White space is cut at both ends; an id with nothing left means the built-in one.
    EXPECT_EQ(effective_client_id("  my-app \t"), "my-app");
    EXPECT_EQ(effective_client_id(""), kBuiltinMicrosoftClientId);
    // The bytes C2 A0 are the no-break space in UTF-8, so a check for ASCII blanks alone would
    // miss it.
    EXPECT_EQ(effective_client_id(" \t\xC2\xA0\n"), kBuiltinMicrosoftClientId);  // no-break space is white space too
}

TEST(MicrosoftSignIn, ResultsAsJson) {
    EXPECT_EQ(json::to_json_text(DeviceCodeInfo{"U", "https://v", "D", 3, 600}),
              R"({"userCode":"U","verificationUri":"https://v","deviceCode":"D","interval":3,"expiresIn":600})");
    // A pending result leaves out the token and the email altogether, while a finished one writes
    // the email even if it is empty.
    EXPECT_EQ(json::to_json_text(SignInPollResult{}), R"({"status":"pending"})");
    EXPECT_EQ(json::to_json_text(SignInPollResult{true, "rt", ""}), R"({"status":"done","refreshToken":"rt","email":""})");
}

TEST(MicrosoftSignIn, StartsASignIn) {
    TempFolder tmp;
    LoopbackHttps server(tmp / "fake");
    auto info = microsoft_sign_in_start_blocking("  my-app ", fake_endpoint(server));
    ASSERT_TRUE(info.has_value()) << info.error().text();
    EXPECT_EQ(info->user_code, "QWER-TYUI");
    EXPECT_EQ(info->verification_uri, "https://127.0.0.1/devicelogin");
    // The fake builds its device code from the client id, so this shows that the id arrived
    // without its blanks.
    EXPECT_EQ(info->device_code, "dc-flow-my-app");
    EXPECT_EQ(info->interval, 1u);
    EXPECT_EQ(info->expires_in, 900u);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["path"], "/idp/devicecode");
    EXPECT_EQ(requests[0]["body"], std::string("client_id=my-app&scope=") + kEncodedScope);

    // This client id makes the fake send a reply with odd fields. They don't fail the start: the
    // address becomes empty, the interval falls back to 5 and the lifetime to 900.
    auto odd = device_code_start("odd-numbers-app", fake_endpoint(server));
    ASSERT_TRUE(odd.has_value()) << odd.error().text();
    EXPECT_EQ(odd->verification_uri, "");  // not a string in the reply
    EXPECT_EQ(odd->interval, 5u);          // written with a fraction
    EXPECT_EQ(odd->expires_in, 900u);      // missing
}

TEST(MicrosoftSignIn, StartFailures) {
    TempFolder tmp;
    LoopbackHttps server(tmp / "fake");
    struct Case {
        const char* client_id;
        const char* text;
    };
    // An error reply in JSON is shown with Microsoft's own sentence; a reply that isn't JSON gets
    // a general text, so no HTML reaches the user.
    for (const auto& c : std::initializer_list<Case>{
             {"unknown-app",
              "mail error: Microsoft didn't start the sign-in: AADSTS700016: Application with identifier "
              "'unknown-app' was not found."},
             {"html-app", "mail error: unexpected reply from Microsoft's sign-in"},
         }) {
        auto info = device_code_start(c.client_id, fake_endpoint(server));
        ASSERT_FALSE(info.has_value()) << c.client_id;
        EXPECT_EQ(info.error().kind(), ErrorKind::Mail);
        EXPECT_EQ(info.error().text(), c.text);
    }
}

TEST(MicrosoftSignIn, PollsUntilTheUserApproves) {
    TempFolder tmp;
    LoopbackHttps server(tmp / "fake");
    const auto endpoint = fake_endpoint(server);
    // The fake answers pending, then slow down, then signs in.
    for (int i = 0; i < 2; ++i) {
        // Both "pending" and "slow down" come back as a success with done still false, so the
        // caller just polls again. The device code has to stay the same, as the fake moves through
        // its answers from poll to poll.
        auto poll = microsoft_sign_in_poll_blocking(" ", "dc-flow-x", endpoint);
        ASSERT_TRUE(poll.has_value()) << poll.error().text();
        EXPECT_FALSE(poll->done);
    }
    auto done = microsoft_sign_in_poll_blocking(" ", "dc-flow-x", endpoint);
    ASSERT_TRUE(done.has_value()) << done.error().text();
    EXPECT_TRUE(done->done);
    EXPECT_EQ(done->refresh_token, "rt-issued-6c1f0e2a9b");
    EXPECT_EQ(done->email, "ada@example.test");
    const auto requests = server.requests();
    // Three polls, three requests: a poll asks once and returns, so waiting between polls is the
    // caller's task.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0]["path"], "/idp/token");
    // The client id was a single blank, so the built-in one is sent. The colons of the grant type
    // are encoded as %3A.
    EXPECT_EQ(requests[0]["body"], "grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_code&client_id=" +
                                       std::string(kBuiltinMicrosoftClientId) + "&device_code=dc-flow-x");
}

TEST(MicrosoftSignIn, PollOutcomes) {
    TempFolder tmp;
    LoopbackHttps server(tmp / "fake");
    struct Case {
        const char* device_code;
        ErrorKind kind;
        const char* text;
    };
    // An expired code and a declined sign-in have texts of their own and the kind Invalid. Other
    // errors keep Microsoft's sentence and are Mail. A reply without a refresh token is an error
    // too, although the user did sign in: later logins renew their access token with it.
    for (const auto& c : std::initializer_list<Case>{
             {"dc-expired", ErrorKind::Invalid, "The code expired. Click Sign in with Microsoft again."},
             {"dc-declined", ErrorKind::Invalid, "The sign-in was declined on Microsoft's page."},
             {"dc-bad", ErrorKind::Mail, "mail error: Microsoft sign-in failed: AADSTS70019: Verification code expired."},
             {"dc-no-refresh", ErrorKind::Mail,
              "mail error: Microsoft signed you in but didn't allow staying signed in; try again."},
         }) {
        auto poll = device_code_poll("app", c.device_code, fake_endpoint(server));
        ASSERT_FALSE(poll.has_value()) << c.device_code;
        EXPECT_EQ(poll.error().kind(), c.kind) << c.device_code;
        EXPECT_EQ(poll.error().text(), c.text);
    }
    auto by_name = device_code_poll("app", "dc-username", fake_endpoint(server));
    ASSERT_TRUE(by_name.has_value());
    EXPECT_EQ(by_name->email, "grace@example.test");
    // The email is optional: a sign-in that gives none is still done.
    auto no_id = device_code_poll("app", "dc-no-id", fake_endpoint(server));
    ASSERT_TRUE(no_id.has_value());
    EXPECT_TRUE(no_id->done);
    EXPECT_EQ(no_id->email, "");
}

TEST(MicrosoftSignIn, TransportFailures) {
    TempFolder tmp;
    LoopbackHttps server(tmp / "fake");
    // Nothing normally listens on port 1, so the connection is refused at once and the fake isn't
    // involved.
    auto closed = device_code_start("app", SignInEndpoint{"https://127.0.0.1:1/idp"});
    ASSERT_FALSE(closed.has_value());
    EXPECT_EQ(closed.error().kind(), ErrorKind::Mail);
    // Only the start and the end are compared, as the reason in the brackets comes from the
    // transport and can differ between systems.
    EXPECT_TRUE(closed.error().text().starts_with("mail error: couldn't reach Microsoft's sign-in ("));
    EXPECT_TRUE(closed.error().text().ends_with("). Check your internet connection and try again."));

    // A reply later than the limit is a transport failure too.
    auto late = post_microsoft_form(SignInEndpoint{server.url("/idp"), 1}, server.url("/slow"), {});
    ASSERT_FALSE(late.has_value());
    // The second field of the endpoint, here 1, is the time limit. The match leaves the bracket
    // open because more text may follow the reason.
    EXPECT_NE(late.error().text().find("couldn't reach Microsoft's sign-in (Operation timed out"), std::string::npos)
        << late.error().text();

    // A reply whose body breaks off is a read failure, reported as it is.
    auto cut = post_microsoft_form(fake_endpoint(server), server.url("/cut"), {});
    ASSERT_FALSE(cut.has_value());
    // The server was reached in this case, so the advice to check the internet connection would
    // mislead.
    EXPECT_EQ(cut.error().text().find("couldn't reach"), std::string::npos) << cut.error().text();

    // Any JSON value is a reply, even one that is not an object.
    auto other = post_microsoft_form(fake_endpoint(server), server.url("/status?code=418"), {});
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ((*other)["code"], 418);
}

}  // namespace
}  // namespace kz
