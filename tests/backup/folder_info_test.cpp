/*
 * Builds small data folders on disk and checks what describe_app_folder and
 * list_statement_month_files report about them. The tests fix which paths count as month folders
 * or year archives, how these merge into one row per year, and that symbolic links add nothing.
 * File sizes come from the length of the written text, so the expected byte sums can be worked out
 * from the strings.
 */
#include "backup/folder_info.h"

#include <gtest/gtest.h>

#include "backup/backup_fixture.h"

namespace kz {
namespace {

using testing::DataFolder;
namespace fs = std::filesystem;

TEST(AppFolderInfo, EmptyOrMissingStatementsFolder) {
    testing::TempFolder dir;
    DataFolder f(dir, "accounts: []\n");
    const auto info = describe_app_folder(dir / "Documents", *f.store);
    ASSERT_TRUE(info) << info.error().text();
    // The whole JSON text is compared, so key order matters, and with no months found oldestMonth
    // is null, not an empty string.
    EXPECT_EQ(write_app_folder_info_json(*info),
              fmt::format(R"({{"folder":"{}","oldStatements":"{}","statementsBytes":0,"statementsFiles":0,)"
                          R"("databaseBytes":0,"years":[],"oldestMonth":null}})",
                          f.data.string(), (dir / "Documents" / "KVR Statements").string()));
    EXPECT_EQ(describe_app_folder(std::nullopt, *f.store).error().text(), "unknown path");
}

TEST(AppFolderInfo, YearsFromMonthFoldersAndArchives) {
    testing::TempFolder dir;
    DataFolder f(dir, "accounts: []\n");
    f.write("Statements/Bank/2025-02/a.pdf", "12345");
    f.write("Statements/Bank/2023-11/b.pdf", "123");
    f.write("Statements/Card/2023-01/c.csv", "1");
    f.write("Statements/Card/2024-13/odd.csv", "22");  // the month number is not checked
    // Counts in the folder total but in no year, because it lies one level below its month folder.
    f.write("Statements/Card/2023-01/deeper/x.pdf", "deep");
    f.write("Statements/Card/loose.pdf", "loose");
    f.write("Statements/Card/2023_01/y.pdf", "no");
    f.write("Statements/Card/23-0101/y.pdf", "no");
    f.write("Statements/.hidden/2020-01/h.pdf", "hidden");
    f.write("Statements/Archive/2022-01/z.pdf", "archive folder");
    f.write("Statements/Archive/2021.zip", "zipzipzip");
    f.write("Statements/Archive/2023.zip", "zz");
    f.write("Statements/Archive/abcd.zip", "abc");
    f.write("Statements/Archive/2019.ZIP", "no");
    f.write("Statements/Archive/2018-old.zip", "no");
    f.write("Statements/Archive/2017.zip.tmp", "no");
    f.write("Statements/transactions.sqlite", std::string(100, 'd'));
    const auto info = describe_app_folder(dir / "Documents", *f.store);
    ASSERT_TRUE(info);
    // All 17 files written above count here, even the hidden one, the database and the misnamed
    // archives; the year rows are far stricter.
    EXPECT_EQ(info->statements_files, 17u);
    EXPECT_EQ(info->database_bytes, 100u);
    // Archives do not move this value: 2021.zip is older, yet the oldest month comes from the
    // month folders outside Archive.
    EXPECT_EQ(info->oldest_month, "2023-01");
    std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t, bool>> years;
    for (const auto& y : info->years) years.emplace_back(y.year, y.files, y.bytes, y.archived);
    // Rows run in descending text order, which puts "abcd" ahead of the digits. For 2023, b.pdf
    // (3) and c.csv (1) give 2 files and 4 bytes; 2023.zip sets the archived flag, but its 2 bytes
    // are left out.
    EXPECT_EQ(years, (std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t, bool>>{
                         {"abcd", 0, 3, true},
                         {"2025", 1, 5, false},
                         {"2024", 1, 2, false},
                         {"2023", 2, 4, true},  // loose files came after the archive
                         {"2021", 0, 9, true},
                     }));
}

TEST(AppFolderInfo, LinksCountNowhere) {
    testing::TempFolder dir;
    DataFolder f(dir, "accounts: []\n");
    f.write("Statements/Bank/2025-02/a.pdf", "12345");
    f.write("Elsewhere/2024-01/b.pdf", "123");
    f.write("Elsewhere/c.pdf", "1234567");
    const fs::path statements = f.data / "Statements";
    fs::create_symlink(f.data / "Elsewhere/c.pdf", statements / "Bank/2025-02/c.pdf");
    // Following this link would add a 2024 row and move the oldest month back from 2025-02.
    fs::create_directory_symlink(f.data / "Elsewhere/2024-01", statements / "Bank/2024-01");
    fs::create_directory_symlink(f.data / "Elsewhere", statements / "Linked");
    const auto info = describe_app_folder(dir / "Documents", *f.store);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->statements_files, 1u);
    EXPECT_EQ(info->statements_bytes, 5u);
    EXPECT_EQ(info->oldest_month, "2025-02");
    ASSERT_EQ(info->years.size(), 1u);
    EXPECT_EQ(info->years[0].files, 1u);
    EXPECT_EQ(info->years[0].bytes, 5u);
}

TEST(AppFolderInfo, MonthFilesListing) {
    testing::TempFolder dir;
    dir.write("S/Bank/2024-01/a.pdf", "a");
    dir.write("S/Bank/2024-01/sub/b.pdf", "b");
    dir.write("S/Bank/2024-1/c.pdf", "c");
    dir.write("S/Archive/2024-01/d.pdf", "d");
    const auto files = list_statement_month_files(dir / "S");
    // Only a.pdf qualifies: b.pdf is too deep, 2024-1 lacks a two-digit month, and Archive is
    // skipped.
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].path, dir / "S/Bank/2024-01/a.pdf");
    EXPECT_EQ(files[0].month, "2024-01");
    EXPECT_TRUE(list_statement_month_files(dir / "missing").empty());
}

}  // namespace
}  // namespace kz
