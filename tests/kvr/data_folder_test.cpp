/*
 * Checks how a data set is found in a folder, read into tables and written back. A file named
 * networth with a suffix marks a data set, and that suffix picks the other tables belonging to it.
 * Reading gives header, rows and a fingerprint for each table, or one error for the whole set.
 * Writing goes through a temporary file beside the target, so a failed write leaves what was
 * there.
 */
#include "kvr/data_folder.h"

#include <gtest/gtest.h>

#include "kvr/table_writer.h"
#include "records/json_record.h"
#include "temp_folder.h"

namespace kz {
namespace {

using testing::TempFolder;
namespace fs = std::filesystem;

// The fingerprint expected of a file with no bytes at all.
constexpr const char* kEmptySha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

TEST(KvrDataFolder, SuffixOfAFileName) {
    // The suffix keeps its underscore and may be nothing more than that, but a name without one
    // has no suffix. Upper and lower case count as different, in the table's name and in the
    // extension.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"networth_20250131.csv", "_20250131"}, {"networth_.csv", "_"},   {"networth.csv", std::nullopt},
        {"Networth_x.csv", std::nullopt},       {"networth_x.CSV", std::nullopt},
        {"income_x.csv", std::nullopt},         {"networth_a_b.csv", "_a_b"},
    };
    for (const auto& [name, suffix] : cases) EXPECT_EQ(data_set_suffix_of(name), suffix) << name;
}

TEST(KvrDataFolder, ReadsTheFirstDataSetWithTheTablesItHas) {
    TempFolder folder;
    folder.write("networth_b.csv", "id\n");
    folder.write("networth_a.csv", "id,type\n1,asset\n");
    folder.write("income_a.csv", "id\n");
    folder.write("expense_b.csv", "id\n");
    folder.write("networth.csv", "id\n");
    folder.write("Networth_c.csv", "id\n");
    fs::create_directories(folder / "networth_0.csv");  // a folder is no data set
    // The suffixes come back sorted, whatever order the files were made in, and the first one
    // decides which set is read below.
    EXPECT_EQ(list_data_set_suffixes(folder.path()), (std::vector<std::string>{"_a", "_b"}));

    const auto set = read_kvr_tables(folder.path());
    ASSERT_TRUE(set.has_value()) << set.error().text();
    EXPECT_EQ(set->suffix, "_a");
    std::vector<std::string> tables;
    for (const auto& [name, file] : set->files) tables.push_back(name);
    // expense_b.csv is left out because its suffix belongs to the other set; tables that _a lacks
    // are simply absent.
    EXPECT_EQ(tables, (std::vector<std::string>{"income", "networth"}));
    EXPECT_EQ(set->files.at("networth").rows, (CsvRows{{"1", "asset"}}));
}

TEST(KvrDataFolder, AFolderWithoutADataSetHasNoFiles) {
    TempFolder folder;
    // A folder that doesn't exist and one that is empty give the same answer, a success with no
    // suffix.
    for (const fs::path& f : {folder / "missing", folder.path()}) {
        const auto set = read_kvr_tables(f);
        ASSERT_TRUE(set.has_value());
        EXPECT_EQ(set->folder, f.string());
        EXPECT_FALSE(set->suffix.has_value());
        EXPECT_TRUE(set->files.empty());
    }
}

TEST(KvrDataFolder, TableFilesKeepHeaderRowsAndTheFingerprintOfTheirBytes) {
    TempFolder folder;
    // Three records here have a blank first field: a space, nothing, and an empty pair of quotes.
    // They are dropped, while those too short or too long for the header are kept as they are.
    const std::string networth = "\xEF\xBB\xBFid,type\n1,asset\n ,dropped\n,dropped\n\"\"\n2\n3,a,b,c\n";
    folder.write("networth_x.csv", networth);
    folder.write("income_x.csv", "");
    folder.write("goals_x.csv", "id,name\n");
    const auto set = read_kvr_tables(folder.path()).value();

    const auto& n = set.files.at("networth");
    EXPECT_EQ(n.header, (CsvRow{"id", "type"}));  // the mark is not part of the first field
    EXPECT_EQ(n.rows, (CsvRows{{"1", "asset"}, {"2"}, {"3", "a", "b", "c"}}));
    EXPECT_EQ(n.hash, fingerprint_of(networth));  // the mark is part of the fingerprint
    EXPECT_EQ(hash_file(folder / "networth_x.csv").value(), n.hash);

    const auto& income = set.files.at("income");
    // An empty file still counts as a table of the set, with no header and no rows.
    EXPECT_TRUE(income.header.empty());
    EXPECT_TRUE(income.rows.empty());
    EXPECT_EQ(income.hash, kEmptySha256);

    EXPECT_EQ(set.files.at("goals").header, (CsvRow{"id", "name"}));
    EXPECT_TRUE(set.files.at("goals").rows.empty());
    // A missing file is a success without a hash, so callers can tell it from a file that could
    // not be read.
    EXPECT_EQ(hash_file(folder / "ef_x.csv").value(), std::nullopt);
}

TEST(KvrDataFolder, AFileThatIsNotUtf8FailsTheWholeRead) {
    TempFolder folder;
    folder.write("networth_x.csv", "id\n");
    // 0xC3 opens a two-byte sequence that the parenthesis can't complete. The error says record 1
    // because the header is record 0.
    folder.write("expense_x.csv", "id\n1,\xC3(\n");
    const auto set = read_kvr_tables(folder.path());
    ASSERT_FALSE(set.has_value());
    EXPECT_TRUE(set.error().text().starts_with((folder / "expense_x.csv").string() + ": CSV parse error: record 1"))
        << set.error().text();
    // Reading the table alone gives the very same error, so the set's reader passes it on
    // unchanged.
    EXPECT_EQ(read_csv_table(folder / "expense_x.csv").error(), set.error());
}

TEST(KvrDataFolder, DataSetJsonForm) {
    DataSet set{"/k", "_x", {{"networth", TableFile{{"id"}, {{"1"}}, "ab"}}}};
    // Values that are not set, here the notice and below the suffix too, are written as null and
    // keep their keys.
    EXPECT_EQ(json::to_json_text(set),
              R"({"folder":"/k","suffix":"_x","files":{"networth":{"header":["id"],"rows":[["1"]],"hash":"ab"}},"notice":null})");
    EXPECT_EQ(json::to_json_text(DataSet{"/k", std::nullopt, {}}),
              R"({"folder":"/k","suffix":null,"files":{},"notice":null})");
}

TEST(KvrTableWriter, ReplacesTheTargetThroughATemporaryFileBesideIt) {
    TempFolder folder;
    folder.write("goals_x.csv", "old\n");
    const auto target = folder / "goals_x.csv";
    EXPECT_EQ(temporary_table_stem(target), folder / ".goals_x.csv.tmp");
    ASSERT_TRUE(replace_table_file(target, {}, {{"1", "a,b"}}).has_value());
    // The empty header is still written, as a pair of quotes, so the first data row doesn't move
    // into the header's place.
    EXPECT_EQ(folder.read("goals_x.csv"), "\"\"\n1,\"a,b\"\n");
    // One entry is left in the folder, the target, so the temporary file was renamed and not
    // copied.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

TEST(KvrTableWriter, FailuresNameTheFileAndLeaveTheTarget) {
    TempFolder folder;
    const auto missing = folder / "gone" / "networth_x.csv";
    const auto opened = replace_table_file(missing, {"id"}, {});
    ASSERT_FALSE(opened.has_value());
    // The message names the temporary file, since that is the one that could not be opened.
    EXPECT_EQ(opened.error().text(), (folder / "gone" / ".networth_x.csv.tmp").string() + ": No such file or directory");

    // A folder in the target's place cannot be renamed over.
    fs::create_directories(folder / "networth_x.csv" / "inside");
    const auto renamed = replace_table_file(folder / "networth_x.csv", {"id"}, {});
    ASSERT_FALSE(renamed.has_value());
    // This time the temporary file was written and the rename failed, so the error names the
    // target.
    EXPECT_TRUE(renamed.error().text().starts_with((folder / "networth_x.csv").string() + ": "));
    EXPECT_TRUE(fs::exists(folder / "networth_x.csv" / "inside"));
    // The single entry is the folder in the target's place. It also shows that the first attempt
    // did not create the missing folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1)
        << "no temporary file is left beside the folder";
}

}  // namespace
}  // namespace kz
