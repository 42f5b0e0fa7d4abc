/*
 * Runs the plugin commands through the app fixture and checks both their JSON answers and the
 * files they leave in the plugins folder. Tests plant files with `put`, which bypasses the
 * commands, then send a command with `f.call` and compare the stored bytes through `read_all`. A
 * refused command still has a `value()`, its message text, so failures are compared as plain
 * strings. GoogleTest builds a new PluginCommands object for every test, so files and settings in
 * the fixture start afresh, and within one test the order of saves and deletes matters.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>

#include "app_fixture.h"
#include "config/settings_commands.h"

namespace kz {
namespace {

namespace fs = std::filesystem;
using kz::testing::AppFixture;
using nlohmann::json;

// The `{}` is filled by the text replacement in name_message and not by fmt, so the pair must stay
// in the string.
const std::string kName = "'{}' isn't a valid plugin file name: it must end in .yaml and contain 'parser' or 'rule'";

std::string name_message(const std::string& name) {
    std::string text = kName;
    // find() gives npos if the `{}` is gone, and replace() then throws std::out_of_range. With
    // notes.txt the result begins `'notes.txt' isn't a valid`.
    text.replace(text.find("{}"), 2, name);
    return text;
}

// The name goes into the YAML unquoted, so a caller whose name has special characters brings its
// own quotes, as in `'€ – €'`.
std::string parser_text(const std::string& name) {
    return "name: " + name + "\nfileTypes: [csv]\ntable:\n  columns: {date: Date, description: Description, amount: Amount}\n";
}

// The smallest rule plugin these tests save successfully. A name such as `***` must arrive quoted,
// because a bare `*` starts an alias in YAML.
std::string rule_text(const std::string& name) { return "name: " + name + "\nrules:\n  - {kind: ignore}\n"; }

// Binary mode keeps CR LF pairs as they are on disk. A file that can't be opened reads as an empty
// string.
std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class PluginCommands : public ::testing::Test {
protected:
    // Works the path out from the store on each call and creates nothing, so a test can still
    // assert that the folder is absent.
    fs::path plugins() { return app_paths(f.store_).plugins_dir; }
    // An output stream doesn't create directories, hence the first step. The temporary stream
    // closes at the end of its statement, so the text is on disk before the next command runs. An
    // existing file is replaced.
    void put(const std::string& name, const std::string& text) {
        fs::create_directories(plugins());
        std::ofstream(plugins() / name, std::ios::binary) << text;
    }
    AppFixture f;
};

TEST_F(PluginCommands, ListCreatesTheFolderAndShowsOnlyPlugins) {
    auto empty = f.call("list_plugins");
    ASSERT_TRUE(empty.answer.ok()) << empty.answer.body;
    // The format guides that the same call writes are not plugins and must stay out of the answer.
    EXPECT_EQ(empty.answer.body, "[]");
    EXPECT_TRUE(fs::exists(plugins() / "PLUGIN_FORMAT.md"));
    EXPECT_TRUE(fs::exists(plugins() / "RULE_FORMAT.md"));

    put("b-rule.yaml", rule_text("B"));
    put("z-parser.yaml", parser_text("Z"));
    // Without a `table` the plugin has a problem, yet it must still be listed, with its errors
    // filled in.
    put("bad-parser.yaml", "name: Bad\nfileTypes: [csv]\n");
    // Valid rule text under a wrong name: the file name decides what is listed, not the content.
    put("notes.txt", rule_text("N"));
    fs::create_directories(plugins() / ".deleted");
    std::ofstream(plugins() / ".deleted" / "x-rule.yaml") << rule_text("X");
    const json list = f.call("list_plugins").value();
    ASSERT_EQ(list.size(), 3u);
    // Parsers come before rules, and by name within a kind. A plain sort by name would put
    // b-rule.yaml first, since `-` sorts before `a`.
    EXPECT_EQ(list[0]["fileName"], "bad-parser.yaml");
    EXPECT_FALSE(list[0]["errors"].empty());
    EXPECT_EQ(list[1]["fileName"], "z-parser.yaml");
    EXPECT_EQ(list[1]["name"], "Z");
    EXPECT_EQ(list[1]["errors"], json::array());
    EXPECT_EQ(list[2]["fileName"], "b-rule.yaml");
    EXPECT_EQ(list[2]["kind"], "rule");
}

TEST_F(PluginCommands, NewPluginsAreNamedFromTheirName) {
    struct Case {
        const char* kind;
        std::string text;
        const char* file;
    } const cases[] = {
        {"parser", parser_text("Acme Bank (UK)"), "acme-bank-uk-parser.yaml"},
        {"rule", rule_text("Grocery rules"), "grocery-rules.yaml"},
        {"rule", rule_text("Salary"), "salary-rule.yaml"},
        {"parser", parser_text("'€ – €'"), "plugin-parser.yaml"},
        {"rule", rule_text("'***'"), "plugin-rule.yaml"},
    };
    // The cases share one folder, so each must lead to a different file. Letters are lowered and
    // other runs become one hyphen; `Grocery rules` already holds `rule` and gets no suffix, while
    // `Salary` becomes salary-rule. A name with no usable letters falls back to `plugin`.
    for (const auto& c : cases) {
        const auto a = f.call("save_plugin", {{"content", c.text}, {"kind", c.kind}});
        ASSERT_TRUE(a.answer.ok()) << c.file << ": " << a.answer.body;
        EXPECT_EQ(a.value()["fileName"], c.file);
        EXPECT_EQ(a.value()["path"], (plugins() / c.file).string());
        EXPECT_EQ(read_all(plugins() / c.file), c.text);
    }
    // The loop has already saved Salary, and a save without a fileName must not replace an
    // existing file.
    const auto again = f.call("save_plugin", {{"content", rule_text("Salary")}, {"kind", "rule"}});
    EXPECT_EQ(again.value(), "salary-rule.yaml already exists. Select it in the list to update it.");
}

TEST_F(PluginCommands, SaveAddsAFinalLineFeedAndRefusesProblems) {
    const std::string text = rule_text("Mine");
    // Drops only the closing line feed, which the save is expected to put back.
    const std::string without = text.substr(0, text.size() - 1);
    auto saved = f.call("save_plugin", {{"fileName", "mine-rule.yaml"}, {"content", without}, {"kind", "parser"}});
    ASSERT_TRUE(saved.answer.ok()) << saved.answer.body;
    EXPECT_EQ(read_all(plugins() / "mine-rule.yaml"), text);
    EXPECT_FALSE(fs::exists(plugins() / "mine-rule.yaml.tmp"));

    // A named save replaces the file whatever the kind argument says.
    const std::string changed = "name: Mine 2\r\nrules:\r\n  - {kind: ignore}\r\n";
    ASSERT_TRUE(f.call("save_plugin", {{"fileName", "mine-rule.yaml"}, {"content", changed}, {"kind", "parser"}})
                    .answer.ok());
    EXPECT_EQ(read_all(plugins() / "mine-rule.yaml"), changed);

    // The text has no rules, so the save is refused and the CR LF version from the previous save
    // must survive byte for byte.
    const auto bad = f.call("save_plugin", {{"fileName", "mine-rule.yaml"}, {"content", "name: x\n"}, {"kind", "rule"}});
    EXPECT_FALSE(bad.answer.ok());
    EXPECT_EQ(read_all(plugins() / "mine-rule.yaml"), changed);

    // A rule plugin's file name never holds "parser", which would make it list as a parser.
    const auto odd = f.call("save_plugin", {{"content", rule_text("My parser")}, {"kind", "rule"}});
    ASSERT_TRUE(odd.answer.ok()) << odd.answer.body;
    EXPECT_EQ(odd.value()["fileName"], "my-parsing-rule.yaml");
    EXPECT_EQ(odd.value()["kind"], "rule");

    // The name is checked before the text.
    const auto nameless = f.call("save_plugin", {{"fileName", "notes.txt"}, {"content", "rules: ["}, {"kind", "rule"}});
    EXPECT_EQ(nameless.value(), name_message("notes.txt"));
    const auto unread = f.call("save_plugin", {{"content", "rules: ["}, {"kind", "rule"}});
    EXPECT_FALSE(unread.answer.ok());
}

TEST_F(PluginCommands, ReadChecksTheName) {
    put("x-parser.yaml", parser_text("X"));
    // Upper case and the .YML ending are accepted, and the content need not be a plugin: reading
    // returns the text unparsed, with its CR LF intact.
    put("Bank-Parser.YML", "a\r\nb");
    EXPECT_EQ(f.call("read_plugin", {{"fileName", "Bank-Parser.YML"}}).value(), "a\r\nb");
    // Separators of either style and a leading dot give the same name message as a wrong ending,
    // not an I/O error.
    for (const char* name : {"../x-parser.yaml", "a\\x-parser.yaml", ".x-parser.yaml", "notes.txt", ""}) {
        EXPECT_EQ(f.call("read_plugin", {{"fileName", name}}).value(), name_message(name)) << name;
    }
    EXPECT_EQ(f.call("read_plugin", {{"fileName", "none-parser.yaml"}}).value(),
              "I/O error: " + (plugins() / "none-parser.yaml").string() + ": No such file or directory");
    // A lone 0xE9 byte announces a longer UTF-8 sequence that the line feed then breaks.
    put("latin-parser.yaml", "name: caf\xe9\n");
    EXPECT_EQ(f.call("read_plugin", {{"fileName", "latin-parser.yaml"}}).value(),
              "I/O error: stream did not contain valid UTF-8");
}

TEST_F(PluginCommands, PluginFilesAreRegularFilesInsideTheFolder) {
    put("real-parser.yaml", parser_text("Real"));
    const fs::path outside = plugins().parent_path() / "secret.yaml";
    std::ofstream(outside) << parser_text("Secret");
    // The link's own name is valid, so a refusal can only come from where the link leads.
    fs::create_symlink(outside, plugins() / "stolen-parser.yaml");
    fs::create_symlink(plugins() / "real-parser.yaml", plugins() / "alias-parser.yaml");
    fs::create_symlink(outside, plugins() / "stolen-rule.yaml");

    EXPECT_EQ(f.call("read_plugin", {{"fileName", "stolen-parser.yaml"}}).value(),
              "'stolen-parser.yaml' is not a file of the plugins folder");
    // A link whose target lies inside the folder reads like a regular file.
    EXPECT_EQ(f.call("read_plugin", {{"fileName", "alias-parser.yaml"}}).value(), parser_text("Real"));
    std::vector<std::string> listed;
    for (const auto& entry : f.call("list_plugins").value()) listed.push_back(entry["fileName"]);
    // Links that lead outside are left out of the list altogether, not shown with errors.
    EXPECT_EQ(listed, (std::vector<std::string>{"alias-parser.yaml", "real-parser.yaml"}));
}

TEST_F(PluginCommands, OversizedPluginsAreRefusedBeforeParsing) {
    // The padding sits in a YAML comment, so size is the only problem. The text has 37 + 2 +
    // 1048576 + 1 = 1048616 bytes, 40 over the limit.
    const std::string huge = rule_text("Huge") + "# " + std::string(1 << 20, 'x') + "\n";
    const std::string message = fmt::format("budget breached: input bytes {} > 1048576", huge.size());
    put("huge-rule.yaml", huge);
    EXPECT_EQ(f.call("read_plugin", {{"fileName", "huge-rule.yaml"}}).value(), message);
    const json list = f.call("list_plugins").value();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["errors"], json::array({message}));
    // The file is refused before its name is read. The default covers a missing key as well as a
    // null one.
    EXPECT_TRUE(list[0].value("name", json()).is_null());
    for (const char* kind : {"rule", "parser"}) {
        const json problems = f.call("validate_plugin", {{"content", huge}, {"kind", kind}}).value();
        EXPECT_EQ(problems, json::array({message})) << kind;
    }
    EXPECT_EQ(f.call("parse_rule_plugin", {{"content", huge}}).value(), message);
}

TEST_F(PluginCommands, DeleteMovesAsideWithoutOverwriting) {
    EXPECT_EQ(f.call("delete_plugin", {{"fileName", "gone-rule.yaml"}}).value(), "");
    // Deleting a file that isn't there must not create the folder for deleted files.
    EXPECT_FALSE(fs::exists(plugins() / ".deleted"));
    EXPECT_EQ(f.call("delete_plugin", {{"fileName", "../gone-rule.yaml"}}).value(), name_message("../gone-rule.yaml"));

    put("a-rule.yaml", "first");
    const std::string first = f.call("delete_plugin", {{"fileName", "a-rule.yaml"}}).value();
    put("a-rule.yaml", "second");
    const std::string second = f.call("delete_plugin", {{"fileName", "a-rule.yaml"}}).value();
    EXPECT_FALSE(fs::exists(plugins() / "a-rule.yaml"));
    // Both deletes can fall within one second, where the time stamp alone wouldn't tell the two
    // files apart. The paths must still differ so that both texts survive.
    ASSERT_NE(first, second);
    EXPECT_EQ(fs::path(first).parent_path(), plugins() / ".deleted");
    EXPECT_EQ(read_all(first), "first");
    EXPECT_EQ(read_all(second), "second");
    // 19 characters of date and time, one space and the 11 of a-rule.yaml make 31.
    const std::string stamp = fs::path(first).filename().string();
    // "YYYY-MM-DD HH-MM-SS a-rule.yaml"
    ASSERT_EQ(stamp.size(), 19u + 1u + 11u);
    // Collects the separators at offsets 4, 7, 10, 13 and 16; the time uses hyphens where a clock
    // would show colons.
    EXPECT_EQ(stamp.substr(4, 1) + stamp.substr(7, 1) + stamp.substr(10, 1) + stamp.substr(13, 1) + stamp.substr(16, 1),
              "-- --");
    EXPECT_TRUE(stamp.ends_with(" a-rule.yaml"));
    EXPECT_EQ(f.call("list_plugins").answer.body, "[]");
}

TEST_F(PluginCommands, ValidateNeverFails) {
    EXPECT_EQ(f.call("validate_plugin", {{"content", rule_text("R")}, {"kind", "rule"}}).answer.body, "[]");
    // A fileName that save_plugin would refuse raises no problem here.
    EXPECT_EQ(f.call("validate_plugin", {{"content", parser_text("P")}, {"kind", "parser"}, {"fileName", "z.txt"}})
                  .answer.body,
              "[]");
    const json problems = f.call("validate_plugin", {{"content", "name: ''\nrules: []\n"}, {"kind", "rule"}}).value();
    ASSERT_FALSE(problems.empty());
    // Unreadable YAML is reported as a single problem in the list, not as a failed command.
    const json unread = f.call("validate_plugin", {{"content", "name: [\n"}, {"kind", "parser"}}).value();
    EXPECT_EQ(unread.size(), 1u);
    // The rule text is compiled under "new-rule.yaml"; nothing is written.
    EXPECT_FALSE(fs::exists(plugins()));
}

// The kind says how the text is read; without it neither command guesses.
TEST_F(PluginCommands, KindIsRequired) {
    for (const char* command : {"validate_plugin", "save_plugin"}) {
        const auto missing = f.call(command, {{"content", rule_text("R")}});
        ASSERT_FALSE(missing.answer.ok()) << command;
        EXPECT_EQ(missing.value(), fmt::format("invalid args `kind` for command `{0}`: command {0} missing required key kind",
                                               command));
        // An explicit null gets a different message from a missing key. Only its beginning is
        // compared.
        const auto null = f.call(command, {{"content", rule_text("R")}, {"kind", nullptr}});
        ASSERT_FALSE(null.answer.ok()) << command;
        EXPECT_TRUE(null.value().get<std::string>().starts_with(
            fmt::format("invalid args `kind` for command `{}`: invalid type: null", command)))
            << null.answer.body;
    }
    EXPECT_FALSE(fs::exists(plugins()));
}

}  // namespace
}  // namespace kz
