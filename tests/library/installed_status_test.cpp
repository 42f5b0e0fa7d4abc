/*
 * Checks how plugin files on disk, their install records and a library index served on loopback
 * combine into a status list and into parser suggestions. The fixture starts a server for each of
 * its tests. The test then fills the index through it, writes files and records under one
 * temporary folder, and calls the blocking functions, which reach the server through
 * KVR_LIBRARY_URL. Two plain tables cover the text helpers for slugs and email domains.
 */
#include "library/installed_status.h"
#include "library/library_names.h"

#include <gtest/gtest.h>

#include "library/plugin_install.h"
#include "records/json_record.h"
#include "library_server.h"

namespace kz {
namespace {

using testing::LibraryServer;
using testing::rule_text;
using testing::TempFolder;

TEST(LibraryText, Slugify) {
    // The accented letter sits in a literal of its own because a hex escape takes every hex digit
    // that follows and would swallow the c of clair. It is dropped from the slug, not turned into
    // a plain e.
    const std::pair<const char*, const char*> cases[] = {
        {"City Bank Ltd.", "city-bank-ltd"}, {"Foo__Bar", "foo-bar"}, {"Banque \xC3\x89" "clair", "banque-clair"},
        {"ABC123", "abc123"},               {" -.,", ""},            {"", ""},
    };
    for (const auto& [text, slug] : cases) EXPECT_EQ(slugify(text), slug) << text;
}

TEST(LibraryText, EmailDomainOf) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"  Alerts@Mail.City-Bank.COM \t", "@mail.city-bank.com"},
        {"city-bank.com", "@city-bank.com"},
        {"a@b@Bank.example", "@bank.example"},
        {"root@localhost", std::nullopt},
        {"someone@", std::nullopt},
        {"a@bank .example", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [address, domain] : cases) EXPECT_EQ(email_domain_of(address), domain) << address;
}

class LibraryStatus : public ::testing::Test {
protected:
    // Must stay ahead of the other members: both paths below are built from it, and since members
    // are destroyed in reverse order the server process stops before this folder goes.
    TempFolder temp;
    std::filesystem::path plugins = temp / "Plugins";
    LibraryServer server{temp / "library"};
};

TEST_F(LibraryStatus, TheInstalledListAndTheUpdateCheck) {
    server.publish("in/rules/b-rule.yaml", rule_text("B"), {{"name", "Bee"}, {"version", 2}});
    temp.write("Plugins/B-rule.yaml", rule_text("B old"));
    temp.write("Plugins/a-rule.yaml", rule_text("A edited"));
    temp.write("Plugins/c-rule.yaml", rule_text("C"));
    std::filesystem::create_directories(plugins / "folder-rule.yaml");
    // One record for each outcome: B-rule is at version 1 while the library has 2, a-rule differs
    // from its recorded hash, c-rule has left the library, deleted-rule has no file and
    // folder-rule is a directory.
    const InstalledPlugins records{
        {"B-rule.yaml", {"in/rules/b-rule.yaml", 1, file_hash(rule_text("B old"))}},
        {"a-rule.yaml", {"in/rules/b-rule.yaml", 2, file_hash(rule_text("A"))}},
        {"c-rule.yaml", {"gone/c-rule.yaml", 1, file_hash(rule_text("C"))}},
        {"deleted-rule.yaml", {"in/rules/b-rule.yaml", 1, "00"}},
        {"folder-rule.yaml", {"in/rules/b-rule.yaml", 1, "00"}},
    };
    ASSERT_TRUE(write_installed_plugins(plugins, records));

    const auto listed = list_installed_plugins(plugins);
    std::vector<std::string> names;
    for (const auto& [name, entry] : listed) names.push_back(name);
    // Upper case sorts before lower case, so B-rule leads. The two records without a regular file
    // are left out of this list but stay in the stored records, which still count five.
    EXPECT_EQ(names, (std::vector<std::string>{"B-rule.yaml", "a-rule.yaml", "c-rule.yaml"}));
    EXPECT_EQ(read_installed_plugins(plugins).size(), 5u);

    auto statuses = library_check_blocking(plugins);
    ASSERT_TRUE(statuses) << statuses.error().text();
    // A path that the index lacks gives no library version and an empty kind, and the file name
    // takes the place of the display name.
    const std::vector<InstalledPluginStatus> expected{
        {"B-rule.yaml", "in/rules/b-rule.yaml", "Bee", "rule", 1, 2u, false},
        {"a-rule.yaml", "in/rules/b-rule.yaml", "Bee", "rule", 2, 2u, true},
        {"c-rule.yaml", "gone/c-rule.yaml", "c-rule.yaml", "", 1, std::nullopt, false},
    };
    EXPECT_EQ(*statuses, expected);
    EXPECT_EQ(json::to_json_text(expected[2]),
              R"({"fileName":"c-rule.yaml","path":"gone/c-rule.yaml","name":"c-rule.yaml","kind":"",)"
              R"("installedVersion":1,"libraryVersion":null,"edited":false})");

    // Restored byte for byte: no longer edited.
    temp.write("Plugins/a-rule.yaml", rule_text("A"));
    EXPECT_FALSE((*library_check_blocking(plugins))[1].edited);
}

TEST_F(LibraryStatus, SuggestionsByDomainThenInstitution) {
    const auto entry = [](const std::string& path, const std::string& kind, const std::string& institution,
                          std::vector<std::string> domains) {
        return nlohmann::ordered_json{{"path", path},  {"kind", kind},  {"name", path},
                                      {"version", 4},  {"institution", institution},
                                      {"emailDomains", domains}, {"sha256", "00"}, {"size", 1}};
    };
    // For @city-bank.com the only domain match is domain-parser, ignoring case: bare-parser lacks
    // the @, sub-parser names another domain and rule-match is not a parser.
    server.list(entry("city-parser", "parser", "City Bank", {"@other.example"}));
    server.list(entry("rule-match", "rule", "City Bank", {"@city-bank.com"}));
    server.list(entry("domain-parser", "parser", "City Bank", {"@City-Bank.COM"}));
    server.list(entry("bare-parser", "parser", "", {"city-bank.com"}));
    server.list(entry("sub-parser", "parser", "", {"@bank.com"}));
    server.list(entry("far-parser", "parser", "Far Away", {}));

    const auto paths = [&](const std::string& address, const std::string& institution) {
        std::vector<std::string> out;
        auto suggestions = library_suggest_blocking(plugins, address, institution);
        // A failed call is reported and then counts as an empty list, so the comparison still
        // runs.
        if (!suggestions) ADD_FAILURE() << suggestions.error().text();
        for (const auto& s : suggestions.value_or(std::vector<LibrarySuggestion>{})) out.push_back(s.entry.path);
        return out;
    };
    using P = std::vector<std::string>;
    EXPECT_EQ(paths("alerts@city-bank.com", "City"), (P{"domain-parser", "city-parser"}));
    EXPECT_EQ(paths("", "City Bank Ltd"), (P{"city-parser", "domain-parser"}));
    EXPECT_EQ(paths("x@mail.bank.com", "Bank"), (P{"city-parser", "domain-parser"}));
    EXPECT_EQ(paths("nobody", "!!"), P{});

    // installedAs: a record at the same or a newer version whose file exists.
    temp.write("Plugins/x-parser.yaml", "x");
    // The index offers version 4, so a record at 3 counts as not installed.
    const std::pair<std::uint32_t, std::optional<std::string>> cases[] = {
        {3, std::nullopt}, {4, "x-parser.yaml"}, {5, "x-parser.yaml"}};
    for (const auto& [version, installed_as] : cases) {
        ASSERT_TRUE(write_installed_plugins(plugins, {{"x-parser.yaml", {"domain-parser", version, "00"}}}));
        EXPECT_EQ((*library_suggest_blocking(plugins, "a@city-bank.com", ""))[0].installedAs, installed_as) << version;
    }
    // The record left by the loop is at version 5, so the missing file alone clears installedAs.
    std::filesystem::remove(plugins / "x-parser.yaml");
    EXPECT_EQ((*library_suggest_blocking(plugins, "a@city-bank.com", ""))[0].installedAs, std::nullopt);

    const auto json = write_library_suggestions_json(*library_suggest_blocking(plugins, "a@city-bank.com", ""));
    std::vector<std::string> keys;
    for (const auto& [key, value] : json[0].items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"path", "kind", "name", "description", "version", "country",
                                              "institution", "statementType", "fileTypes", "emailDomains", "author",
                                              "maintainer", "updated", "sha256", "size", "installedAs"}));
}

}  // namespace
}  // namespace kz
