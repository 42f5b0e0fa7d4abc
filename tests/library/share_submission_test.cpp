/*
 * Tests the sending of a plugin from its small helpers up to share_plugin. The fixture tests pass
 * share_plugin a sender that answers a chosen outcome and stores what it got, so they use no
 * network. A share runs through the check, the sender, the record in the shared list and, when
 * asked, the rewrite of the plugin file. KVR_SHARE_URL belongs to the whole process and sets the
 * host that review links must have, so a test that sets it unsets it again.
 */
#include "library/share_submission.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "library/catalogue.h"
#include "library/shared_plugins.h"
#include "mail/http_agent.h"
#include "store/local_time.h"
#include "file_size_limit.h"
#include "temp_folder.h"

namespace kz {
namespace {

using testing::TempFolder;

TEST(ReadShareReply, ResultErrorTextOrFixedText) {
    struct Case {
        const char* body;
        ShareOutcome expected;
    };
    const auto unexpected = std::unexpected("unexpected reply from the website");
    // Unknown keys are ignored and a repeated url or number spoils the reply. Without a good link
    // and number, an error string is used if there is one: url "u" with number -1 and error "no"
    // gives "no", while error 42 is no string and gives the fixed text. The R"j( form is needed
    // where the body holds a bracket followed by a quote, as after alert(1), which would end a
    // plain raw string.
    const std::vector<Case> cases{
        {R"({"url":"https://kavero-zederarevo.org/pull/7","number":7,"extra":true})",
         ShareResult{"https://kavero-zederarevo.org/pull/7", 7}},
        {R"({"url":"https://KAVERO-ZEDERAREVO.ORG:443/r/7","number":7})",
         ShareResult{"https://KAVERO-ZEDERAREVO.ORG:443/r/7", 7}},
        // Only an https link on the library's site is a review link.
        {R"j({"url":"javascript:alert(1)","number":7})j", unexpected},
        {R"({"url":"file:///etc/passwd","number":7})", unexpected},
        {R"({"url":"http://kavero-zederarevo.org/pull/7","number":7})", unexpected},
        {R"({"url":"https://r.example/pull/7","number":7})", unexpected},
        {R"({"url":"https://kavero-zederarevo.org@evil.example/pull/7","number":7})", unexpected},
        {R"({"url":"https://kavero-zederarevo.org.evil.example/pull/7","number":7})", unexpected},
        {R"({"url":"https://evil.example\\@kavero-zederarevo.org/pull/7","number":7})", unexpected},
        {R"j({"url":"https://kavero-zederarevo.org/pull/7","url":"javascript:alert(1)","number":7})j", unexpected},
        {R"({"url":"https://kavero-zederarevo.org/pull/7","number":7,"number":8})", unexpected},
        {R"j({"url":"javascript:alert(1)","number":7,"error":"no"})j", std::unexpected("no")},
        {R"({"error":"That plugin is already in review"})", std::unexpected("That plugin is already in review")},
        {R"({"url":"u"})", std::unexpected("unexpected reply from the website")},
        {R"({"error":42})", std::unexpected("unexpected reply from the website")},
        {R"(["error"])", std::unexpected("unexpected reply from the website")},
        {"<html><body>Bad gateway</body></html>", std::unexpected("unexpected reply from the website")},
        {"", std::unexpected("unexpected reply from the website")},
        {R"({"url":"u","number":-1,"error":"no"})", std::unexpected("no")},
    };
    for (const auto& c : cases) EXPECT_EQ(read_share_reply(c.body), c.expected) << c.body;
}

// libcurl checks the link, a browser opens it: only links both read with
// the same host pass.
TEST(ReviewLink, OnlyLinksCurlAndABrowserReadAlike) {
    // Backslashes, whitespace and the @ are refused wherever they stand, even in the path, as in
    // pull/7@x. A percent escape is accepted in the path if it has two hex digits, so %37 passes
    // and %zz fails, but not in the host. The port may be left out or be 443, while a colon with
    // no number after it fails.
    const std::pair<const char*, bool> cases[] = {
        {"https://kavero-zederarevo.org/o/r/pull/7", true},
        {"HTTPS://Kavero-Zederarevo.org:443/o/r/pull/7?tab=files#top", true},
        {"https://kavero-zederarevo.org", true},
        {"https://kavero-zederarevo.org/o/r/pull/%37", true},
        // The browser opens evil.example; curl reads user "evil.example\".
        {"https://evil.example\\@kavero-zederarevo.org/r", false},
        {"https://evil.example\\.kavero-zederarevo.org/r", false},
        {"https://kavero-zederarevo.org\\@evil.example/r", false},
        {"https://kavero-zederarevo.org/o\\r/pull/7", false},
        {"https://user@kavero-zederarevo.org/pull/7", false},
        {"https://:@kavero-zederarevo.org/pull/7", false},
        {"https://kavero-zederarevo.org/pull/7@x", false},
        {"https://kavero-zederarevo.org\t/pull/7", false},
        {"https://kavero-\nzederarevo.org/pull/7", false},
        {" https://kavero-zederarevo.org/pull/7", false},
        {"https://kavero-zederarevo.org/pull/7 ", false},
        {"https://kavero%2Dzederarevo.org/pull/7", false},
        {"https://kavero-zederarevo.org/pull/%zz", false},
        {"https://kavero-zederarevo.org/pull/\u00e4", false},
        {"https://kavero-zederarevo.org:/pull/7", false},
        {"https:/kavero-zederarevo.org/pull/7", false},
        {"https:///kavero-zederarevo.org/pull/7", false},
        {"https://kavero-zederarevo.org/pull/<7>", false},
    };
    for (const auto& [url, expected] : cases) EXPECT_EQ(is_review_link(url, "kavero-zederarevo.org"), expected) << url;
}

TEST(PullRequestNumber, FirstWordWithPullAndANumberAfterItsLastSlash) {
    using Found = std::optional<std::pair<std::string, std::uint64_t>>;
    // Words end at whitespace, the no-break space included. The first word with a pull link
    // decides: in the fifth case its number is missing, and the good link after it is not tried.
    // What follows the last slash must be a number to its end, so "12." and "12)" fail. The
    // largest value is 2^64 - 1 = 18446744073709551615; one more does not fit and gives nothing.
    const std::vector<std::pair<std::string, Found>> cases{
        {"already open: https://r.example/o/r/pull/12 see", Found{{"https://r.example/o/r/pull/12", 12}}},
        {"see\u00a0https://r.example/pull/+5", Found{{"https://r.example/pull/+5", 5}}},
        {"link https://r.example/pull/12.", std::nullopt},
        {"(https://r.example/pull/12)", std::nullopt},
        {"https://r.example/pull/ then https://r.example/pull/3", std::nullopt},
        {"https://r.example/pull/18446744073709551616", std::nullopt},
        {"https://r.example/pull/18446744073709551615", Found{{"https://r.example/pull/18446744073709551615",
                                                               18446744073709551615u}}},
        {"no link here", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, found] : cases) EXPECT_EQ(pull_request_number(text), found) << text;
}

TEST(SharePayloadJson, CompactWithItsSixKeysInOrder) {
    ShareCheck check;
    check.path = "in/acme/cards-parser.yaml";
    check.yaml = "name: A\n";
    check.pluginName = "A";
    check.version = 2;
    // The second part of the author, "x", must not turn up in the payload.
    check.library.author = Author{"Priya", "x"};
    EXPECT_EQ(write_share_payload_json(share_payload_of(check)),
              R"({"path":"in/acme/cards-parser.yaml","content":"name: A\n","name":"A","version":2,)"
              R"("author":"Priya","appVersion":"1.0.9"})");
    check.library.author.reset();
    EXPECT_NE(write_share_payload_json(share_payload_of(check)).find(R"("author":"")"), std::string::npos);
}

TEST(ShareEndpointAddress, TheVariableReplacesTheBuiltInAddressUnchanged) {
    ::unsetenv("KVR_SHARE_URL");
    // The library's site, where the catalogue is read first.
    EXPECT_EQ(share_endpoint_address(), "https://kavero-zederarevo.org/api/submit-plugin");
    EXPECT_EQ(url_parts(share_endpoint_address())->host, url_parts(library_sources(std::nullopt)[0].index_url)->host);
    EXPECT_EQ(review_host(), "kavero-zederarevo.org");
    ::setenv("KVR_SHARE_URL", "http://127.0.0.1:9/x", 1);
    EXPECT_EQ(review_host(), "127.0.0.1");
    // The endpoint is plain http on port 9, yet the link must be https, and its port is not
    // compared with the endpoint's.
    EXPECT_TRUE(read_share_reply(R"({"url":"https://127.0.0.1/pull/7","number":7})"));
    // With the address replaced, the built-in site is a foreign host and its link is refused.
    EXPECT_FALSE(read_share_reply(R"({"url":"https://kavero-zederarevo.org/pull/7","number":7})"));
    ::setenv("KVR_SHARE_URL", " http://127.0.0.1:9/x ", 1);
    EXPECT_EQ(share_endpoint_address(), " http://127.0.0.1:9/x ");
    ::setenv("KVR_SHARE_URL", "", 1);
    EXPECT_EQ(share_endpoint_address(), "");
    ::unsetenv("KVR_SHARE_URL");
}

// Country alone leaves two required fields missing until details are given. The blank line at the
// end gives a rewrite something to trim, and with no version key the version counts as 1.
const std::string kShareable =
    "name: Acme\nfileTypes: [csv]\ntable:\n  columns: {date: D, description: E, amount: A}\n"
    "library:\n  country: IN\n\n";

class SharePluginTest : public ::testing::Test {
protected:
    SharePluginTest() : store_(data()) {}

    StoreData data() {
        StoreData d{folder_ / "config.yaml", {}};
        d.config.settings.plugins_dir = (folder_ / "Plugins").string();
        return d;
    }

    // Fills the three fields a parser needs in the library, so the check passes and the sender is
    // called.
    LibraryInfo details() {
        LibraryInfo d;
        d.country = "IN";
        d.institution = "Acme Bank";
        d.statementType = "Cards";
        return d;
    }

    // Answers `outcome` and remembers what it was sent.
    ShareSender sender(ShareOutcome outcome) {
        // The outcome is copied into the function, but the fixture is captured as a pointer, so
        // the sender must not outlive it.
        return [this, outcome](const std::string& address, const std::string& body) {
            sent_.emplace_back(address, body);
            return outcome;
        };
    }

    std::string plugin_text() { return folder_.read("Plugins/acme-parser.yaml"); }

    TempFolder folder_;
    Store store_;
    std::vector<std::pair<std::string, std::string>> sent_;
};

TEST_F(SharePluginTest, ProblemsStopTheShareBeforeAnythingIsSent) {
    folder_.write("Plugins/acme-parser.yaml", kShareable);
    // An empty LibraryInfo still replaces the file's block, which is why country is reported
    // although the file has IN.
    auto r = share_plugin(store_, "acme-parser.yaml", LibraryInfo{}, true, sender(ShareResult{"u", 1}));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(),
              "Fix these first:\nlibrary.country: required for plugins in the library\n"
              "library.institution: required for plugins in the library\n"
              "library.statementType: required for plugins in the library");
    EXPECT_TRUE(sent_.empty());
    EXPECT_EQ(plugin_text(), kShareable);
}

TEST_F(SharePluginTest, ASuccessfulShareIsRecordedAndSavedWhenAsked) {
    folder_.write("Plugins/acme-parser.yaml", kShareable);
    ::setenv("KVR_SHARE_URL", "http://127.0.0.1:1/submit", 1);
    const ShareResult review{"https://kavero-zederarevo.org/o/r/pull/7", 7};
    auto r = share_plugin(store_, "acme-parser.yaml", details(), true, sender(review));
    ::unsetenv("KVR_SHARE_URL");
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(*r, review);
    ASSERT_EQ(sent_.size(), 1u);
    EXPECT_EQ(sent_[0].first, "http://127.0.0.1:1/submit");
    const auto payload = nlohmann::json::parse(sent_[0].second);
    EXPECT_EQ(payload["path"], "in/acme-bank/cards-parser.yaml");
    EXPECT_EQ(payload["author"], "Anonymous");
    EXPECT_EQ(plugin_text(), payload["content"].get<std::string>());
    // The original ended in a blank line; the rewritten file must end in a single newline.
    EXPECT_TRUE(plugin_text().ends_with("\n") && !plugin_text().ends_with("\n\n"));
    const SharedPlugins shared = read_shared_plugins(folder_ / "Plugins");
    EXPECT_EQ(shared.at("acme-parser.yaml"),
              (SharedEntry{"in/acme-bank/cards-parser.yaml", 1, review.url, 7, local_time_text("%Y-%m-%d")}));
    // The variable is unset by now, so the built-in site is the review host again and the stored
    // link is offered.
    auto again = check_share_plugin(store_, "acme-parser.yaml", std::nullopt);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->lastShared->number, 7u);
}

TEST_F(SharePluginTest, WithoutSaveDetailsTheFileIsUntouched) {
    folder_.write("Plugins/acme-parser.yaml", kShareable);
    // "u" would not pass as a review link, but share_plugin takes a sender's success as it comes;
    // links are judged when the reply is read.
    ASSERT_TRUE(share_plugin(store_, "acme-parser.yaml", details(), false, sender(ShareResult{"u", 2})));
    EXPECT_EQ(plugin_text(), kShareable);
}

TEST_F(SharePluginTest, AFailureThatNamesAReviewIsRecordedButStillFails) {
    folder_.write("Plugins/acme-parser.yaml", kShareable);
    const std::string text = "already submitted: https://kavero-zederarevo.org/o/r/pull/31 (open)";
    // Saving is asked for, but a failed share must leave the file alone even when its text yields
    // a review.
    auto r = share_plugin(store_, "acme-parser.yaml", details(), true, sender(std::unexpected(text)));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), text);
    // The link is the word before "(open)", and 31 follows its last slash, so the existing review
    // is recorded although the share fails.
    EXPECT_EQ(read_shared_plugins(folder_ / "Plugins").at("acme-parser.yaml").url,
              "https://kavero-zederarevo.org/o/r/pull/31");
    EXPECT_EQ(plugin_text(), kShareable);

    folder_.write("Plugins/other-parser.yaml", kShareable);
    auto plain = share_plugin(store_, "other-parser.yaml", details(), true,
                              sender(std::unexpected(std::string("see https://r.example/pull/x"))));
    ASSERT_FALSE(plain);
    EXPECT_FALSE(read_shared_plugins(folder_ / "Plugins").contains("other-parser.yaml"));

    // A link elsewhere in the text is not kept as the review either.
    for (const char* hostile : {"see javascript:alert(1)//pull/3", "see https://evil.example/o/r/pull/3",
                                "see https://evil.example\\@kavero-zederarevo.org/o/r/pull/3"}) {
        // These texts do hold a word ending in /pull/3, so it is the link check, not the number,
        // that keeps them out of the list.
        ASSERT_FALSE(share_plugin(store_, "other-parser.yaml", details(), true,
                                  sender(std::unexpected(std::string(hostile)))));
        EXPECT_FALSE(read_shared_plugins(folder_ / "Plugins").contains("other-parser.yaml")) << hostile;
    }
}

// The user's own plugin must survive a failed rewrite whole.
TEST_F(SharePluginTest, AFailedRewriteKeepsTheOldFileAndTheRecord) {
    // A share made elsewhere gives the sizes of the rewritten plugin and of
    // the list's record; a limit between them fails only the rewrite.
    std::uintmax_t rewritten = 0;
    std::uintmax_t record = 0;
    {
        TempFolder elsewhere;
        StoreData d{elsewhere / "config.yaml", {}};
        d.config.settings.plugins_dir = (elsewhere / "Plugins").string();
        Store probe(d);
        elsewhere.write("Plugins/acme-parser.yaml", kShareable);
        // Same file name, details and result as in the share below, so both files come out at the
        // same size there.
        ASSERT_TRUE(share_plugin(probe, "acme-parser.yaml", details(), true, sender(ShareResult{"u", 3})));
        rewritten = std::filesystem::file_size(elsewhere / "Plugins/acme-parser.yaml");
        record = std::filesystem::file_size(elsewhere / "Plugins" / kSharedPluginsFile);
    }
    // The limit has to fit the record but not the plugin: with a rewritten plugin of 300 bytes and
    // a record of 150, a limit of 299 lets the record through and stops the rewrite one byte
    // short.
    ASSERT_LT(record, rewritten);
    folder_.write("Plugins/acme-parser.yaml", kShareable);
    auto r = [&] {
        // Made inside the lambda so that it ends with the call and the checks below run without
        // it.
        testing::FileSizeLimit limit(rewritten - 1);
        return share_plugin(store_, "acme-parser.yaml", details(), true, sender(ShareResult{"u", 3}));
    }();
    ASSERT_FALSE(r);
    // The sender has accepted the plugin by then, yet the failed save is still reported to the
    // caller.
    EXPECT_EQ(r.error().kind(), ErrorKind::Io);
    EXPECT_EQ(plugin_text(), kShareable);
    EXPECT_EQ(read_shared_plugins(folder_ / "Plugins").at("acme-parser.yaml").number, 3u);
}

}  // namespace
}  // namespace kz
