/*
 * Loads rule plugins from temporary folders and checks which files are taken, in what order, and
 * what is said about the rest. Accepted plugins end up in loaded, one line per refused file in
 * problems, and folder_listed tells an absent folder from one that could not be read. An unsaved
 * plugin passed along takes part as if it were in the folder.
 */
#include "rules/load_rule_plugins.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "temp_folder.h"

namespace kz {
namespace {

using kz::testing::TempFolder;

const char* kGood = "name: G\nrules:\n  - {kind: ignore}\n";

// Keeps the order of loaded, so comparing the result also checks the application order.
std::vector<std::string> names_of(const RulePluginSet& set) {
    std::vector<std::string> names;
    for (const auto& p : set.loaded) names.push_back(p.file_name);
    return names;
}

TEST(LoadRulePlugins, MissingFolderGivesNothing) {
    TempFolder folder;
    const auto set = load_rule_plugins(folder / "absent");
    EXPECT_TRUE(set.loaded.empty());
    EXPECT_TRUE(set.problems.empty());
    EXPECT_TRUE(set.folder_listed);
}

// Lower priority numbers come first: -1, then 5, then the default 100. Equal priorities fall back
// to byte order of the names, where capitals precede small letters: B, S, b, t. The invalid
// x-parser-rule.yaml leaves no problem line, so it is not read as a rule plugin, and subfolders
// are not searched.
TEST(LoadRulePlugins, OnlyRuleFilesInApplicationOrder) {
    TempFolder folder;
    folder.write("tags-rule.yml", kGood);
    folder.write("Savings-RULE.YAML", kGood);
    folder.write("x-parser-rule.yaml", "not even YAML: [");
    folder.write("notes.txt", kGood);
    folder.write("rule.json", kGood);
    folder.write("b-rule.yaml", kGood);
    folder.write("B-rule.yaml", kGood);
    folder.write("five-rule.yaml", "name: F\npriority: 5\nrules:\n  - {kind: ignore}\n");
    folder.write("minus-rule.yaml", "name: M\npriority: -1\nrules:\n  - {kind: ignore}\n");
    folder.write(".deleted/old-rule.yaml", kGood);
    const auto set = load_rule_plugins(folder.path());
    EXPECT_EQ(names_of(set), (std::vector<std::string>{"minus-rule.yaml", "five-rule.yaml", "B-rule.yaml",
                                                       "Savings-RULE.YAML", "b-rule.yaml", "tags-rule.yml"}));
    EXPECT_TRUE(set.problems.empty());
}

TEST(LoadRulePlugins, ProblemLines) {
    TempFolder folder;
    // The empty name is one of the three problems; the asset's type and the ignore rule's month
    // make up the rest. The income rule may have a month.
    folder.write("bad-rule.yaml", "name: ''\nrules:\n  - {kind: asset, type: x, category: C}\n  - {kind: income, category: C, type: active, month: next}\n  - {kind: ignore, month: next}\n");
    folder.write("unread-rule.yaml", "name: x\nrules: [{kind: Expense}]\n");
    folder.write("empty-rule.yaml", "");
    folder.write("binary-rule.yaml", "name: \xff\n");
    // A folder with a matching name is reported, not silently passed over.
    std::filesystem::create_directory(folder / "folder-rule.yaml");
    const auto set = load_rule_plugins(folder.path());
    EXPECT_TRUE(set.loaded.empty());
    std::vector<std::string> problems = set.problems;
    // Sorted here so that the test does not depend on the order in which problems are reported.
    std::sort(problems.begin(), problems.end());
    EXPECT_EQ(problems, (std::vector<std::string>{
                            "bad-rule.yaml: 3 problem(s), skipped", "binary-rule.yaml: 1 problem(s), skipped",
                            "empty-rule.yaml: 1 problem(s), skipped", "folder-rule.yaml: 1 problem(s), skipped",
                            "unread-rule.yaml: 1 problem(s), skipped"}));
}

TEST(LoadRulePlugins, UnsavedPluginReplacesOrJoins) {
    TempFolder folder;
    folder.write("a-rule.yaml", "name: ''\n");
    folder.write("c-rule.yaml", kGood);
    // The unsaved text stands in for the stored a-rule.yaml, so the stored file's problems must
    // not appear.
    auto replaced = load_rule_plugins(folder.path(), UnsavedRulePlugin{"a-rule.yaml", kGood});
    EXPECT_EQ(names_of(replaced), (std::vector<std::string>{"a-rule.yaml", "c-rule.yaml"}));
    EXPECT_TRUE(replaced.problems.empty());

    // A name not in the folder joins the set and is sorted in with the others, even without "rule"
    // in it. The stored a-rule.yaml now counts again: an empty name and nothing to apply make 2
    // problems.
    auto added = load_rule_plugins(folder.path(), UnsavedRulePlugin{"draft.yaml", kGood});
    EXPECT_EQ(names_of(added), (std::vector<std::string>{"c-rule.yaml", "draft.yaml"}));
    ASSERT_EQ(added.problems.size(), 1u);
    EXPECT_EQ(added.problems[0], "a-rule.yaml: 2 problem(s), skipped");

    // The unsaved plugin is checked even when there is no folder at all.
    auto bad = load_rule_plugins(folder / "absent", UnsavedRulePlugin{"new-rule.yaml", "name: x\n"});
    EXPECT_EQ(bad.problems, std::vector<std::string>{"new-rule.yaml: 1 problem(s), skipped"});
}

// Treating an unreadable folder as empty would clear every stored
// classification, so the caller must be told.
TEST(LoadRulePlugins, FolderThatCannotBeListedIsReported) {
    TempFolder folder;
    folder.write("not-a-folder", "x");
    auto file = load_rule_plugins(folder / "not-a-folder");
    EXPECT_FALSE(file.folder_listed);
    ASSERT_EQ(file.problems.size(), 1u);
    EXPECT_NE(file.problems[0].find("could not be read"), std::string::npos) << file.problems[0];

    if (::geteuid() == 0) return;  // permissions do not stop root; the case above covers it
    folder.write("locked/a-rule.yaml", kGood);
    std::filesystem::permissions(folder / "locked", std::filesystem::perms::none);
    auto locked = load_rule_plugins(folder / "locked", UnsavedRulePlugin{"n-rule.yaml", kGood});
    // Access is given back before the checks, so the folder can be listed and removed again
    // whatever they find.
    std::filesystem::permissions(folder / "locked", std::filesystem::perms::owner_all);
    EXPECT_FALSE(locked.folder_listed);
    EXPECT_EQ(locked.problems.size(), 1u);
}

}  // namespace
}  // namespace kz
