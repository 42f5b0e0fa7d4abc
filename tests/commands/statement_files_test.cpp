/*
 * Checks how a folder or a single chosen file becomes a sorted list of statement files, and how
 * paths with a leading tilde are read. Each test builds its own temporary tree and compares
 * relative paths, full paths, types and sizes. Unsuitable files give an empty list, while a path
 * that doesn't exist gives an error.
 */
#include "commands/statement_files.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "temp_folder.h"

namespace kz {
namespace {

using kz::testing::TempFolder;

// Keeps the order of the entries, so comparisons also check the sorting.
std::vector<std::string> relatives(const std::vector<StatementFileEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.relative);
    return out;
}

TEST(ListStatementFiles, KeepsStatementTypesAndSkipsHiddenNames) {
    TempFolder folder;
    for (const char* name : {"a.PDF", "b.csv", "c.xlsx", "d.XLS", "e.xlsm", "f.txt", ".g.pdf", "B.pdf", "10.pdf",
                             "9.pdf", ".hidden/x.pdf", "sub/y.csv"}) {
        folder.write(name, "12345");
    }
    // The padding and line feed around the path must be trimmed.
    auto entries = list_statement_files_under("  " + folder.path().string() + " \n");
    ASSERT_TRUE(entries.has_value()) << entries.error().text();
    // The order is by character code: `10` comes before `9`, and upper case before lower case.
    EXPECT_EQ(relatives(*entries),
              (std::vector<std::string>{"10.pdf", "9.pdf", "B.pdf", "a.PDF", "b.csv", "c.xlsx", "d.XLS", "sub/y.csv"}));
    const auto& d = (*entries)[6];
    EXPECT_EQ(d.fileType, FileType::Excel);
    EXPECT_EQ(d.size, 5u);
    EXPECT_EQ(d.path, (folder / "d.XLS").string());
    EXPECT_EQ((*entries)[7].path, (folder / "sub/y.csv").string());
}

TEST(ListStatementFiles, DepthAndCap) {
    TempFolder folder;
    // in.pdf lies six folders down and is kept; out.pdf lies seven down and is not.
    folder.write("a/b/c/d/e/f/in.pdf", "");
    folder.write("a/b/c/d/e/f/g/out.pdf", "");
    EXPECT_EQ(relatives(*list_statement_files_under(folder.path().string())),
              std::vector<std::string>{"a/b/c/d/e/f/in.pdf"});

    TempFolder many;
    // Spreads 500 files over each of five folders, so the cap has to hold across folders and not
    // within one.
    for (int i = 0; i < 2500; ++i) many.write("d" + std::to_string(i % 5) + "/" + std::to_string(i) + ".csv", "");
    const auto entries = *list_statement_files_under(many.path().string());
    EXPECT_EQ(entries.size(), kStatementFileCap);
    EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end(),
                               [](const auto& a, const auto& b) { return a.relative < b.relative; }));
}

TEST(ListStatementFiles, OneChosenFile) {
    TempFolder folder;
    folder.write("March.pdf", "abc");
    folder.write("notes.txt", "abc");
    folder.write(".x.pdf", "abc");
    const auto one = *list_statement_files_under((folder / "March.pdf").string());
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0], (StatementFileEntry{(folder / "March.pdf").string(), "March.pdf", FileType::Pdf, 3}));
    // A chosen file of the wrong type or with a hidden name yields an empty list, not an error.
    EXPECT_TRUE(list_statement_files_under((folder / "notes.txt").string())->empty());
    EXPECT_TRUE(list_statement_files_under((folder / ".x.pdf").string())->empty());

    const std::string missing = (folder / "none").string();
    const auto refused = list_statement_files_under(" " + missing + " ");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text(), missing + " doesn't exist");
}

// The folder hints write paths under the home folder with "~".
TEST(ListStatementFiles, LeadingTildeIsTheHomeFolder) {
    TempFolder home;
    home.write("Statements/ICICI Bank/March.pdf", "abc");
    const char* old = std::getenv("HOME");
    // Copied at once, because setenv may invalidate the pointer that getenv returned.
    const std::string saved = old ? old : "";
    ::setenv("HOME", home.path().c_str(), 1);
    // The results are collected before the first ASSERT, which could leave the test early with
    // HOME still changed.
    const auto under = list_statement_files_under(" ~/Statements ");
    const auto whole = list_statement_files_under("~");
    // Only a bare `~` or `~/` stands for the home folder, so this path is taken literally and
    // reported as missing.
    const auto other = list_statement_files_under("~someone/Statements");
    const std::string inside = expand_home("/data/~/x");
    if (old) ::setenv("HOME", saved.c_str(), 1);
    else ::unsetenv("HOME");

    ASSERT_TRUE(under.has_value()) << under.error().text();
    EXPECT_EQ(relatives(*under), std::vector<std::string>{"ICICI Bank/March.pdf"});
    EXPECT_EQ((*under)[0].path, (home / "Statements/ICICI Bank/March.pdf").string());
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(relatives(*whole), std::vector<std::string>{"Statements/ICICI Bank/March.pdf"});
    ASSERT_FALSE(other.has_value());
    EXPECT_EQ(other.error().text(), "~someone/Statements doesn't exist");
    EXPECT_EQ(inside, "/data/~/x");
}

}  // namespace
}  // namespace kz
