/*
 * Checks the JSON that preview_parse answers when a plugin text is run on a file, and the writer
 * that turns a parse output into JSON. The helper sends the plugin text and the file path through
 * the app fixture and parses the body with an ordered JSON type, so that the order of keys can be
 * compared too. Problems with the plugin or the file come back as values inside a successful
 * answer, which is why the helper expects an ok answer for broken input as well.
 */
#include "reading/parse_preview.h"

#include <gtest/gtest.h>

#include "../commands/app_fixture.h"
#include "reading_test_support.h"

namespace kz {
namespace {

using kz::testing::reading_fixture;
using json = nlohmann::ordered_json;

// The balance pattern runs on the table's text, with tabs between cells. It fits the second line
// of a quoted cell that holds a line break, so one record is both refused as a row and read as a
// balance.
const std::string kCsvPlugin = R"(name: Example Bank CSV
fileTypes: [csv]
skip: ['^Caf']
table:
  columns: {date: Date, description: Description, amount: Amount}
balances:
  pattern: '^and left\t(?P<balance>[\d.]+)\t(?P<description>\w+)$'
)";

json preview(kz::testing::AppFixture& f, const std::string& content, const std::filesystem::path& file) {
    const auto a = f.call("preview_parse",
                          {{"content", content}, {"filePath", file.string()}, {"password", {{"kind", "none"}}}});
    EXPECT_TRUE(a.answer.ok()) << a.answer.body;
    return json::parse(a.answer.body);
}

TEST(PreviewParse, AnEditedPluginOnTheCsvFixture) {
    kz::testing::AppFixture f;
    const json saved = preview(f, kCsvPlugin, reading_fixture("statement.csv"));
    EXPECT_EQ(saved["fileType"], "csv");
    EXPECT_EQ(saved["readError"], nullptr);
    EXPECT_EQ(saved["pluginErrors"], json::array());
    ASSERT_EQ(saved["pages"].size(), 1u);
    EXPECT_TRUE(saved["pages"][0].get<std::string>().starts_with("Date\tDescription\tAmount\n"));
    // The header is among these four rows; of the three records below it one is stored, one
    // skipped and one refused.
    EXPECT_EQ(saved["rows"].size(), 4u);
    EXPECT_EQ(saved["output"]["skipped"], 1);
    EXPECT_EQ(saved["output"]["rows"].size(), 2u);
    EXPECT_EQ(saved["output"]["rows"][0].dump(),
              R"({"seq":1,"rowType":"transaction","date":"2024-01-03","description":"GROCER, HIGH ST",)"
              R"("debit":42.1,"credit":null,"amount":-42.1,"balance":null,"page":null})");
    EXPECT_EQ(saved["output"]["rows"][1]["rowType"], "balance");
    // A row wider than its header is listed as not read, with its line and both counts.
    EXPECT_EQ(saved["output"]["unmatched"].dump(),
              R"([{"page":null,"text":"2024-01-05 | Said \"hi\"\nand left | 2500.00 | extra",)"
              R"("reason":"line 3 has 4 values but the header has 3 columns"}])");

    // The edit drops the skip pattern: the café row comes back, unsaved.
    std::string edited = kCsvPlugin;
    // The cut is as long as the distance between the two keys, so skip must stand before table in
    // the plugin text.
    edited.erase(edited.find("skip:"), edited.find("table:") - edited.find("skip:"));
    const json after = preview(f, edited, reading_fixture("statement.csv"));
    EXPECT_EQ(after["output"]["skipped"], 0);
    ASSERT_EQ(after["output"]["rows"].size(), 3u);
    EXPECT_EQ(after["output"]["rows"][1]["description"], "Café");
    EXPECT_EQ(after["output"]["rows"][1]["amount"], -85);
    const std::vector<std::string> keys{"fileType", "pages", "rows", "readError", "pluginErrors", "output"};
    std::vector<std::string> seen;
    for (const auto& [k, v] : after.items()) seen.push_back(k);
    EXPECT_EQ(seen, keys);
    std::vector<std::string> output_keys;
    for (const auto& [k, v] : after["output"].items()) output_keys.push_back(k);
    EXPECT_EQ(output_keys, (std::vector<std::string>{"fields", "rows", "unmatched", "warnings", "skipped"}));
}

TEST(PreviewParse, ProblemsAndReadFailures) {
    kz::testing::AppFixture f;
    // A file that can be read still gives its rows when the plugin has errors; only the output is
    // null.
    const json broken = preview(f, "name: x\nfileTypes: [csv]\n", reading_fixture("statement.csv"));
    EXPECT_FALSE(broken["pluginErrors"].empty());
    EXPECT_EQ(broken["output"], nullptr);
    EXPECT_EQ(broken["rows"].size(), 4u);

    const auto notes = f.folder_ / "notes.txt";
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before the preview reads it.
    std::ofstream(notes) << "hello";
    const json text = preview(f, "name: [", notes);
    EXPECT_EQ(text["fileType"], nullptr);
    EXPECT_EQ(text["readError"], "not a PDF, CSV or Excel file");
    EXPECT_EQ(text["pages"], json::array());
    EXPECT_EQ(text["pluginErrors"].size(), 1u);
    EXPECT_EQ(text["output"], nullptr);

    const json missing = preview(f, kCsvPlugin, f.folder_ / "none.csv");
    // The type is given though the file can't be opened, so here it does not depend on the
    // content.
    EXPECT_EQ(missing["readError"], "No such file or directory");
    EXPECT_EQ(missing["fileType"], "csv");
}

TEST(PreviewParse, TableRowsAreCappedButTheOutputIsNot) {
    kz::testing::AppFixture f;
    const auto file = f.folder_ / "long.csv";
    {
        // The inner block closes the stream and so writes out its buffer before the file is read.
        std::ofstream out(file);
        out << "Date,Description,Amount\n";
        for (int i = 0; i < 800; ++i) out << "2024-01-02,Row " << i << ",-1\n";
    }
    const json result = preview(f, kCsvPlugin, file);
    // This holds only while the cap is below the 801 rows of the file, header included.
    EXPECT_EQ(result["rows"].size(), kPreviewTableRowCap);
    EXPECT_EQ(result["output"]["rows"].size(), 800u);
}

TEST(ParseOutputJson, NotFiniteNumbersAreNull) {
    ParseOutput output;
    output.fields = {{"account", "12"}};
    ParsedRow row;
    row.seq = 1;
    row.date = std::chrono::year_month_day{std::chrono::year{2024}, std::chrono::month{3}, std::chrono::day{9}};
    // JSON has no infinity, so the writer must give null here.
    row.amount = std::numeric_limits<double>::infinity();
    row.page = 2;
    output.rows.push_back(row);
    output.unmatched.push_back({std::nullopt, "line", "why"});
    EXPECT_EQ(write_parse_output_json(output).dump(),
              R"({"fields":[["account","12"]],"rows":[{"seq":1,"rowType":"transaction","date":"2024-03-09",)"
              R"("description":"","debit":null,"credit":null,"amount":null,"balance":null,"page":2}],)"
              R"("unmatched":[{"page":null,"text":"line","reason":"why"}],"warnings":[],"skipped":0})");
}

}  // namespace
}  // namespace kz
