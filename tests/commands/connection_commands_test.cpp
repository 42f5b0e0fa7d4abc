#include "commands/connection_commands.h"

#include <gtest/gtest.h>

#include "commands/app_fixture.h"
#include "mail/loopback_https.h"

namespace kz {
namespace {

using nlohmann::json;
using testing::AppFixture;
using testing::LoopbackHttps;

std::string text_of(const AppFixture::Answer& a) { return a.answer.ok() ? "(ok)" : a.value().get<std::string>(); }

TEST(ConnectionCommands, SignInCommandsAnswerTheirRecords) {
    AppFixture f;
    LoopbackHttps server(f.folder_ / "fake");
    f.app_.sign_in_root = server.url("/idp");
    const auto started = f.call("microsoft_sign_in_start", {{"clientId", " app "}});
    ASSERT_TRUE(started.answer.ok()) << started.answer.body;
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
