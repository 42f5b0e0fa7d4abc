/*
 * Runs the run_plugin command on a folder of statement files and checks its JSON answer, then asks
 * stored_statements what reached the store. The set-up provides a parser plugin, a rule plugin and
 * the files; a test then changes the arguments or refills the folder. A run that goes through
 * answers an object with an entry per file, a refused one a plain string. Runs within one test
 * share the store, which the repeated run relies on.
 */
#include "store/parser_run.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "bank_parser.h"
#include "commands/app_fixture.h"

namespace kz {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class ParserRunCommand : public ::testing::Test {
protected:
    void SetUp() override {
        plugins_ = f_.folder_ / "Kavero Zederarevo/Plugins";
        fs::create_directories(plugins_);
        f_.folder_.write("Kavero Zederarevo/Plugins/bank-parser.yaml", testing::kBankParser);
        f_.folder_.write("Kavero Zederarevo/Plugins/salary-rule.yaml",
                         "name: Salary\nrules:\n  - match: {description: 'SALARY'}\n    kind: income\n    type: active\n"
                         "    category: Salary\n");
        statements_ = f_.folder_ / "statements";
        fs::create_directories(statements_ / "sub");
        fs::copy_file(fs::path(KZ_FIXTURES) / "reading/statement.pdf", statements_ / "march.pdf");
        // Lies in a subfolder, so the two files expected of a plain run also show that subfolders
        // are searched.
        fs::copy_file(fs::path(KZ_FIXTURES) / "reading/three-pages.pdf", statements_ / "sub/april.pdf");
        fs::copy_file(fs::path(KZ_FIXTURES) / "reading/statement.csv", statements_ / "march.csv");
    }
    json run(json extra = json::object()) {
        json args = {{"fileName", "bank-parser.yaml"}, {"statementsPath", statements_.string()},
                     {"password", {{"kind", "none"}}}};
        // Replaces whole top-level keys: passing only fileName keeps the statements path and
        // password above.
        args.update(extra);
        const auto a = f_.call("run_plugin", args);
        EXPECT_TRUE(a.known);
        return a.value();
    }
    testing::AppFixture f_;
    fs::path plugins_, statements_;
};

TEST_F(ParserRunCommand, StoresEveryFileOfThePluginsKinds) {
    const json first = run();
    // A refusal would be a string, and indexing that by key throws, so the test stops here and
    // prints the answer instead.
    ASSERT_TRUE(first.is_object()) << first.dump();
    ASSERT_EQ(first["files"].size(), 2u) << "the CSV file is not of the plugin's kinds: " << first.dump();
    EXPECT_TRUE(first["backup"].is_null()) << "a database this run creates gets no backup";
    for (const auto& file : first["files"]) {
        EXPECT_TRUE(file["error"].is_null()) << file.dump();
        EXPECT_GT(file["transactions"].get<int>(), 0) << file.dump();
    }
    // The run was never given this name: the rule file is picked up from the plugins folder.
    EXPECT_EQ(first["ruleFiles"], json::array({"salary-rule.yaml"}));
    EXPECT_EQ(f_.call("stored_statements").value().size(), 2u);

    const json second = run();
    EXPECT_TRUE(second["backup"].is_string()) << second.dump();
    EXPECT_EQ(f_.call("stored_statements").value().size(), 2u) << "re-reading keeps one statement per file";
}

// Files are read on several threads but reported and stored in their listed
// order: each result belongs to its own file.
TEST_F(ParserRunCommand, ManyFilesKeepTheirOwnResults) {
    // Clears the set-up's files so that the listing holds just the 24 made here.
    fs::remove_all(statements_);
    fs::create_directories(statements_);
    std::vector<bool> broken;
    for (int i = 0; i < 24; ++i) {
        // Two digits make name order equal number order; unpadded, "10" would sort before "2".
        const fs::path file = statements_ / fmt::format("{:02}.pdf", i);
        // Breaks 1, 4, 7 and so on up to 22: 8 files of 24, spread among the good ones so that a
        // shifted result shows.
        broken.push_back(i % 3 == 1);
        if (broken.back()) {
            f_.folder_.write(fmt::format("statements/{:02}.pdf", i), "%PDF-1.4 broken " + std::to_string(i));
        } else {
            // Odd numbers copy one fixture and even numbers the other. Both occur among the 16
            // good files, hence the two statements stored at the end.
            fs::copy_file(fs::path(KZ_FIXTURES) / (i % 2 ? "reading/statement.pdf" : "reading/three-pages.pdf"), file);
        }
    }
    const json answer = run();
    // A broken file still has its entry, carrying an error, and does not stop the run.
    ASSERT_EQ(answer["files"].size(), broken.size()) << answer.dump();
    for (std::size_t i = 0; i < broken.size(); ++i) {
        const json& file = answer["files"][i];
        EXPECT_EQ(file["relative"], fmt::format("{:02}.pdf", i));
        EXPECT_EQ(file["error"].is_string(), broken[i]) << file.dump();
        if (!broken[i]) {
            EXPECT_GT(file["transactions"].get<int>(), 0) << file.dump();
        }
    }
    EXPECT_EQ(f_.call("stored_statements").value().size(), 2u) << "copies of one file are one statement";
}

TEST_F(ParserRunCommand, Refusals) {
    struct Case {
        json args;
        const char* message;
    } const cases[] = {
        {{{"fileName", "../bank-parser.yaml"}},
         "'../bank-parser.yaml' isn't a valid plugin file name: it must end in .yaml and contain 'parser' or 'rule'"},
        {{{"fileName", "salary-rule.yaml"}}, nullptr},  // a rule file compiles as a parser: its problems
        {{{"fileName", "missing-parser.yaml"}}, nullptr},
    };
    for (const auto& c : cases) {
        const json answer = run(c.args);
        ASSERT_TRUE(answer.is_string()) << answer.dump();
        // With no message given, the case checks only that the answer is a string.
        if (c.message) {
            EXPECT_EQ(answer, c.message);
        }
    }
    EXPECT_TRUE(run({{"fileName", "missing-parser.yaml"}}).get<std::string>().starts_with("I/O error: "));
    fs::remove_all(statements_);
    fs::create_directories(statements_);
    f_.folder_.write("statements/only.csv", "a,b\n");
    // The one file left is a CSV, which this plugin does not take: finding nothing to read is a
    // refusal, not an empty list.
    EXPECT_EQ(run(), "No files of this plugin's types (fileTypes) were found");
}

}  // namespace
}  // namespace kz
