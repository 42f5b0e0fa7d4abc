// share_send against a loopback stand-in of the submission endpoint.
#include <gtest/gtest.h>

#include "../commands/app_fixture.h"
#include "../mail/loopback_https.h"
#include "library/share_submission.h"
#include "library/shared_plugins.h"

namespace kz {
namespace {

using json = nlohmann::json;

const std::string kPlugin =
    "name: Acme\nversion: 4\nfileTypes: [csv]\ntable:\n  columns: {date: D, description: E, amount: A}\n";

class ShareSendTest : public ::testing::Test {
protected:
    ShareSendTest() {
        f_.store_.lock()->config.settings.plugins_dir = plugins_.string();
        f_.folder_.write("Plugins/acme-parser.yaml", kPlugin);
    }
    // The environment belongs to the whole process, so a left-over address would reach tests that
    // expect the built-in one.
    ~ShareSendTest() override { ::unsetenv("KVR_SHARE_URL"); }

    // Sends with a full set of bank details, so the check finds no problem and the request goes
    // out. The address stays in the environment after the call.
    testing::AppFixture::Answer send(const std::string& address, bool save = true) {
        ::setenv("KVR_SHARE_URL", address.c_str(), 1);
        return f_.call("share_send", {{"fileName", "acme-parser.yaml"},
                                      {"details", {{"country", "IN"}, {"institution", "Acme"}, {"statementType", "Card"}}},
                                      {"saveDetails", save}});
    }

    // Declared first, because plugins_ and server_ are built from its folder.
    testing::AppFixture f_;
    std::filesystem::path plugins_ = f_.folder_ / "Plugins";
    testing::LoopbackHttps server_{f_.folder_ / "https"};
};

TEST_F(ShareSendTest, ASuccessfulSubmissionPostsThePayloadAndRecordsTheReview) {
    const auto answer = send(server_.url("/submit?case=ok"));
    ASSERT_TRUE(answer.answer.ok()) << answer.answer.body;
    // The link is accepted because its host is the endpoint's own, 127.0.0.1.
    EXPECT_EQ(answer.answer.body, R"({"url":"https://127.0.0.1/library/pull/7","number":7})");
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["method"], "POST");
    EXPECT_EQ(requests[0]["path"], "/submit?case=ok");
    EXPECT_EQ(requests[0]["headers"]["Content-Type"], "application/json");
    EXPECT_EQ(requests[0]["headers"]["X-KVR-App"], "1.0.9");
    // ordered_json keeps the keys as they were sent; plain json would sort them and hide a wrong
    // order.
    const auto body = nlohmann::ordered_json::parse(requests[0]["body"].get<std::string>());
    std::vector<std::string> keys;
    for (auto it = body.begin(); it != body.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"path", "content", "name", "version", "author", "appVersion"}));
    EXPECT_EQ(body["path"], "in/acme/card-parser.yaml");
    EXPECT_EQ(body["version"], 4);
    // saveDetails is true, so the file on disk must now be the very text that was sent.
    EXPECT_EQ(f_.folder_.read("Plugins/acme-parser.yaml"), body["content"].get<std::string>());
    EXPECT_EQ(read_shared_plugins(plugins_).at("acme-parser.yaml").number, 7u);
    const json check = f_.call("share_prepare", {{"fileName", "acme-parser.yaml"}}).value();
    EXPECT_EQ(check["lastShared"]["url"], "https://127.0.0.1/library/pull/7");
}

TEST_F(ShareSendTest, FailedRepliesKeepTheFileAndSayWhy) {
    const std::string too_big = "couldn't read the website's reply: the reply is larger than 1048576 bytes";
    // Each pair holds the value of the case query, which picks the server's reply, and the whole
    // text the user then gets.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"error", "A plugin with this path is already in review"},
        {"error-500", "A plugin with this path is already in review"},
        {"html-500", "unexpected reply from the website"},
        {"conflict", "the website answered 409"},
        {"big", too_big},
        // Review links that are not https on the endpoint's host, and a
        // field given twice, are no answer: nothing is recorded or shown.
        {"javascript", "unexpected reply from the website"},
        {"file", "unexpected reply from the website"},
        {"elsewhere", "unexpected reply from the website"},
        {"plain-http", "unexpected reply from the website"},
        {"twice", "unexpected reply from the website"},
    };
    for (const auto& [which, text] : cases) {
        const auto answer = send(server_.url("/submit?case=" + which));
        ASSERT_FALSE(answer.answer.ok()) << which;
        EXPECT_EQ(answer.value(), text) << which;
        // send asks for saving by default, so an unchanged file shows that a failed submission
        // does not save the details.
        EXPECT_EQ(f_.folder_.read("Plugins/acme-parser.yaml"), kPlugin) << which;
    }
    // Checked once after the loop: the cases share one folder, so an entry left by one of them
    // would still be there.
    EXPECT_TRUE(read_shared_plugins(plugins_).empty());
}

TEST_F(ShareSendTest, AnUnreachableEndpointNamesTheLibrarySite) {
    // Port 1 stands for an address where nothing listens. The message names the library's site,
    // not the address tried.
    const auto answer = send("https://127.0.0.1:1/submit");
    ASSERT_FALSE(answer.answer.ok());
    const std::string text = answer.value();
    // Just the two ends are compared, as the reason between the brackets depends on how the
    // connection failed.
    EXPECT_TRUE(text.starts_with("couldn't reach kavero-zederarevo.org (")) << text;
    EXPECT_TRUE(text.ends_with("). Check your internet connection and try again.")) << text;
}

TEST_F(ShareSendTest, ProblemsMeanNothingIsSent) {
    ::setenv("KVR_SHARE_URL", server_.url("/submit?case=ok").c_str(), 1);
    // Empty details leave the required fields missing, and country is the first one named.
    const auto answer = f_.call("share_send", {{"fileName", "acme-parser.yaml"}, {"details", json::object()},
                                               {"saveDetails", false}});
    ASSERT_FALSE(answer.answer.ok());
    EXPECT_TRUE(answer.value().get<std::string>().starts_with("Fix these first:\nlibrary.country:"));
    EXPECT_TRUE(server_.requests().empty());
}

}  // namespace
}  // namespace kz
