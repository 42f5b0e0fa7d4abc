/*
 * Checks the commands that build prompts for writing parser and rule plugins, and the command that
 * resolves a statement password. Requests go through `prompt`, which returns either the finished
 * prompt or the failure text, and tests look for exact fragments of it. The fixture points the
 * settings at a plugins folder and a database path inside its own temporary folder; the database
 * file exists only in tests that create it. Saved plugins, editor text, sender accounts and stored
 * credentials are set up before the call, since they decide what the prompt shows.
 */
#include "commands/prompt_commands.h"

#include <gtest/gtest.h>

#include "../store/store_test_support.h"
#include "app_fixture.h"
#include "reading/passwords.h"

namespace kz {
namespace {

using json = nlohmann::json;
using testing::AppFixture;

// Its presence in a prompt is how the tests see whether the app expects protected files.
const std::string kPasswordLine = "- The PDFs are password-protected.";
const std::filesystem::path kFixtures = std::filesystem::path(KZ_FIXTURES) / "reading";

// Holds the app fixture and the helpers that fill its folder, accounts and requests. No database
// is created here, so a rule prompt built on this class alone finds no stored rows.
class PromptCommandsTest : public ::testing::Test {
protected:
    // The lock handle lives only until the constructor ends, so the commands that tests run later
    // can take the store's lock themselves.
    PromptCommandsTest() {
        auto locked = f_.store_.lock();
        locked->config.settings.plugins_dir = plugins_.string();
        locked->config.settings.database_path = (f_.folder_ / "Statements/transactions.sqlite").string();
    }

    void put(const std::string& name, const std::string& text) { f_.folder_.write("Plugins/" + name, text); }

    // Supplies the required keys, then lets `extra` add to them or replace them key by key. The
    // spaces around the path are deliberate: the prompt must show it trimmed. The folder doesn't
    // exist, which is fine while includeSample is false.
    json parser_request(json extra = json::object()) {
        json req = {{"statementsPath", "  /no/such/folder  "}, {"password", {{"kind", "none"}}},
                    {"includeSample", false}};
        for (auto& [k, v] : extra.items()) req[k] = v;
        return req;
    }

    // The prompt, or the failure text.
    std::string prompt(const std::string& command, const json& req) {
        const auto answer = f_.call(command, {{"req", req}});
        EXPECT_TRUE(answer.known);
        return answer.value().get<std::string>();
    }

    // Accounts are numbered acct0, acct1 and so on in the order added, and the sender id is `s` in
    // each. Only the flag is set here; a test that needs the password itself must also store it in
    // `credentials_` under the same ids.
    void add_sender(bool has_file_password, bool enabled) {
        EmailAccount account;
        account.id = "acct" + std::to_string(next_++);
        account.enabled = enabled;
        WatchedSender s;
        s.id = "s";
        s.address = "alerts@acme.example";
        s.has_file_password = has_file_password;
        account.senders = {s};
        // The lock is a temporary that is released at the end of this statement.
        f_.store_.lock()->config.accounts.push_back(account);
    }

    AppFixture f_;
    // Built from `f_.folder_`, so it must stay declared after `f_`: members are initialised in
    // declaration order.
    std::filesystem::path plugins_ = f_.folder_ / "Plugins";
    int next_ = 0;
};

TEST_F(PromptCommandsTest, NewParserWithoutNameUsesNewParserFile) {
    // A blank name counts as no name, so the file falls back to new-parser.yaml.
    const std::string p = prompt("build_prompt", parser_request({{"newName", "  "}}));
    EXPECT_TRUE(p.starts_with("Create a statement parser plugin"));
    EXPECT_NE(p.find("- Statements to support: `/no/such/folder` (PDF"), std::string::npos);
    EXPECT_NE(p.find("- Plugin file to create: `" + (plugins_ / "new-parser.yaml").string() + "`\n"),
              std::string::npos);
    // Building the prompt also writes the format guide into the plugins folder.
    EXPECT_TRUE(std::filesystem::exists(plugins_ / "PLUGIN_FORMAT.md"));
}

TEST_F(PromptCommandsTest, WhichDraftTheParserPromptShows) {
    put("new-parser.yaml", "name: Saved\n  pdf: indented\n");
    put("mine-parser.yaml", "name: Mine\nfileTypes: [csv]\n");
    // `shown` is the expected draft without its closing line feed; nullopt means that the prompt
    // has no draft section. `updating` tells an existing named plugin from a new one.
    struct Case {
        const char* what;
        json extra;
        std::optional<std::string> shown;  // the text inside the draft section
        bool updating;
    };
    // A draft for a new file is shown only if a line begins with `table` or `pdf`; an indented
    // `pdf:` doesn't count. A named file that exists is shown even without such a line, and blank
    // editor text falls back to what is saved. A named file that is gone is treated as new, and
    // `name: G` has no reading rules to show.
    const std::vector<Case> cases{
        {"saved new file without reading rules", json::object(), std::nullopt, false},
        {"editor text with a table line", {{"currentYaml", "name: D\ntable:\n  columns: {}\n"}},
         "name: D\ntable:\n  columns: {}", false},
        {"editor text with an indented pdf line", {{"currentYaml", "name: D\n pdf: x\n"}}, std::nullopt, false},
        {"named file, blank editor text", {{"fileName", "mine-parser.yaml"}, {"currentYaml", " \n"}},
         "name: Mine\nfileTypes: [csv]", true},
        {"named file that is gone", {{"fileName", "gone-parser.yaml"}, {"currentYaml", "name: G\n"}}, std::nullopt,
         false},
    };
    for (const auto& c : cases) {
        const std::string p = prompt("build_prompt", parser_request(c.extra));
        EXPECT_EQ(p.starts_with("Update"), c.updating) << c.what;
        const std::string heading = c.updating ? "## Current plugin (keep what works; change what's needed)\n\n```yaml\n"
                                               : "## Current draft (not saved yet; improve it)\n\n```yaml\n";
        if (c.shown) {
            // Searching for heading, text and closing fence as one string also proves that exactly
            // one line feed ends the draft.
            EXPECT_NE(p.find(heading + *c.shown + "\n```\n"), std::string::npos) << c.what;
        } else {
            EXPECT_EQ(p.find("## Current"), std::string::npos) << c.what;
            EXPECT_EQ(p.find("## Problems"), std::string::npos) << c.what;
        }
    }
    // The saved plugin's problems follow it.
    const std::string named = prompt("build_prompt", parser_request({{"fileName", "mine-parser.yaml"}}));
    // mine-parser.yaml has no `table`, so there is at least one problem to list.
    EXPECT_NE(named.find("## Problems the app found in this YAML (fix all of them)\n\n- "), std::string::npos);
}

TEST_F(PromptCommandsTest, PasswordLineFollowsTheChoice) {
    struct Case {
        const char* what;
        json password;
        bool line;
    };
    // The `sender` choice gives the line although no account has the id `a`: the choice alone is
    // enough. Typed blanks count as a password because they are not trimmed, while an empty one
    // doesn't count.
    const std::vector<Case> before{
        {"none", {{"kind", "none"}}, false},
        {"auto without protected senders", {{"kind", "auto"}}, false},
        {"sender", {{"kind", "sender"}, {"accountId", "a"}, {"senderId", "s"}}, true},
        {"typed empty", {{"kind", "typed"}, {"password", ""}}, false},
        {"typed blanks", {{"kind", "typed"}, {"password", "  "}}, true},
    };
    // This sender has no file password, so `auto` must still leave the line out.
    add_sender(false, true);
    for (const auto& c : before) {
        const std::string p = prompt("build_prompt", parser_request({{"password", c.password}}));
        EXPECT_EQ(p.find(kPasswordLine) != std::string::npos, c.line) << c.what;
    }
    add_sender(true, false);  // a disabled account counts too
    EXPECT_NE(prompt("build_prompt", parser_request({{"password", {{"kind", "auto"}}}})).find(kPasswordLine),
              std::string::npos);
    // Choosing `none` wins even now that a sender with a file password is stored.
    EXPECT_EQ(prompt("build_prompt", parser_request({{"password", {{"kind", "none"}}}})).find(kPasswordLine),
              std::string::npos);
}

// The prompt is pasted into an outside service.
TEST_F(PromptCommandsTest, ATypedPasswordNeverReachesThePrompt) {
    // The file opens only with the right password, so finding its text section below proves that
    // the password was used. Without that, its absence from the prompt would prove little.
    const std::string file = (kFixtures / "aes-256-r6.pdf").string();
    const std::string p = prompt("build_prompt", parser_request({{"password", {{"kind", "typed"}, {"password", "userr6"}}},
                                                                 {"includeSample", true},
                                                                 {"sampleFile", file},
                                                                 {"request", "read it"}}));
    EXPECT_NE(p.find("## Extracted text of `aes-256-r6.pdf` (exactly what the plugin sees)"), std::string::npos) << p;
    EXPECT_NE(p.find(kPasswordLine), std::string::npos);
    EXPECT_EQ(p.find("userr6"), std::string::npos);
}

TEST_F(PromptCommandsTest, SampleFailures) {
    // A folder that exists but holds no statement type, unlike a missing folder.
    f_.folder_.write("empty/notes.txt", "x");
    EXPECT_EQ(prompt("build_prompt", parser_request({{"statementsPath", (f_.folder_ / "empty").string()},
                                                     {"includeSample", true}})),
              "No PDF, CSV or Excel files found for the text sample");
    // The request keeps the default password kind `none`, so the protected file can't be opened
    // and the failure replaces the prompt.
    EXPECT_EQ(prompt("build_prompt", parser_request({{"includeSample", true},
                                                     {"sampleFile", (kFixtures / "aes-256-r6.pdf").string()}})),
              "the PDF is password-protected; choose a file password");
    // Without a chosen file the first statement file of the folder is the sample.
    std::filesystem::create_directories(f_.folder_ / "csv/2026-01");
    // b.csv is created before a.csv, so picking a.csv shows that the choice goes by name and not
    // by creation order. Both lie one folder down, so subfolders are searched too.
    std::filesystem::copy_file(kFixtures / "statement.csv", f_.folder_ / "csv/2026-01/b.csv");
    std::filesystem::copy_file(kFixtures / "statement.csv", f_.folder_ / "csv/2026-01/a.csv");
    const std::string first = prompt("build_prompt", parser_request({{"statementsPath", (f_.folder_ / "csv").string()},
                                                                     {"includeSample", true}}));
    EXPECT_NE(first.find("## Extracted text of `a.csv` (exactly what the plugin sees)\n\n```text\n"),
              std::string::npos)
        << first;
}

// The preview figures read as an object or as an array of their values in
// key order, their unmatched entries too.
TEST_F(PromptCommandsTest, PreviewResultsInEitherForm) {
    // The order that counts for the array form is the one written here. nlohmann::json sorts the
    // keys of an object, so that order can't be recovered from `as_object` itself.
    const json as_object = {{"file", "a.pdf"},        {"transactions", 3},
                            {"moneyIn", 10.5},        {"moneyOut", -2},
                            {"fieldsFound", {"account"}}, {"warnings", json::array()},
                            {"unmatched", {{{"page", 2}, {"reason", "no date"}, {"text", "x line"}}}},
                            {"skipped", 1},           {"matchesCurrent", true}};
    const json as_array =
        json::parse(R"(["a.pdf",3,10.5,-2,["account"],[],[[2,"no date","x line"]],1,true])");
    const std::string from_object = prompt("build_prompt", parser_request({{"previewResults", as_object}}));
    EXPECT_NE(from_object.find("## Latest preview results (the app ran the plugin on `a.pdf`)"), std::string::npos)
        << from_object;
    EXPECT_NE(from_object.find("- (page 2, no date) `x line`"), std::string::npos) << from_object;
    // Comparing whole prompts covers each figure at once, including those not searched for above.
    EXPECT_EQ(prompt("build_prompt", parser_request({{"previewResults", as_array}})), from_object);

    // An array must hold all nine values; a shorter one is refused, not padded with defaults.
    const std::string short_array = prompt("build_prompt", parser_request({{"previewResults", {"a.pdf", 3}}}));
    EXPECT_NE(short_array.find("invalid length 2, expected struct PreviewResults with 9 elements"), std::string::npos)
        << short_array;
    json lacking = as_object;
    // The rule reaches into nested entries: one unmatched row without its reason fails the whole
    // request.
    lacking["unmatched"][0].erase("reason");
    EXPECT_NE(prompt("build_prompt", parser_request({{"previewResults", lacking}})).find("missing field `reason`"),
              std::string::npos);
}

TEST_F(PromptCommandsTest, RequestsThatDoNotDecodeRunNothing) {
    // `newName` may be left out, as parser_request does, but a null in its place is refused.
    const std::vector<std::pair<json, std::string>> cases{
        {{{"password", {{"kind", "none"}}}, {"includeSample", false}}, "missing field `statementsPath`"},
        {{{"statementsPath", "/s"}, {"password", {{"kind", "none"}}}, {"includeSample", false}, {"newName", nullptr}},
         "invalid type: null"},
        {parser_request({{"fileName", "../x-parser.yaml"}}), "'../x-parser.yaml' isn't a valid plugin file name"},
    };
    for (const auto& [req, part] : cases) {
        // A request that gets as far as building a prompt writes this guide. Checked at the top of
        // the loop, its absence shows that the preceding requests stopped earlier.
        EXPECT_FALSE(std::filesystem::exists(plugins_ / "PLUGIN_FORMAT.md")) << part;
        const std::string answer = prompt("build_prompt", req);
        EXPECT_NE(answer.find(part), std::string::npos) << answer;
    }
}

TEST_F(PromptCommandsTest, RulePromptWithoutDatabase) {
    // The YAML is broken, yet the prompt must still offer this parser by its file name.
    put("acme-parser.yaml", "name: [\n");
    put("base-rule.yaml", "name: Base\nrules:\n  - {kind: ignore}\n");
    const std::string p = prompt("build_rule_prompt", {{"includeTransactions", true}, {"newName", ""}});
    EXPECT_TRUE(p.starts_with("Create a categorisation rule plugin"));
    EXPECT_NE(p.find("- Plugin file to create: `" + (plugins_ / "new-rule.yaml").string() + "`\n"), std::string::npos);
    EXPECT_NE(p.find("(for `appliesTo.parsers`; leave it out to cover all): `acme-parser.yaml`\n"), std::string::npos);
    EXPECT_EQ(p.find("## Current result"), std::string::npos);
    // Transactions are asked for, but with no database the section stays and reports 0 of 0.
    EXPECT_TRUE(p.ends_with("\n## Uncategorised rows (0 of 0; in/out/balance, amount, description)\n\nNone.\n"));
    EXPECT_NE(prompt("build_rule_prompt", json::object()).find("missing field `includeTransactions`"),
              std::string::npos);
}

// Adds a saved rule and two stored rows, of which the rule matches only GROCER.
class RulePromptStoredRows : public PromptCommandsTest {
protected:
    // Runs after the base constructor has set the paths, so the files land where the commands
    // look. A failed ASSERT here makes GoogleTest skip the test body.
    void SetUp() override {
        put("base-rule.yaml",
            "name: Base\nrules:\n  - {kind: expense, type: essential, category: Food, subcategory: Groceries, "
            "match: {description: GROCER}}\n");
        // Must be the same path as `database_path` in the settings, or the prompt would count no
        // rows.
        auto connection = open_database(f_.folder_ / "Statements/transactions.sqlite");
        ASSERT_TRUE(connection);
        StatementContent content;
        auto grocer = testing_support::row(1, 2024, 1, 5, -20);
        grocer.description = "GROCER";
        auto coffee = testing_support::row(2, 2024, 1, 6, -3);
        // The backticks are there to test how the prompt rewrites them in a description.
        coffee.description = "COFFEE `shop`";
        content.rows = {grocer, coffee};
        testing_support::save(*connection, "statement-a", f_.folder_ / "a.pdf", content);
    }
};

TEST_F(RulePromptStoredRows, CountsUseTheEditorTextAndRowsNeedConsent) {
    const std::string counts_only = prompt("build_rule_prompt", {{"includeTransactions", false}});
    EXPECT_NE(counts_only.find("1 of 2 stored transactions are categorised by the current rules.\n"
                               "- expense · essential · Food / Groceries: 1\n"),
              std::string::npos);
    EXPECT_EQ(counts_only.find("COFFEE"), std::string::npos);
    // The line feed aims the search at a row, which ends right after its description. The saved
    // rule has `GROCER}` instead.
    EXPECT_EQ(counts_only.find("GROCER\n"), std::string::npos);

    // The editor text stands in for the saved base-rule.yaml, so the roles swap: COFFEE is now
    // ignored and GROCER becomes the uncategorised row, 1 of 2.
    const json edited = {{"fileName", "base-rule.yaml"},
                         {"includeTransactions", true},
                         {"currentYaml", "name: Base\nrules:\n  - {kind: ignore, match: {description: COFFEE}}\n"}};
    const std::string with_rows = prompt("build_rule_prompt", edited);
    EXPECT_TRUE(with_rows.starts_with("Update"));
    EXPECT_NE(with_rows.find("- ignore: 1\n"), std::string::npos);
    EXPECT_NE(with_rows.find("## Uncategorised rows (1 of 2; in/out/balance, amount, description)\n\n"
                             "- out 20.00 | GROCER\n"),
              std::string::npos);
    // Rows that a rule matched are listed too, with the outcome after the arrow. The backticks
    // around `shop` have become single quotes.
    EXPECT_NE(with_rows.find("- out 3.00 | COFFEE 'shop' → ignore\n"), std::string::npos);
}

TEST_F(PromptCommandsTest, ResolvePasswordByChoice) {
    add_sender(true, true);
    // acct0 is the id that the add_sender call above handed out; a different account or sender id
    // would leave the saved password unfound.
    ASSERT_TRUE(f_.credentials_.set_secret(statement_password_user_name("acct0", "s"), "userr6"));
    const std::string protected_pdf = (kFixtures / "aes-256-r6.pdf").string();
    const std::string plain_pdf = (kFixtures / "statement.pdf").string();
    // A null `file` means that filePath is left out of the call, and a null `answer` means that no
    // password applies.
    struct Case {
        const char* what;
        json source;
        json file;
        json answer;
    };
    // A typed password comes back without the file being opened, so a missing path does no harm. A
    // sender's password needs no file either. Only `auto` depends on one: it answers with a saved
    // password that opens the file, and with null when the file is unprotected or not given.
    const std::vector<Case> cases{
        {"none", {{"kind", "none"}}, protected_pdf, nullptr},
        {"typed, file missing", {{"kind", "typed"}, {"password", "pw"}}, "/no/such.pdf", "pw"},
        {"typed empty", {{"kind", "typed"}, {"password", ""}}, nullptr, nullptr},
        {"sender with a saved password", {{"kind", "sender"}, {"accountId", "acct0"}, {"senderId", "s"}}, nullptr,
         "userr6"},
        {"sender without one", {{"kind", "sender"}, {"accountId", "acct0"}, {"senderId", "x"}}, nullptr, nullptr},
        {"auto opens the protected file", {{"kind", "auto"}}, protected_pdf, "userr6"},
        {"auto on an unprotected file", {{"kind", "auto"}}, plain_pdf, nullptr},
        {"auto without a file", {{"kind", "auto"}}, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        json args = {{"source", c.source}};
        if (!c.file.is_null()) args["filePath"] = c.file;
        const auto answer = f_.call("resolve_password", args);
        ASSERT_TRUE(answer.known);
        // Compared as JSON, so null and an empty string are different answers.
        EXPECT_EQ(answer.value(), c.answer) << c.what;
    }
}

// RC4 and AES-128 files take such a password in PDFDocEncoding; the answer
// is the password as saved, for the viewer.
TEST_F(PromptCommandsTest, ResolvePasswordFindsASavedPasswordOutsideAscii) {
    // The literal is split because a hex escape takes in as many hex digits as follow: without the
    // break, the `e` would join `\x9F`.
    const std::string umlauts = "Gr\xC3\xBC\xC3\x9F" "e-M\xC3\xA4rz";  // Grüße-März
    add_sender(true, true);
    ASSERT_TRUE(f_.credentials_.set_secret(statement_password_user_name("acct0", "s"), umlauts));
    // AES-256 files take the password as UTF-8, unlike the other two, so one saved password has to
    // work under both encodings.
    for (const char* file : {"rc4-40-umlaut.pdf", "aes-128-umlaut.pdf", "aes-256-r6-umlaut.pdf"}) {
        const auto answer = f_.call("resolve_password", {{"source", {{"kind", "auto"}}},
                                                         {"filePath", (kFixtures / file).string()}});
        ASSERT_TRUE(answer.known);
        EXPECT_EQ(answer.value(), umlauts) << file;
    }
    // The typed choice must open such a file as well when its text is extracted for the prompt.
    const json typed = {{"kind", "typed"}, {"password", umlauts}};
    const std::string sample = (kFixtures / "rc4-128-umlaut.pdf").string();
    const std::string p = prompt("build_prompt", parser_request({{"password", typed},
                                                                 {"includeSample", true},
                                                                 {"sampleFile", sample},
                                                                 {"request", "read it"}}));
    EXPECT_NE(p.find("## Extracted text of `rc4-128-umlaut.pdf`"), std::string::npos) << p;
}

// The word must stand at the very start of a line: ` pdf:` is indented and `name: pdf:` has it
// further along, so both are dropped. CR LF line ends are accepted, and no text in gives no text
// out.
TEST(DraftWithReadingRules, OnlyLinesThatBeginWithTheWord) {
    const std::vector<std::pair<std::string, bool>> cases{
        {"name: a\npdf:\n", true}, {"table: {}", true}, {"name: a\r\ntable:\r\n", true},
        {" pdf:\n", false},        {"name: pdf:\n", false}, {"", false},
    };
    for (const auto& [text, kept] : cases) EXPECT_EQ(draft_with_reading_rules(text).has_value(), kept) << text;
    EXPECT_FALSE(draft_with_reading_rules(std::nullopt));
}

}  // namespace
}  // namespace kz
