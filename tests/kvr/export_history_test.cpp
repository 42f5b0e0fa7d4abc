/*
 * Checks how one export's result becomes a history entry, and how export-history.yaml is appended
 * to and read back. A test that touches the disk gets its own TempFolder, fills it through
 * append_export_history or with text planted by hand, and looks at it through read_export_history.
 * Reading answers a file it cannot accept with an empty list, while appending first moves a file
 * that does not parse to another name, so the two sides are tested apart.
 */
#include "kvr/export_history.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "records/json_record.h"
#include "temp_folder.h"

namespace kz {
namespace {

using testing::TempFolder;
namespace fs = std::filesystem;

ExportChange change(const std::string& month, const std::string& label) { return {month, "", "", "", 0, label}; }

// The expected total is the sum over all parts: networth gives 2 + 1 + 1 = 4, income 3, goals 1
// and accounts 1 + 2 = 3, together 11. The 5 unchanged rows do not count.
KvrExportResult worked_example() {
    KvrExportResult r;
    r.folder = "/k";
    r.backup = "/k/.kavero-automation-backups/20250131_184502";
    TableExportResult networth;
    networth.added = 2;
    networth.updated = 1;
    networth.unchanged = 5;
    networth.removed = 1;
    // The months come unsorted and repeated, so the entry must sort them and name each once.
    // 2024-12 stands only on an unchanged row and must stay out of the entry.
    networth.changes = {change("2025-02", "new"), change("2025-01", "new"), change("2025-02", "updated"),
                        change("2024-12", "unchanged"), change("2025-02", "removed")};
    TableExportResult income;
    income.added = 3;
    income.changes = {change("2025-02", "new"), change("2025-02", "new"), change("2025-02", "new")};
    r.files = {networth, income, TableExportResult{}};
    r.goals.added = {"Car"};
    r.accounts.added.resize(1);
    r.accounts.updated.resize(2);
    return r;
}

TEST(KvrExportHistory, AnEntryCountsChangedMonthsAndChanges) {
    const auto record = export_record_of(worked_example(), "2025-01-31 18:45");
    EXPECT_EQ(record.months, (std::vector<std::string>{"2025-01", "2025-02"}));
    EXPECT_EQ(record.changes, 11u);
    EXPECT_EQ(record.backup, "/k/.kavero-automation-backups/20250131_184502");
    EXPECT_EQ(json::to_json_text(record),
              R"({"when":"2025-01-31 18:45","folder":"/k","months":["2025-01","2025-02"],"changes":11,)"
              R"("backup":"/k/.kavero-automation-backups/20250131_184502"})");
}

TEST(KvrExportHistory, AppendsNewestFirstAndKeepsFifty) {
    TempFolder folder;
    KvrExportResult nothing;
    nothing.folder = "/k";
    // An export that changed nothing is still recorded, with no months and an explicit null for
    // the backup.
    ASSERT_TRUE(append_export_history(folder.path(), nothing, "2025-01-01 00:00").has_value());
    auto history = read_export_history(folder.path());
    ASSERT_EQ(history.size(), 1u);
    EXPECT_TRUE(history[0].months.empty());
    EXPECT_EQ(history[0].changes, 0u);
    EXPECT_FALSE(history[0].backup.has_value());
    EXPECT_NE(folder.read("export-history.yaml").find("backup: null"), std::string::npos);

    // Sixty entries written by hand all read; the next append keeps fifty.
    std::string text;
    // Doubled braces are fmt's escape for a single one. These entries carry no backup key, which
    // reading accepts as no backup.
    for (int i = 0; i < 60; ++i) text += fmt::format("- {{when: '2024-01-01 00:{:02}', folder: /k, months: [], changes: {}}}\n", i, i);
    folder.write("export-history.yaml", text);
    EXPECT_EQ(read_export_history(folder.path()).size(), 60u);
    ASSERT_TRUE(append_export_history(folder.path(), worked_example(), "2025-02-01 09:05").has_value());
    history = read_export_history(folder.path());
    ASSERT_EQ(history.size(), 50u);
    EXPECT_EQ(history[0].when, "2025-02-01 09:05");
    // The new entry takes index 0, so the entry written as number i moves to i + 1: number 0 to 1
    // and number 48 to 49. Numbers 49 to 59 are dropped.
    EXPECT_EQ(history[1].changes, 0u);
    EXPECT_EQ(history[49].changes, 48u);
}

TEST(KvrExportHistory, FilesThatAreNoHistoryReadEmpty) {
    const std::vector<std::pair<const char*, std::string>> cases{
        {"empty", ""},
        {"null", "null\n"},
        {"a mapping", "when: x\n"},
        {"no changes", "- {when: a, folder: b, months: []}\n"},
        {"when twice", "- {when: a, when: b, folder: b, months: [], changes: 1}\n"},
        {"a null element", "- null\n"},
        {"not UTF-8", "- {when: \"\xFF\", folder: b, months: [], changes: 1}\n"},
    };
    for (const auto& [what, text] : cases) {
        TempFolder folder;
        folder.write("export-history.yaml", text);
        EXPECT_TRUE(read_export_history(folder.path()).empty()) << what;
    }
    // Unlike a missing or repeated key, an unknown key does not make the entry unreadable.
    TempFolder folder;
    folder.write("export-history.yaml", "- {when: a, folder: b, months: [], changes: 1, extra: 2}\n");
    EXPECT_EQ(read_export_history(folder.path()).size(), 1u);
}

TEST(KvrExportHistory, ADamagedHistoryIsKeptAsideBeforeANewListStarts) {
    TempFolder folder;
    // The brace is never closed, so this is not valid YAML.
    const std::string damaged = "- {when: a, folder: b\n";
    folder.write("export-history.yaml", damaged);
    ASSERT_TRUE(append_export_history(folder.path(), worked_example(), "2025-02-01 09:05").has_value());
    EXPECT_EQ(folder.read("export-history.yaml.bad"), damaged);
    EXPECT_EQ(read_export_history(folder.path()).size(), 1u);
    folder.write("export-history.yaml", "also damaged: [\n");
    ASSERT_TRUE(append_export_history(folder.path(), worked_example(), "2025-02-01 09:06").has_value());
    // The name ending in .bad is taken by now, so the second damaged file gets a numbered name;
    // reusing the first would lose the earlier text.
    EXPECT_EQ(folder.read("export-history.yaml.bad"), damaged);
    EXPECT_EQ(folder.read("export-history.yaml.2.bad"), "also damaged: [\n");
}

TEST(KvrExportHistory, AFolderThatCannotBeWrittenFailsTheAppend) {
    TempFolder folder;
    // Appending does not create a missing folder; it reports an Io error.
    const auto appended = append_export_history(folder / "missing", worked_example(), "2025-02-01 09:05");
    ASSERT_FALSE(appended.has_value());
    EXPECT_EQ(appended.error().kind(), ErrorKind::Io);
}

}  // namespace
}  // namespace kz
