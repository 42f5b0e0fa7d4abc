/*
 * Checks how plugin files are named, recognised and listed. A file's kind comes from its name
 * alone, and new names are built so that the kind read back from them is the one asked for. The
 * listing tests fill a temporary folder, hand the listing a small parser check of their own, and
 * compare order, fields and errors; rule texts are judged by the library's own check. A file that
 * can't be read as a plugin still gets an entry, with its errors, instead of failing the whole
 * listing.
 */
#include "library/plugin_files.h"

#include <gtest/gtest.h>

#include "records/json_record.h"
#include "library/format_guides.h"
#include "temp_folder.h"

namespace kz {
namespace {

using kz::testing::TempFolder;

// Stands in for the parser-plugin check: a text reads when it is not empty.
PluginTextSummary fake_parser_check(std::string_view text) {
    if (text.empty()) return {std::nullopt, std::nullopt, {"missing field `name`"}};
    // Without a line feed, find gives npos and substr takes the whole text, so "a\n" and "a" both
    // yield the name a.
    return {std::string(text.substr(0, text.find('\n'))), std::nullopt, {}};
}

TEST(PluginFiles, KindOfFileName) {
    struct Case {
        const char* name;
        std::optional<PluginKind> kind;
    } const cases[] = {
        {"Savings-PARSER.YML", PluginKind::Parser}, {"my-rules.yaml", PluginKind::Rule},
        {"parser-rules.yaml", PluginKind::Parser},  {"notes.yaml", std::nullopt},
        {"parser.txt", std::nullopt},               {"rule.yaml.bak", std::nullopt},
        {"manual-items.yaml", std::nullopt},        {"PLUGIN_FORMAT.md", std::nullopt},
        {"RULE_FORMAT.md", std::nullopt},           {".library-installed.yaml", std::nullopt},
        {"x.parser.yaml", PluginKind::Parser},      {"\xC4\xB0rule.yaml", PluginKind::Rule},
    };
    for (const auto& c : cases) EXPECT_EQ(plugin_kind_of_file(c.name), c.kind) << c.name;
}

TEST(PluginFiles, FileNameCheck) {
    // The explicit length 14 keeps the NUL and the 12 bytes after it; taken from the plain
    // literal, the string would end after x.
    const std::string refused[] = {"", "a/b-parser.yaml", "a\\b-parser.yaml", ".x-parser.yaml", "x-parser.txt",
                                   std::string("x\0-parser.yaml", 14), "..", "notes.yaml",
                                   // Names that display as another name, or break a line of a listing.
                                   "a\n-parser.yaml", "a\t-parser.yaml", "x\x7F-rule.yaml", "x\xC2\x85-rule.yaml",
                                   "lmth.\xE2\x80\xAEparser.yaml", "\xE2\x81\xA6x-rule.yaml", "x\xE2\x80\x8F-rule.yaml"};
    for (const auto& name : refused) {
        auto result = check_plugin_file_name(name);
        ASSERT_FALSE(result) << name;
        EXPECT_EQ(result.error().text(), "'" + name +
                                             "' isn't a valid plugin file name: it must end in .yaml and contain "
                                             "'parser' or 'rule'");
    }
    EXPECT_TRUE(check_plugin_file_name("X-Parser.YAML"));
    EXPECT_TRUE(check_plugin_file_name("my-rule.yml"));
    EXPECT_TRUE(check_plugin_file_name("caf\xC3\xA9 d\xC3\xA9j\xC3\xA0-parser.yaml"));
}

// Runs of other characters become one dash and the ends are trimmed, so "  My   Rules!!  " gives
// my-rules. The kind is appended only when the name doesn't hold it yet, and a name with nothing
// usable falls back to plugin. For a rule, parser turns into parsing: "My PARSERS" becomes
// my-parsings, then gets -rule.
TEST(PluginFiles, NewPluginNames) {
    struct Case {
        const char* display;
        PluginKind kind;
        const char* file;
    } const cases[] = {
        {"Harbour Bank Savings", PluginKind::Parser, "harbour-bank-savings-parser.yaml"},
        {"  My   Rules!!  ", PluginKind::Rule, "my-rules.yaml"},
        {"Caf\xC3\xA9 d\xC3\xA9j\xC3\xA0 vu", PluginKind::Parser, "caf-d-j-vu-parser.yaml"},
        {"?!.,", PluginKind::Rule, "plugin-rule.yaml"},
        {"", PluginKind::Parser, "plugin-parser.yaml"},
        {"Card parser", PluginKind::Parser, "card-parser.yaml"},
        {"Rules for the parser", PluginKind::Parser, "rules-for-the-parser.yaml"},
        // A rule plugin must never get a name that lists as a parser.
        {"Parser rules", PluginKind::Rule, "parsing-rules.yaml"},
        {"parser", PluginKind::Rule, "parsing-rule.yaml"},
        {"My PARSERS", PluginKind::Rule, "my-parsings-rule.yaml"},
        {"\xE2\x84\xAA" "ard", PluginKind::Rule, "kard-rule.yaml"},  // the Kelvin sign lower-cases to k
    };
    for (const auto& c : cases) {
        const std::string file = plugin_file_name(c.display, c.kind);
        EXPECT_EQ(file, c.file) << c.display;
        // Ties the two functions together: a name that was built must be listed as the kind it was
        // built for.
        EXPECT_EQ(plugin_kind_of_file(file), c.kind) << c.display;
    }
}

TEST(PluginFiles, ListingCreatesTheFolderAndWritesTheGuides) {
    TempFolder folder;
    auto list = list_plugin_files(folder / "new" / "Plugins", fake_parser_check);
    ASSERT_TRUE(list) << list.error().text();
    // The two guides are in the folder by now, but their .md names have no kind, so they aren't
    // entries.
    EXPECT_TRUE(list->empty());
    EXPECT_EQ(folder.read("new/Plugins/PLUGIN_FORMAT.md"), parser_format_guide());
    EXPECT_EQ(folder.read("new/Plugins/RULE_FORMAT.md"), rule_format_guide());
}

TEST(PluginFiles, ListingOrderAndEntries) {
    TempFolder folder;
    folder.write("b-parser.yaml", "b\n");
    folder.write("A-rule.yaml", "name: A\ndescription: ''\ntags: [{goal: G}]\n");
    folder.write("a-parser.yaml", "a\n");
    // Differs from b-parser.yaml only in case, so both can exist only on a case-sensitive file
    // system.
    folder.write("B-parser.yaml", "");
    folder.write(".old-parser.yaml", "old\n");
    folder.write("x-rule.yaml", "name: ''\ndescription: About\n");
    folder.write("bad-rule.yaml", "name: x\nrules: [{kind: Expense}]\n");
    folder.write("binary-parser.yaml", "\xff\xfe");
    folder.write("binary-rule.yaml", "name: Caf\xe9\nrules: [{kind: ignore}]\n");
    folder.write("manual-items.yaml", "items: []\n");
    // Neither a plugin in a subfolder nor a directory with a plugin's name may show up in the
    // listing.
    folder.write("sub/c-parser.yaml", "c\n");
    std::filesystem::create_directory(folder / "dir-parser.yaml");
    auto list = list_plugin_files(folder.path(), fake_parser_check);
    ASSERT_TRUE(list) << list.error().text();
    std::vector<std::string> names;
    for (const auto& info : *list) names.push_back(info.file_name);
    // Parsers come before rules, each group in byte order: the dot sorts before B, and B before a.
    // The indexes used below rest on this order, with the rules starting at 5.
    EXPECT_EQ(names, (std::vector<std::string>{".old-parser.yaml", "B-parser.yaml", "a-parser.yaml", "b-parser.yaml",
                                               "binary-parser.yaml", "A-rule.yaml", "bad-rule.yaml", "binary-rule.yaml",
                                               "x-rule.yaml"}));
    const auto& empty_parser = (*list)[1];
    EXPECT_FALSE(empty_parser.name);
    EXPECT_EQ(empty_parser.errors, std::vector<std::string>{"missing field `name`"});
    // A file that is not UTF-8 text is listed with that reading failure, of either kind.
    const std::vector<std::string> not_text{"I/O error: stream did not contain valid UTF-8"};
    EXPECT_EQ((*list)[4].errors, not_text);
    EXPECT_FALSE((*list)[4].name);
    EXPECT_EQ((*list)[7].errors, not_text);
    EXPECT_FALSE((*list)[7].name);

    const auto& a_rule = (*list)[5];
    EXPECT_EQ(a_rule.path, (folder / "A-rule.yaml").string());
    EXPECT_EQ(a_rule.kind, PluginKind::Rule);
    EXPECT_EQ(a_rule.name, "A");
    // An empty description is reported as absent, while the empty name of x-rule.yaml further down
    // is kept as an empty string.
    EXPECT_FALSE(a_rule.description);
    EXPECT_TRUE(a_rule.errors.empty());

    const auto& bad = (*list)[6];
    // The text does have a name, but the unknown kind makes the whole text unreadable, so nothing
    // is taken from it.
    EXPECT_FALSE(bad.name);
    ASSERT_EQ(bad.errors.size(), 1u);
    EXPECT_EQ(bad.errors[0].rfind("unknown variant `Expense`", 0), 0u);

    const auto& x = (*list)[8];
    EXPECT_EQ(x.name, "");
    EXPECT_EQ(x.description, "About");
    EXPECT_EQ(x.errors, (std::vector<std::string>{"name: required",
                                                  "rules: add at least one rule (or a tag under tags:)"}));
    EXPECT_EQ(x.errors, plugin_text_problems(PluginKind::Rule, "x-rule.yaml", folder.read("x-rule.yaml"),
                                             fake_parser_check));
    // The last raw string needs its own delimiter j because the text contains a bracket followed
    // by a quote, which would end a plain one. The path is inserted unescaped, so it must hold no
    // quote or backslash.
    EXPECT_EQ(json::to_json_text(x), R"({"fileName":"x-rule.yaml","path":")" + (folder / "x-rule.yaml").string() +
                                         R"(","kind":"rule","name":"","description":"About","errors":["name: required",)"
                                         R"j("rules: add at least one rule (or a tag under tags:)"]})j");
}

TEST(PluginFiles, FolderThatIsAFileFailsTheListing) {
    TempFolder folder;
    folder.write("file", "x");
    auto list = list_plugin_files(folder / "file", fake_parser_check);
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error().kind(), ErrorKind::Io);
}

}  // namespace
}  // namespace kz
