// Large sheets are read and parsed within a small multiple of their file's
// size: each file is read in a child process whose address space is capped
// at what it used before plus that multiple, so any step that holds the
// sheet several times over (a document tree of the whole part, all the
// candidates at once) runs out of memory there.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <iterator>
#include <string>
#include <tuple>

#include "memory_cap.h"
#include "reading_test_support.h"
#include "reading/parser_engine.h"
#include "reading/statement_document.h"
#include "temp_folder.h"
#include "zip/zip_writer.h"

namespace kz {
namespace {

constexpr const char* kPlugin =
    "name: Memory table\nfileTypes: [csv, excel]\ndateFormats: ['%Y-%m-%d']\n"
    "table:\n  columns: {date: Date, description: Description, amount: Amount}\n";

std::string row_date(int i) { return fmt::format("2024-{:02}-{:02}", 1 + i % 12, 1 + i % 28); }
std::string row_description(int i) { return fmt::format("UPI/{}/MERCHANT{:03}", 100000 + i * 7 % 900000, i % 400); }
std::string row_amount(int i) { return fmt::format("{}.{:02}", i % 2000 - 1000, i % 100); }

std::string large_csv(int rows) {
    std::string csv = "Date,Description,Amount,Balance\n";
    for (int i = 0; i < rows; ++i) {
        csv += fmt::format("{},{}/PAYMENT,{},{}.{:02}\n", row_date(i), row_description(i), row_amount(i), i, i % 100);
    }
    return csv;
}

// As spreadsheet programs write them: every text a shared string.
std::string large_xlsx(const testing::TempFolder& folder, int rows) {
    const std::string ns = "http://schemas.openxmlformats.org";
    std::string sheet = "<?xml version=\"1.0\"?><worksheet xmlns=\"" + ns +
                        "/spreadsheetml/2006/main\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c>"
                        "<c r=\"B1\" t=\"s\"><v>1</v></c><c r=\"C1\" t=\"s\"><v>2</v></c></row>";
    std::string strings = "<sst xmlns=\"" + ns + "/spreadsheetml/2006/main\"><si><t>Date</t></si>"
                          "<si><t>Description</t></si><si><t>Amount</t></si>";
    for (int i = 0; i < rows; ++i) {
        const int r = i + 2;
        sheet += fmt::format("<row r=\"{0}\"><c r=\"A{0}\" t=\"s\"><v>{1}</v></c><c r=\"B{0}\" t=\"s\"><v>{2}</v></c>"
                             "<c r=\"C{0}\"><v>{3}</v></c></row>",
                             r, 3 + 2 * i, 4 + 2 * i, row_amount(i));
        strings += "<si><t>" + row_date(i) + "</t></si><si><t>" + row_description(i) + "</t></si>";
    }
    sheet += "</sheetData></worksheet>";
    strings += "</sst>";
    const auto path = folder / "large.xlsx";
    auto zip = ZipWriter::create(path);
    const ZipEntryOptions options;
    const auto parts = testing::xlsx_parts("Statement", sheet, strings);
    EXPECT_TRUE(zip);
    for (const auto& [name, data] : parts) EXPECT_TRUE(zip->add(name, data, options));
    EXPECT_TRUE(zip->finish());
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The exit status of reading and parsing `bytes` in a child allowed
// `budget` more bytes of address space: 0 when every row was parsed.
int read_within(const std::string& name, const std::string& bytes, std::size_t budget, std::size_t expected_rows) {
    auto plugin = compile_parser_plugin(kPlugin);
    if (!plugin) return 10;
    return testing::exit_code_within(budget, [&] {
        const auto document = read_statement_file(name, bytes, std::nullopt, std::nullopt);
        if (!document) return 2;
        return run_parser_plugin(*plugin, *document).rows.size() == expected_rows ? 0 : 3;
    });
}

TEST(SheetMemory, LargeCsvAndWorkbookReadWithinAFewTimesTheirSize) {
    const testing::TempFolder folder;
    constexpr int kRows = 150'000;
    // The multiples hold the document's one text with its cell offsets, the
    // parsed rows and, for the workbook, its shared strings and cells while
    // it is read; a string per cell, a part inflated whole, a text copied
    // into every cell that shows it or a sheet's cells held as placed values
    // (32 bytes each) exceed them.
    const std::tuple<std::string, std::string, std::size_t> files[] = {{"large.csv", large_csv(kRows), 4},
                                                                       {"large.xlsx", large_xlsx(folder, kRows), 7}};
    for (const auto& [name, bytes, multiple] : files) {
        EXPECT_EQ(read_within(name, bytes, multiple * bytes.size(), kRows), 0)
            << name << " of " << bytes.size() << " bytes (2: not read, 3: rows lost, 100 or more: out of memory)";
    }
}

}  // namespace
}  // namespace kz
