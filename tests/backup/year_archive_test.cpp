#include "backup/year_archive.h"

#include <gtest/gtest.h>

#include "backup/backup_fixture.h"
#include "file_size_limit.h"
#include "zip/zip_builder.h"
#include "zip/outside_tools.h"

namespace kz {
namespace {

namespace fs = std::filesystem;
using testing::DataFolder;

// "name size crc" of every entry, as python's zipfile reads it after its
// own check of every entry's data.
std::string archive_listing(const fs::path& zip) {
    const auto run = testing::run_python(R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
for i in sorted(z.infolist(), key=lambda i: i.filename):
    assert i.external_attr >> 16 == 0o100644 and i.compress_type == 8
    print(i.filename, i.file_size, i.CRC)
)", {zip.string()});
    EXPECT_EQ(run.status, 0) << run.output;
    return run.output;
}

// The same for the files of a year's month folders, read by python from the disk.
std::string files_listing(const fs::path& statements, const std::string& year) {
    const auto run = testing::run_python(R"(
import sys, os, glob, zlib
root, year = sys.argv[1], sys.argv[2]
for path in sorted(glob.glob(f"{root}/*/{year}-??/*")):
    if os.path.isfile(path):
        data = open(path, "rb").read()
        print(os.path.relpath(path, root), len(data), zlib.crc32(data))
)", {statements.string(), year});
    EXPECT_EQ(run.status, 0) << run.output;
    return run.output;
}

void synthetic_year(DataFolder& f) {
    f.write("Statements/MyBank/2023-04/a.pdf", std::string(3000, 'a'));
    f.write("Statements/MyBank/2023-04/b.pdf", "b");
    f.write("Statements/MyCard/2023-12/c.csv", "date,amount\n");
    f.write("Statements/MyCard/2023-12/keep/inner.pdf", "stays");
    f.write("Statements/MyCard/2024-01/d.csv", "next year");
}

TEST(YearArchive, PacksTheYearChecksItAndThenRemovesTheFiles) {
    testing::TempFolder dir;
    DataFolder f(dir, "accounts: []\n");
    synthetic_year(f);
    f.write("Statements/Archive/.2023.zip.tmp", "stale from an earlier run");
    const std::string before = files_listing(f.data / "Statements", "2023");
    ASSERT_EQ(std::count(before.begin(), before.end(), '\n'), 3);

    const auto count = archive_year_statements(*f.store, "2023", "2025");
    ASSERT_TRUE(count) << count.error().text();
    EXPECT_EQ(*count, 3u);
    EXPECT_EQ(archive_listing(f.data / "Statements/Archive/2023.zip"), before);
    EXPECT_FALSE(fs::exists(f.data / "Statements/MyBank/2023-04"));
    EXPECT_TRUE(fs::is_directory(f.data / "Statements/MyBank"));
    EXPECT_EQ(f.read("Statements/MyCard/2023-12/keep/inner.pdf"), "stays");
    EXPECT_EQ(f.read("Statements/MyCard/2024-01/d.csv"), "next year");
    EXPECT_FALSE(fs::exists(f.data / "Statements/Archive/.2023.zip.tmp"));

    const auto info = describe_app_folder(dir / "Documents", *f.store);
    ASSERT_TRUE(info);
    ASSERT_EQ(info->years.size(), 2u);
    EXPECT_EQ(info->years[1].year, "2023");
    EXPECT_EQ(info->years[1].files, 0u);
    EXPECT_TRUE(info->years[1].archived);
    EXPECT_EQ(info->years[1].bytes, fs::file_size(f.data / "Statements/Archive/2023.zip"));

    // New files of an archived year stay where they are.
    f.write("Statements/MyBank/2023-05/late.pdf", "late");
    const auto again = archive_year_statements(*f.store, "2023", "2025");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().text(), (f.data / "Statements/Archive/2023.zip").string() + " already exists.");
    EXPECT_EQ(f.read("Statements/MyBank/2023-05/late.pdf"), "late");
}

TEST(YearArchive, ALinkAtTheOldTemporaryNameIsLeftAlone) {
    testing::TempFolder dir;
    DataFolder f(dir, "accounts: []\n");
    synthetic_year(f);
    dir.write("elsewhere.txt", "not to be touched");
    fs::create_directories(f.data / "Statements/Archive");
    fs::create_symlink(dir / "elsewhere.txt", f.data / "Statements/Archive/.2023.zip.tmp");
    const std::string before = files_listing(f.data / "Statements", "2023");
    const auto count = archive_year_statements(*f.store, "2023", "2025");
    ASSERT_TRUE(count) << count.error().text();
    EXPECT_EQ(dir.read("elsewhere.txt"), "not to be touched");
    EXPECT_TRUE(fs::is_symlink(f.data / "Statements/Archive/.2023.zip.tmp"));
    EXPECT_FALSE(fs::is_symlink(f.data / "Statements/Archive/2023.zip"));
    EXPECT_EQ(archive_listing(f.data / "Statements/Archive/2023.zip"), before);
}

TEST(YearArchive, AFailedArchiveLeavesNoTemporaryAndEveryFile) {
    testing::TempFolder dir;
    DataFolder f(dir, "accounts: []\n");
    const std::string noise = testing::incompressible(1 << 20, 3);
    f.write("Statements/MyBank/2023-04/large.pdf", noise);
    f.write("Statements/MyBank/2023-05/small.pdf", "small");
    const std::string before = files_listing(f.data / "Statements", "2023");
    {
        const testing::FileSizeLimit full_disk(256 * 1024);
        ASSERT_FALSE(archive_year_statements(*f.store, "2023", "2025"));
    }
    EXPECT_TRUE(fs::is_empty(f.data / "Statements/Archive"));
    EXPECT_EQ(files_listing(f.data / "Statements", "2023"), before);
}

TEST(YearArchive, Refusals) {
    testing::TempFolder dir;
    DataFolder f(dir, "accounts: []\n");
    synthetic_year(f);
    struct Case {
        std::string year, message;
    } cases[] = {
        {"2025", "Only past years can be archived."}, {"2026", "Only past years can be archived."},
        {"23", "not a year"}, {"2O23", "not a year"}, {" 2023", "not a year"}, {"20233", "not a year"},
        {"2022", "No statement files for 2022."},
    };
    for (const auto& c : cases) {
        const auto count = archive_year_statements(*f.store, c.year, "2025");
        ASSERT_FALSE(count) << c.year;
        EXPECT_EQ(count.error().text(), c.message);
        EXPECT_EQ(count.error().kind(), ErrorKind::Invalid);
    }
    EXPECT_FALSE(fs::exists(f.data / "Statements/Archive/2023.zip"));
}

TEST(YearArchive, AFileThatCannotBeDeletedIsReported) {
    if (::geteuid() == 0) GTEST_SKIP() << "root deletes from read-only folders";
    testing::TempFolder dir;
    DataFolder f(dir, "accounts: []\n");
    f.write("Statements/MyBank/2023-04/a.pdf", "a");
    f.write("Statements/MyBank/2023-06/b.pdf", "b");
    fs::permissions(f.data / "Statements/MyBank/2023-06", fs::perms::owner_read | fs::perms::owner_exec);
    const auto count = archive_year_statements(*f.store, "2023", "2025");
    fs::permissions(f.data / "Statements/MyBank/2023-06", fs::perms::owner_all);
    ASSERT_FALSE(count);
    EXPECT_NE(count.error().text().find("1 of the files could not be deleted"), std::string::npos)
        << count.error().text();
    EXPECT_TRUE(fs::exists(f.data / "Statements/Archive/2023.zip"));
    EXPECT_EQ(f.read("Statements/MyBank/2023-06/b.pdf"), "b");
}

}  // namespace
}  // namespace kz
