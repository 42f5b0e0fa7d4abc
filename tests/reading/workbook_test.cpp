#include "reading/workbook.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <chrono>
#include <fstream>
#include <tuple>

#include "reading/statement_document.h"
#include "reading_test_support.h"
#include "temp_folder.h"
#include "xls_writer.h"
#include "zip/zip_builder.h"

namespace kz {
namespace {

using testing::command_output;
using testing::fixture_bytes;
using testing::reading_fixture;
using Rows = std::vector<std::vector<std::string>>;

// The same sheet as the Python readers see it, in the statement texts.
Rows python_rows_at(const std::filesystem::path& file, const std::string& sheet = "") {
    const std::string script = std::string(KZ_SOURCE_DIR) + "/tests/reading/workbook_cells.py";
    std::string command = "/usr/bin/python3 '" + script + "' '" + file.string() + "'";
    if (!sheet.empty()) command += " '" + sheet + "'";
    return nlohmann::json::parse(command_output(command)).get<Rows>();
}

Rows python_rows(const std::string& name, const std::string& sheet = "") {
    return python_rows_at(reading_fixture(name), sheet);
}

ReadOutcome read_excel(const std::string& name, std::optional<std::string> sheet = std::nullopt) {
    return read_statement_file("book.xlsx", fixture_bytes(name), std::nullopt, sheet);
}

TEST(Workbook, SheetsReadAsThePythonReadersReadThem) {
    const std::pair<const char*, const char*> cases[] = {
        {"statement.xlsx", ""}, {"statement.xlsx", "Summary"}, {"xlsx-named.xls", ""},
        {"statement.xls", ""}, {"statement.xls", "Summary"}, {"formulas.xls", ""}, {"records.xls", ""},
    };
    for (const auto& [file, sheet] : cases) {
        const auto document = read_excel(file, *sheet ? std::optional<std::string>(sheet) : std::nullopt);
        ASSERT_TRUE(document) << file << " " << sheet << ": " << document.error();
        EXPECT_EQ(document->fileType, FileType::Excel);
        EXPECT_EQ(document->rows(), python_rows(file, sheet)) << file << " " << sheet;
        EXPECT_EQ(document->pages, std::vector<std::string>{table_text(document->rows())});
    }
}

TEST(Workbook, CellKindsGiveTheirTexts) {
    for (const char* file : {"statement.xlsx", "statement.xls", "statement.ods", "statement.xlsb"}) {
        const auto document = read_excel(file);
        ASSERT_TRUE(document) << file << ": " << document.error();
        const TableView rows = document->rows();
        ASSERT_GE(rows.size(), 4u) << file;
        EXPECT_EQ(rows[1][0], "2024-01-01") << file;
        EXPECT_EQ(rows[1][1], "Caf\xC3\xA9 payment") << file;
        EXPECT_EQ(rows[1][2], "1") << file;
        EXPECT_EQ(rows[1][3], "true") << file;
        EXPECT_EQ(rows[2][2], "2.5") << file;
        EXPECT_EQ(rows[2][3], "false") << file;
        EXPECT_EQ(rows[3][2], "-42") << file;
    }
    const auto xlsx = read_excel("statement.xlsx");
    EXPECT_EQ(xlsx->rows()[1][4], "");  // a division-by-zero error
    EXPECT_EQ(xlsx->rows()[3][0], "2024-01-03");
    EXPECT_EQ(xlsx->rows()[4][2], "0.1");
    const auto xlsb = read_excel("statement.xlsb");
    EXPECT_EQ(xlsb->rows()[1][4], "");            // an error value
    EXPECT_EQ(xlsb->rows()[2][0], "2024-01-02");  // a date-formatted number with a time of day
    const auto ods = read_excel("statement.ods");
    EXPECT_EQ(ods->rows()[2][0], "2024-01-02T10:00:00");  // ISO text as stored
    EXPECT_EQ(ods->rows()[0].size(), 4u);                 // repeated empty cells stay out of the range
}

// Formula cells hold their last result, which the file keeps: the office
// suite's file (formulas.xls) and one of inline rich text and every kind of
// result, built record by record (records.xls). Both made by make_fixtures.py.
TEST(Workbook, LegacyWorkbooksGiveFormulaResultsAndRichText) {
    const auto office = read_excel("formulas.xls");
    ASSERT_TRUE(office) << office.error();
    const Rows rows = office->rows().copy_rows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1], (std::vector<std::string>{"2024-01-03", "Caf\xC3\xA9 shop", "-42.1", "1157.9", "true"}));
    EXPECT_EQ(rows[2], (std::vector<std::string>{"2024-01-05", "", "2500", "3657.9", "false"}));
    EXPECT_EQ(rows[3][0], "2024-01-31");  // =DATE(2024;1;31), shown as a date
    std::string repeated;
    for (int i = 0; i < 2000; ++i) repeated += "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC";
    EXPECT_EQ(rows[3][1], repeated);  // a text result longer than one record
    EXPECT_EQ(rows[3][2], "");        // =1/0
    EXPECT_EQ(rows[3][4], "OK");

    const auto records = read_excel("records.xls");
    ASSERT_TRUE(records) << records.error();
    const Rows cells = records->rows().copy_rows();
    ASSERT_EQ(cells.size(), 5u);
    EXPECT_EQ(cells[0], (std::vector<std::string>{"Caf\xC3\xA9 \xC3\xBC" "ber \xE2\x82\xAC", "Label text", "1234.5"}));
    EXPECT_EQ(cells[1], (std::vector<std::string>{"1157.9", "2024-01-31", "-42"}));
    EXPECT_EQ(cells[2][0], "Caf\xC3\xA9 shop");  // after the formula's shared definition
    EXPECT_EQ(cells[2][1].size(), 900 * 8 + 3);    // begun in one byte a character, continued in two
    EXPECT_TRUE(cells[2][1].ends_with("Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC"));
    EXPECT_EQ(cells[3], (std::vector<std::string>{"true", "false", ""}));
    EXPECT_EQ(cells[4], (std::vector<std::string>{"", "true", ""}));
}

TEST(Workbook, SheetChoiceAndFailures) {
    EXPECT_EQ(read_excel("statement.xlsx", "Missing").error(),
              "could not read sheet 'Missing': the workbook has no sheet of that name");
    EXPECT_EQ(read_excel("statement.xlsx", "").error(),
              "could not read sheet '': the workbook has no sheet of that name");
    EXPECT_EQ(read_statement_file("a.xls", "not a workbook", std::nullopt, std::nullopt).error(),
              "could not read Excel file: Cannot detect file format");
    EXPECT_EQ(read_excel("statement.xlsx", "Summary")->rows(), (Rows{{"Closing balance", "1234.5"}}));
}

// A statement sheet as web exporters write it: dates as numbers in a date
// style, texts (one of them empty) as `text` writes them, amounts as packed
// numbers, alone and in a row of them (MULRK).
template <typename Text>
std::string exported_cells(int rows, Text&& text) {
    using namespace testing;
    const std::vector<std::u16string> header = {u"Datum", u"Verwendungszweck", u"Betrag", u"Saldo"};
    std::string cells;
    for (std::uint16_t c = 0; c < header.size(); ++c) cells += text(0, c, header[c]);
    for (std::uint16_t r = 1; r <= rows; ++r) {
        cells += biff_number(r, 0, 45293 + r, 16);
        std::u16string purpose = r == 2 ? u"" : u"Zahlung Caf\u00e9 ";
        if (r != 2) for (const char digit : std::to_string(r)) purpose += static_cast<char16_t>(digit);
        cells += text(r, 1, purpose);
        const std::uint32_t amount = biff_rk(-4210 * r, true), balance = biff_rk(115790 - r, true);
        if (r % 2) {
            cells += biff_record(0x00BD, u16le(r) + u16le(2) + u16le(15) + u32le(amount) + u16le(15) + u32le(balance) + u16le(3));
        } else {
            cells += biff_record(0x027E, biff_cell(r, 2) + u32le(amount)) + biff_number(r, 3, (115790 - r) / 100.0);
        }
    }
    return cells;
}

// The statement sheet "Umsätze" in BIFF8, its texts in LABEL records or in
// the shared-string table.
std::string exported_xls(int rows, bool shared) {
    using namespace testing;
    std::vector<std::u16string> strings;
    const std::string cells = exported_cells(rows, [&](std::uint16_t row, std::uint16_t column, const std::u16string& value) {
        if (!shared || value.empty()) return biff_label(row, column, value);
        strings.push_back(value);
        return biff_record(0x00FD, biff_cell(row, column) + u32le(static_cast<std::uint32_t>(strings.size() - 1)));
    });
    return compound_file(biff8_workbook(u"Ums\u00e4tze", cells, shared ? &strings : nullptr));
}

// A code page and its bytes of the two letters outside ASCII the statement
// sheet uses, é and ä.
struct CodePage {
    std::uint16_t number;
    char e_acute;
    char a_umlaut;
};

// The statement sheet "Umsätze" as Excel 5.0 and 95 wrote it, in the stream
// "Book", its texts in `code_page`.
std::string exported_xls95(int rows, const CodePage& code_page) {
    using namespace testing;
    const auto bytes = [&](const std::u16string& value) {
        std::string out;
        for (const char16_t c : value) out += c == u'\u00e9' ? code_page.e_acute : c == u'\u00e4' ? code_page.a_umlaut : static_cast<char>(c);
        return out;
    };
    const std::string cells = exported_cells(rows, [&](std::uint16_t row, std::uint16_t column, const std::u16string& value) {
        return biff5_label(row, column, bytes(value));
    });
    return compound_file(biff5_workbook(bytes(u"Ums\u00e4tze"), cells, code_page.number), u"Book");
}

// The library refuses the BIFF8 ones, in the mini stream as in sectors of
// their own, and the Excel 5.0 and 95 ones of the Macintosh code pages; the
// record scan reads them, texts in the workbook's code page, as the Python
// reader does. The other Excel 95 ones the library reads, as the Python
// reader does too.
TEST(Workbook, ExportedLegacyWorkbooksReadAsThePythonReaderReadsThem) {
    const testing::TempFolder folder;
    const CodePage mac_roman{10000, '\x8E', '\x8A'};
    const std::tuple<const char*, int, std::string> cases[] = {
        {"mini-labels", 3, exported_xls(3, false)},
        {"mini-shared", 3, exported_xls(3, true)},
        {"sectors-labels", 150, exported_xls(150, false)},
        {"sectors-shared", 150, exported_xls(150, true)},
        {"95-mini-mac-roman", 3, exported_xls95(3, mac_roman)},
        {"95-sectors-mac-roman", 150, exported_xls95(150, mac_roman)},
        {"95-mini-windows-latin", 3, exported_xls95(3, {1252, '\xE9', '\xE4'})},
        {"95-sectors-dos-latin", 150, exported_xls95(150, {850, '\x82', '\x84'})},
    };
    for (const auto& [name, rows, book] : cases) {
        ASSERT_EQ(book.size() < 4096, rows < 10) << name;  // the small ones lie in the mini stream
        const auto path = folder / (std::string(name) + ".xls");
        std::ofstream(path, std::ios::binary) << book;
        const auto document = read_statement_file("Umsaetze.xls", book, std::nullopt, std::nullopt);
        ASSERT_TRUE(document) << name << ": " << document.error();
        EXPECT_EQ(document->rows(), python_rows_at(path)) << name;
        const Rows table = document->rows().copy_rows();
        ASSERT_EQ(table.size(), static_cast<std::size_t>(rows + 1)) << name;
        EXPECT_EQ(table[0], (std::vector<std::string>{"Datum", "Verwendungszweck", "Betrag", "Saldo"})) << name;
        EXPECT_EQ(table[1], (std::vector<std::string>{"2024-01-03", "Zahlung Caf\xC3\xA9 1", "-42.1", "1157.89"})) << name;
        EXPECT_EQ(table[2], (std::vector<std::string>{"2024-01-04", "", "-84.2", "1157.88"})) << name;
        const auto workbook = open_workbook(book);
        ASSERT_TRUE(workbook);
        EXPECT_EQ(workbook->sheet_names(), std::vector<std::string>{"Ums\xC3\xA4tze"}) << name;
    }
}

// A formula's text result and rich text in an Excel 95 workbook that the
// library reads (Windows Latin-1) and in one that the record scan reads
// (Macintosh), each with its own byte for the ü of Gebühr.
TEST(Workbook, Excel95FormulaTextsAndRichText) {
    using namespace testing;
    for (const auto& [code_page, u_umlaut] : {std::pair<std::uint16_t, char>{1252, '\xFC'}, {32768, '\x9F'}}) {
        const std::string fee = u16le(6) + "Geb" + u_umlaut + "hr";
        const std::string cells =
            biff_record(0x0006, biff_cell(0, 0) + std::string("\0\0\0\0\0\0\xFF\xFF", 8) + std::string(8, '\0')) +
            biff_record(0x0207, fee) + biff_record(0x00D6, biff_cell(0, 1) + fee + std::string("\x01\x00\x00", 3)) +
            biff_number(0, 2, 12.5);
        const std::string book = compound_file(biff5_workbook("Sheet1", cells, code_page), u"Book");
        const auto document = read_statement_file("fees.xls", book, std::nullopt, std::nullopt);
        ASSERT_TRUE(document) << code_page << ": " << document.error();
        EXPECT_EQ(document->rows().copy_rows(), (Rows{{"Geb\xC3\xBChr", "Geb\xC3\xBChr", "12.5"}})) << code_page;
    }
}

// An Excel 95 workbook of a few kilobytes whose sheet declares 65,535 rows
// of 255 columns: the library would take some 250 MB for them as it opens
// the file, then refuse the sheet as too large; the record scan reads it.
TEST(Workbook, AnExcel95SheetDeclaredHugeIsReadByTheRecordScan) {
    using namespace testing;
    const std::string cells = biff_record(0x0200, u16le(0) + u16le(65535) + u16le(0) + u16le(255) + u16le(0)) +
                              biff5_label(0, 0, "Datum") + biff_number(1, 0, 45294, 16);
    const std::string book = compound_file(biff5_workbook("S", cells, 1252), u"Book");
    const auto document = read_statement_file("big.xls", book, std::nullopt, std::nullopt);
    ASSERT_TRUE(document) << document.error();
    EXPECT_EQ(document->rows().copy_rows(), (Rows{{"Datum"}, {"2024-01-03"}}));
}

const std::string kMain = " xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";

// A workbook of one sheet "S" with these worksheet and shared-strings parts.
std::string xlsx_book(const std::string& sheet, const std::string& strings) {
    std::vector<testing::BuiltEntry> entries;
    for (auto& [name, data] : testing::xlsx_parts("S", sheet, strings)) entries.push_back({name, data});
    return testing::build_zip(entries);
}

// The rows of every few cells a streamed sheet reader can get wrong:
// references expanded, inline strings and rich-text runs joined (phonetic
// guides left out), empty and self-closing cells, rows and cells without
// their r attributes, a text padded by `pad` so that each repeat falls
// differently on the pieces the part is inflated in.
std::string tricky_rows(std::uint32_t first_row, std::size_t pad) {
    const std::string r2 = std::to_string(first_row + 2), r3 = std::to_string(first_row + 3);
    return fmt::format(
        "<row r=\"{0}\"><c r=\"A{0}\" t=\"s\"><v>0</v></c><c r=\"B{0}\" t=\"inlineStr\"><is><t>Inline &lt;b&gt; "
        "{1}</t></is></c><c r=\"C{0}\"/><c r=\"D{0}\" s=\"0\"></c></row>"
        "<row><c t=\"s\"><v>1</v></c><c><v>12.50</v></c><c t=\"b\"><v>1</v></c><c t=\"s\"><v>3</v></c></row>"
        "<row r=\"{2}\" spans=\"1:4\"><c r=\"B{2}\" t=\"inlineStr\"><is><r><t>Run</t></r><r><rPr><b/></rPr>"
        "<t xml:space=\"preserve\"> two &#x20AC;&#8364;</t></r><rPh sb=\"0\" eb=\"1\"><t>guide</t></rPh></is></c>"
        "<c r=\"C{2}\" t=\"s\"><v>2</v></c><c r=\"D{2}\" t=\"str\"><v>A &amp; B\r\nC</v></c></row>"
        "<row r=\"{3}\"><c r=\"A{3}\" t=\"e\"><v>#DIV/0!</v></c><c r=\"B{3}\"><v><![CDATA[-3]]></v></c>"
        "<c r=\"C{3}\"><v>0.1</v></c><c r=\"D{3}\" t=\"b\"><v>0</v></c></row>",
        first_row, std::string(pad, 'x'), r2, r3);
}

const std::string kTrickyStrings =
    "<sst" + kMain + "><si><t>Date</t></si><si><t>Caf&#xE9; &amp; bar</t></si><si><r><t>Rich </t></r><r><rPr><b/></rPr>"
    "<t>text</t></r><rPh sb=\"0\" eb=\"1\"><t>phon</t></rPh></si><si><t xml:space=\"preserve\">  spaced  </t></si></sst>";

// Sheets read as they inflate give the cells openpyxl reads from the same
// file; their cells, placed and sorted as before, give the same table.
TEST(Workbook, StreamedSheetsReadAsOpenpyxlReadsThem) {
    const testing::TempFolder folder;
    const std::pair<const char*, std::uint32_t> books[] = {{"small", 1}, {"pieces", 4000}};
    for (const auto& [name, repeats] : books) {
        std::string sheet = "<?xml version=\"1.0\"?><worksheet" + kMain + "><sheetData>";
        for (std::uint32_t i = 0; i < repeats; ++i) sheet += tricky_rows(1 + 4 * i, i % 61);
        const std::string book = xlsx_book(sheet + "</sheetData></worksheet>", kTrickyStrings);
        const auto path = folder / (std::string(name) + ".xlsx");
        std::ofstream(path, std::ios::binary) << book;
        const auto document = read_statement_file("book.xlsx", book, std::nullopt, std::nullopt);
        ASSERT_TRUE(document) << name << ": " << document.error();
        EXPECT_EQ(document->rows(), python_rows_at(path)) << name;

        const auto workbook = open_workbook(book);
        ASSERT_TRUE(workbook) << name;
        const auto cells = workbook->read_sheet("S");
        ASSERT_TRUE(cells) << name;
        std::vector<PlacedCell> placed;
        PlacedCell cell;
        for (auto reader = cells->cells.reader(); reader.next(cell);) placed.push_back(cell);
        const auto table = grid_rows(placed);
        ASSERT_TRUE(table) << name;
        EXPECT_EQ(document->pages.front(), table->text) << name;
    }
    const auto small = read_statement_file("book.xlsx", xlsx_book("<worksheet" + kMain + "><sheetData>" + tricky_rows(1, 0) +
                                                                       "</sheetData></worksheet>",
                                                                   kTrickyStrings),
                                           std::nullopt, std::nullopt);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->rows(), (Rows{{"Date", "Inline <b> ", "", ""},
                                   {"Caf\xC3\xA9 & bar", "12.5", "true", "  spaced  "},
                                   {"", "Run two \xE2\x82\xAC\xE2\x82\xAC", "Rich text", "A & B\nC"},
                                   {"", "-3", "0.1", "false"}}));
}

// A shared string past the last, a missing part or bad XML, also when the
// fault lies several inflated pieces into the sheet, fail as before.
TEST(Workbook, StreamedSheetFaults) {
    std::string rows;
    for (std::uint32_t i = 0; i < 2000; ++i) rows += tricky_rows(1 + 4 * i, i % 61);
    const std::string open = "<worksheet" + kMain + "><sheetData>";
    // Cut inside a text several hundred kilobytes in.
    const std::size_t cut = rows.find("<t>Run", 300'000) + 4;
    const std::pair<std::string, std::string> cases[] = {
        {open + "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>4</v></c><c r=\"B1\" t=\"s\"><v>3</v></c></row></sheetData></worksheet>",
         ""},
        {open + "<row r=\"1\"><c r=\"A1\"><v>1</v></row></sheetData></worksheet>",
         "could not read sheet 'S': xl/worksheets/sheet1.xml is not well-formed XML: start-end tags mismatch at byte 117"},
        {open + rows.substr(0, cut),
         fmt::format("could not read sheet 'S': xl/worksheets/sheet1.xml is not well-formed XML: the element 't' is not "
                     "closed at byte {}",
                     open.size() + cut)},
        {open + rows + "<row r=\"9\"><c r=\"1A\"><v>1</v></c></row></sheetData></worksheet>",
         "could not read sheet 'S': bad cell reference '1A'"},
    };
    for (const auto& [sheet, fault] : cases) {
        const auto document = read_statement_file("book.xlsx", xlsx_book(sheet, kTrickyStrings), std::nullopt, std::nullopt);
        if (fault.empty()) {
            ASSERT_TRUE(document) << document.error();
            EXPECT_EQ(document->rows(), (Rows{{"  spaced  "}})) << "an index past the last string is no value";
        } else {
            ASSERT_FALSE(document) << sheet.substr(0, 80);
            EXPECT_EQ(document.error(), fault) << sheet.substr(0, 80);
        }
    }
}

// A binary record: its type and length in 7-bit groups, then its data.
std::string xlsb_record(std::uint32_t type, const std::string& data) {
    std::string out;
    const auto varint = [&](std::uint32_t value) {
        do {
            out += static_cast<char>((value & 0x7F) | (value > 0x7F ? 0x80 : 0));
            value >>= 7;
        } while (value > 0);
    };
    varint(type);
    varint(static_cast<std::uint32_t>(data.size()));
    return out + data;
}

std::string u32(std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

std::string wide(std::string_view ascii) {
    std::string out = u32(static_cast<std::uint32_t>(ascii.size()));
    for (const char c : ascii) out += std::string{c, '\0'};
    return out;
}

// A binary workbook of one sheet "S" with this sheet part and these shared strings.
std::string xlsb_book(const std::string& sheet, const std::vector<std::string>& strings, bool wrong_crc = false) {
    const std::string rels = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    std::string items;
    for (const std::string& text : strings) items += xlsb_record(19, std::string(1, '\0') + wide(text));
    return testing::build_zip(
        {{"xl/workbook.bin", xlsb_record(156, u32(0) + u32(1) + wide("rId1") + wide("S"))},
         {"xl/_rels/workbook.bin.rels",
          "<Relationships><Relationship Id=\"rId1\" Type=\"" + rels +
              "/worksheet\" Target=\"worksheets/sheet1.bin\"/><Relationship Id=\"rId2\" Type=\"" + rels +
              "/sharedStrings\" Target=\"sharedStrings.bin\"/></Relationships>"},
         {"xl/sharedStrings.bin", items},
         {"xl/worksheets/sheet1.bin", sheet, 8, wrong_crc}});
}

TEST(Workbook, LargeBinarySheetsReadInPieces) {
    std::string sheet;
    for (std::uint32_t r = 0; r < 30000; ++r) {
        sheet += xlsb_record(0, u32(r));
        if (r == 0) {
            sheet += xlsb_record(7, u32(0) + u32(0) + u32(0));
        } else {
            const double value = r + 0.5;
            sheet += xlsb_record(5, u32(0) + u32(0) + std::string(reinterpret_cast<const char*>(&value), 8));
        }
    }
    for (const bool wrong_crc : {false, true}) {
        const std::string book = xlsb_book(sheet, {"Amount"}, wrong_crc);
        const auto document = read_statement_file("book.xlsx", book, std::nullopt, std::nullopt);
        if (wrong_crc) {
            EXPECT_EQ(document.error(), "could not read sheet 'S': entry 'xl/worksheets/sheet1.bin' fails its checksum");
            continue;
        }
        ASSERT_TRUE(document) << document.error();
        const TableView rows = document->rows();
        ASSERT_EQ(rows.size(), 30000u);
        EXPECT_EQ(rows[0][0], "Amount");
        EXPECT_EQ(rows[1][0], "1.5");
        EXPECT_EQ(rows[29999][0], "29999.5");
    }
}

std::string f64(double value) { return std::string(reinterpret_cast<const char*>(&value), 8); }

// Writers put a row's first cell in a full record and the cells after it in
// short ones, which name no column: each is the column after the last.
TEST(Workbook, BinaryRowsKeepEveryCellRecord) {
    const std::string style = u32(0);
    const std::string sheet =
        xlsb_record(0, u32(0)) + xlsb_record(7, u32(0) + style + u32(0)) + xlsb_record(18, style + u32(1)) +
        xlsb_record(17, style + wide("Note")) + xlsb_record(12, style) + xlsb_record(15, style + "\x01") +
        xlsb_record(14, style + "\x07") +
        xlsb_record(0, u32(1)) + xlsb_record(5, u32(1) + style + f64(45292)) + xlsb_record(13, style + u32((250 << 2) | 3)) +
        xlsb_record(16, style + f64(-42.25)) + xlsb_record(62, u32(5) + style + std::string(1, '\0') + wide("Rich")) +
        xlsb_record(12, style) + xlsb_record(16, style + f64(7));
    const auto document = read_statement_file("book.xlsx", xlsb_book(sheet, {"Date", "Amount"}), std::nullopt, std::nullopt);
    ASSERT_TRUE(document) << document.error();
    EXPECT_EQ(document->rows(), (Rows{{"Date", "Amount", "Note", "", "true", "", "", ""},
                                      {"", "45292", "2.5", "-42.25", "", "Rich", "", "7"}}));

    const std::string headless = xlsb_record(0, u32(0)) + xlsb_record(16, style + f64(1));
    EXPECT_EQ(read_statement_file("book.xlsx", xlsb_book(headless, {}), std::nullopt, std::nullopt).error(),
              "could not read sheet 'S': a cell record without a column begins a row");
}

TEST(Workbook, HostileWorkbooksFailCleanlyAndQuickly) {
    const auto start = std::chrono::steady_clock::now();
    const auto far = read_excel("far-cells.xlsx");
    ASSERT_FALSE(far);
    EXPECT_EQ(far.error(),
              "could not read sheet 'Sheet': the sheet's used range of 1048576 rows and 16384 columns is "
              "larger than 2000000 cells");
    const auto bomb = read_excel("zip-bomb.xlsx");
    ASSERT_FALSE(bomb);
    EXPECT_EQ(bomb.error(),
              "could not read sheet 'Transactions': entry 'xl/worksheets/sheet1.xml' is larger than "
              "268435456 bytes");
    // Shared strings past the caps fail the sheet as a worksheet part would,
    // rather than leaving every text cell empty.
    for (const char* format : {"xlsx", "xlsb"}) {
        const auto dense = read_excel(std::string("dense-strings.") + format);
        ASSERT_FALSE(dense) << format;
        EXPECT_EQ(dense.error(), fmt::format("could not read sheet 'Transactions': entry 'xl/sharedStrings.{}' is "
                                             "compressed too densely to be trusted",
                                             format == std::string("xlsx") ? "xml" : "bin"));
    }
    // A damaged sheet part is reported as damaged, not by the first fault
    // its broken XML shows before the damage is found at its end.
    const std::string ns = "http://schemas.openxmlformats.org";
    const std::string rels = ns + "/officeDocument/2006/relationships";
    std::string sheet = "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row>";
    for (int i = 2; i < 5000; ++i) sheet += fmt::format("<row r=\"{0}\"><c r=\"A{0}\"><v>{0}</v></c></row>", i);
    for (const bool wrong_crc : {true, false}) {
        const std::string book = testing::build_zip(
            {{"xl/workbook.xml", "<workbook xmlns:r=\"" + rels +
                                     "\"><sheets><sheet name=\"S\" r:id=\"rId1\"/></sheets></workbook>"},
             {"xl/_rels/workbook.xml.rels", "<Relationships><Relationship Id=\"rId1\" Type=\"" + rels +
                                                "/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
             {"xl/worksheets/sheet1.xml", sheet + "<row r=\"0\"/></sheetData></worksheet>", 8, wrong_crc}});
        EXPECT_EQ(read_statement_file("book.xlsx", book, std::nullopt, std::nullopt).error(),
                  wrong_crc ? "could not read sheet 'S': entry 'xl/worksheets/sheet1.xml' fails its checksum"
                            : "could not read sheet 'S': a row number is out of range");
    }
    // Not a timed test: the point is only that nothing of the claimed size
    // was allocated or inflated.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

}  // namespace
}  // namespace kz
