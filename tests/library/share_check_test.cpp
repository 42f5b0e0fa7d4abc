/*
 * Writes plugin files into a temporary folder, runs check_share_plugin on them and compares parts
 * of the ShareCheck it returns. The fixture's Store points plugins_dir at the Plugins subfolder,
 * so a test first puts a file there, may then change the accounts or the shared list, and calls
 * check last. Expected library blocks come from filled, which stamps them with today's date as the
 * check does. Expected YAML comes from with_block, which appends such a block to the text that
 * should survive.
 */
#include "library/share_check.h"

#include <gtest/gtest.h>

#include "library/library_settings.h"
#include "store/local_time.h"
#include "temp_folder.h"

namespace kz {
namespace {

using testing::TempFolder;

const std::string kParser =
    "name: Acme Cards\nversion: 3\nfileTypes: [csv]\ntable:\n  columns: {date: Date, description: Details, amount: "
    "Amount}\n";
const std::string kRule = "name: Daily Spending\nrules:\n  - {kind: ignore}\n";

WatchedSender sender(std::string address, std::optional<std::string> parser) {
    WatchedSender s;
    // The id takes a copy, so this has to come before the address is moved from.
    s.id = address;
    s.address = std::move(address);
    s.parser_plugin = std::move(parser);
    return s;
}

class ShareCheckTest : public ::testing::Test {
protected:
    ShareCheckTest() : store_(data()) {}

    StoreData data() {
        StoreData d{folder_ / "config.yaml", {}};
        d.config.settings.plugins_dir = (folder_ / "Plugins").string();
        return d;
    }

    void put(const std::string& name, const std::string& text) { folder_.write("Plugins/" + name, text); }

    // For checks that should succeed: an error is reported as a non-fatal failure and an empty
    // ShareCheck lets the test run on. Tests that expect an error call check_share_plugin
    // themselves.
    ShareCheck check(const std::string& name, const std::optional<LibraryInfo>& details = std::nullopt) {
        auto result = check_share_plugin(store_, name, details);
        EXPECT_TRUE(result) << (result ? "" : result.error().text());
        return result ? *result : ShareCheck{};
    }

    static std::string today() { return local_time_text("%Y-%m-%d"); }

    // The block as normalisation leaves it when the user gave only these.
    static LibraryInfo filled(LibraryInfo info) {
        if (!info.author) info.author = Author{"Anonymous", ""};
        if (info.maintainer.empty()) info.maintainer = std::string(library_settings::kDefaultMaintainer);
        // Overwrites a date the caller set: a block dated 2020-01-01 must come back dated today.
        info.updated = today();
        return info;
    }

    static std::string with_block(const std::string& kept, const LibraryInfo& info) {
        // Trailing newlines and spaces are trimmed and one newline is put back, so the text ends
        // in exactly one. The kept part must bring its own final newline, as nothing is put
        // between the two.
        std::string block = write_library_block_yaml(info);
        while (!block.empty() && (block.back() == '\n' || block.back() == ' ')) block.pop_back();
        return kept + block + "\n";
    }

    // Must stay above store_: members are built in order of declaration, and data() uses this
    // folder while store_ is being built.
    TempFolder folder_;
    Store store_;
};

TEST_F(ShareCheckTest, FirstCallForAParserWithoutBlock) {
    put("acme-parser.yaml", kParser);
    const ShareCheck c = check("acme-parser.yaml");
    EXPECT_EQ(c.kind, PluginKind::Parser);
    EXPECT_EQ(c.pluginName, "Acme Cards");
    EXPECT_EQ(c.version, 3u);
    EXPECT_EQ(c.library, filled({}));
    EXPECT_EQ(c.yaml, with_block(kParser, filled({})));
    EXPECT_EQ(c.problems, (std::vector<std::string>{"library.country: required for plugins in the library",
                                                    "library.institution: required for plugins in the library",
                                                    "library.statementType: required for plugins in the library"}));
    // The path is country/institution/statementType-parser.yaml; with all three empty, the
    // separators and the suffix remain.
    EXPECT_EQ(c.path, "//-parser.yaml");
    EXPECT_FALSE(c.lastShared);
}

// Details are not merged with the file's block: the file names an institution and a statement
// type, yet both are reported missing because the details lack them.
TEST_F(ShareCheckTest, DetailsReplaceTheFilesBlockWhole) {
    put("acme-parser.yaml", kParser +
                                "library:\n  country: IN\n  institution: Acme Bank\n  statementType: Credit Card\n"
                                "  updated: 2020-01-01\n");
    LibraryInfo details;
    details.country = "  United Kingdom ";
    details.updated = "1999-09-09";
    details.author = Author{"  Priya ", " https://example.org/p "};
    details.emailDomains = {" @acme.example ", "  "};
    const ShareCheck c = check("acme-parser.yaml", details);
    LibraryInfo expected;
    expected.country = "United Kingdom";
    expected.author = Author{"Priya", "https://example.org/p"};
    expected.emailDomains = {"@acme.example"};
    EXPECT_EQ(c.library, filled(expected));
    EXPECT_EQ(c.problems, (std::vector<std::string>{"library.institution: required for plugins in the library",
                                                    "library.statementType: required for plugins in the library"}));
    EXPECT_EQ(c.yaml, with_block(kParser, filled(expected)));
    EXPECT_EQ(c.path, "united-kingdom//-parser.yaml");
}

TEST_F(ShareCheckTest, TheFilesOwnBlockIsUsedWithoutDetails) {
    put("acme-parser.yaml", kParser +
                                "library:\n  country: IN\n  institution: Acme Bank Ltd.\n  statementType: Credit Card\n"
                                "  maintainer: someone\n  updated: 2020-01-01\n");
    const ShareCheck c = check("acme-parser.yaml");
    EXPECT_TRUE(c.problems.empty()) << c.problems.front();
    EXPECT_EQ(c.library.maintainer, "someone");
    EXPECT_EQ(c.library.updated, today());
    // "Acme Bank Ltd." becomes acme-bank-ltd: lower case, dashes for the spaces and none left over
    // from the final dot.
    EXPECT_EQ(c.path, "in/acme-bank-ltd/credit-card-parser.yaml");
}

TEST_F(ShareCheckTest, DomainsOfLinkedSendersInEveryAccountOnce) {
    put("acme-parser.yaml", kParser);
    {
        auto locked = store_.lock();
        EmailAccount a, b;
        // Acme.Example here and acme.example in the second account count as one domain; the sender
        // linked to other-parser.yaml adds none.
        a.senders = {sender("alerts@Acme.Example", "acme-parser.yaml"), sender("x@other.example", "other-parser.yaml")};
        // A disabled account still counts.
        b.enabled = false;
        // An address that is just a domain counts, one without an @ gives nothing, and
        // Acme-parser.yaml with a capital is a different plugin, so case.example stays out.
        b.senders = {sender("cards@acme.example", "acme-parser.yaml"), sender("@zeta.example", "acme-parser.yaml"),
                     sender("y@case.example", "Acme-parser.yaml"), sender("no-domain", "acme-parser.yaml")};
        locked->config.accounts = {a, b};
    }
    const ShareCheck c = check("acme-parser.yaml");
    EXPECT_EQ(c.suggestedEmailDomains, (std::vector<std::string>{"@acme.example", "@zeta.example"}));
    // The block has no domains of its own here, so the suggested ones fill it.
    EXPECT_EQ(c.library.emailDomains, c.suggestedEmailDomains);
}

TEST_F(ShareCheckTest, RulePluginsCarryNoBankFieldsAndKeepTheirFileName) {
    put("daily-rule.yaml", kRule + "library:\n  country: IN\n  institution: Acme\n  emailDomains: ['@a.example']\n");
    put("spending-rules.yaml", kRule);
    const ShareCheck own = check("daily-rule.yaml");
    EXPECT_EQ(own.kind, PluginKind::Rule);
    LibraryInfo expected;
    expected.country = "IN";
    EXPECT_EQ(own.library, filled(expected));
    EXPECT_TRUE(own.problems.empty()) << own.problems.front();
    EXPECT_EQ(own.path, "in/rules/daily-rule.yaml");
    // This name does not end in -rule.yaml, so the path is built from the plugin name: "Daily
    // Spending" gives daily-spending-rule.yaml. The leading slash is the empty country folder.
    EXPECT_EQ(check("spending-rules.yaml").path, "/rules/daily-spending-rule.yaml");
}

TEST_F(ShareCheckTest, ProblemsComeInTheirFixedOrder) {
    put("mine-rule.yaml",
        "name: Mine\nrules:\n  - {kind: ignore, match: {description: 'a(b'}}\ntags:\n  - {goal: House}\n"
        "# account 123456789012\n");
    const ShareCheck c = check("mine-rule.yaml");
    // Ends the test on a short list, where at() would index out of range.
    ASSERT_GE(c.problems.size(), 4u);
    // Counted from the end, so the test does not depend on how many plugin errors stand before the
    // last three problems.
    const auto at = [&](std::size_t from_end) { return c.problems[c.problems.size() - from_end]; };
    EXPECT_EQ(at(3), "library.country: required for plugins in the library");
    EXPECT_EQ(at(2).rfind("This rule plugin has tags (emergency fund, goals, accounts).", 0), 0u);
    EXPECT_EQ(at(1).rfind("Line 6: looks like personal data (account, card or phone number: 12**********).", 0), 0u);
    EXPECT_NE(c.problems.front().find("invalid regex"), std::string::npos) << c.problems.front();
}

TEST_F(ShareCheckTest, TextThatIsNoPluginStillGetsTheNewBlock) {
    // An unclosed list, so the text does not parse. The block must still be appended, which means
    // that building the new YAML cannot rely on a parsed document.
    put("broken-parser.yaml", "name: [\n");
    const ShareCheck c = check("broken-parser.yaml");
    EXPECT_EQ(c.pluginName, "");
    EXPECT_EQ(c.version, 1u);
    EXPECT_EQ(c.yaml, with_block("name: [\n", filled({})));
    ASSERT_FALSE(c.problems.empty());
    EXPECT_EQ(c.problems.size(), 4u);  // the YAML error, then the three library fields
}

TEST_F(ShareCheckTest, OldBlocksAreCutOutWhereverTheyStand) {
    // The first block runs on through its blank line and ends at the comment in the first column.
    // The second is a one-line block, and the tab-indented line after it goes with it.
    put("mid-parser.yaml",
        "name: Mid\r\nlibrary:\r\n  country: IN\r\n\r\n  maintainer: x\r\n# a comment ends it\r\nfileTypes: [csv]\r\n"
        "library: {country: FR}\r\n\ttabbed: line\r\ntable:\r\n  columns: {date: D, description: E, amount: A}\r\n"
        "\r\n  \r\n\r\n");
    const ShareCheck c = check("mid-parser.yaml");
    // Line endings come out as LF, and the blank lines at the end go before the new block is
    // added.
    EXPECT_EQ(c.yaml, with_block("name: Mid\n# a comment ends it\nfileTypes: [csv]\ntable:\n"
                                 "  columns: {date: D, description: E, amount: A}\n",
                                 filled({})));
}

TEST_F(ShareCheckTest, LastSharedComesFromTheSharedList) {
    put("acme-parser.yaml", kParser);
    folder_.write("Plugins/.library-shared.yaml",
                  "acme-parser.yaml: {path: p, version: 2, url: 'https://kavero-zederarevo.org/pull/3', number: 3, "
                  "date: '2026-01-01'}\n");
    const ShareCheck c = check("acme-parser.yaml");
    ASSERT_TRUE(c.lastShared);
    EXPECT_EQ(c.lastShared->number, 3u);
}

// The shared list can be written by hand or by another program: a link that
// a share reply could not have brought is never offered as the review.
TEST_F(ShareCheckTest, AStoredLinkElsewhereIsNotOffered) {
    put("acme-parser.yaml", kParser);
    for (const std::string url : {"https://evil.example\\@kavero-zederarevo.org/r", "https://evil.example/pull/3",
                                  "javascript:alert(1)", "https://user@kavero-zederarevo.org/pull/3"}) {
        folder_.write("Plugins/.library-shared.yaml",
                      "acme-parser.yaml: {path: p, version: 2, url: '" + url + "', number: 3, date: '2026-01-01'}\n");
        EXPECT_FALSE(check("acme-parser.yaml").lastShared) << url;
    }
}

TEST_F(ShareCheckTest, RefusedNamesAndMissingFilesEndTheCheck) {
    // The first name has the right ending and contains 'parser'; its folder part gets it refused,
    // with the same message.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"../x-parser.yaml",
         "'../x-parser.yaml' isn't a valid plugin file name: it must end in .yaml and contain 'parser' or 'rule'"},
        {"notes.txt", "'notes.txt' isn't a valid plugin file name: it must end in .yaml and contain 'parser' or 'rule'"},
    };
    for (const auto& [name, message] : cases) {
        auto r = check_share_plugin(store_, name, std::nullopt);
        ASSERT_FALSE(r) << name;
        EXPECT_EQ(r.error().text(), message);
    }
    auto missing = check_share_plugin(store_, "gone-parser.yaml", std::nullopt);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), ErrorKind::Io);
}

}  // namespace
}  // namespace kz
