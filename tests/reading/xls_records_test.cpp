#include "reading/xls_records.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>

#include "guarded_bytes.h"
#include "hostile_files.h"
#include "memory_cap.h"
#include "reading/statement_document.h"
#include "reading_test_support.h"
#include "xls_writer.h"

namespace kz {
namespace {

using testing::biff_cell;
using testing::u32le;
std::string u16(std::uint16_t v) { return testing::u16le(v); }
std::string record(std::uint16_t type, const std::string& data) { return testing::biff_record(type, data); }
std::string cell(std::uint16_t row, std::uint16_t column) { return biff_cell(row, column); }

// A formula whose cached result is a text, in the string record after it.
std::string text_formula(std::uint16_t row, std::uint16_t column) {
    return record(0x0006, cell(row, column) + std::string("\0\0\0\0\0\0\xFF\xFF", 8) + std::string(6, '\0') +
                              u16(0));
}

std::string bof() { return record(0x0809, u16(0x0600) + u16(0x0010) + std::string(12, '\0')); }
std::string eof() { return record(0x000A, ""); }

std::vector<std::string> texts_of(const std::string& stream) {
    const XlsWorkbookRecords workbook{true, false, {}, {}, {}};
    TextArena arena;
    std::vector<std::string> texts;
    const auto values = xls_sheet_values(stream, workbook, {0, 0, {}}, arena);
    if (!values) return {values.error()};
    for (const PlacedCell& placed : *values) {
        texts.push_back(std::to_string(placed.row) + ":" + cell_text(placed.value));
    }
    return texts;
}

TEST(XlsSheetValues, DamagedOrNestedRecordsLoseOnlyTheirOwnCells) {
    const std::string chart = bof() + record(0x0006, cell(9, 0) + std::string(16, '\0')) + eof();
    const std::string stream =
        bof() + chart +
        // A text cut off in its record, with no continuation after it.
        text_formula(0, 0) + record(0x0207, u16(10) + std::string("\0abc", 4)) +
        // A text record that follows no text formula.
        record(0x0207, u16(1) + std::string("\0x", 2)) +
        // Rich text whose count claims more than is there.
        record(0x00D6, cell(1, 0) + u16(200) + std::string("\0ab", 3)) +
        text_formula(2, 0) + record(0x0207, u16(2) + std::string("\0ok", 3)) + eof() +
        // Past the sheet's end.
        text_formula(3, 0) + record(0x0207, u16(4) + std::string("\0late", 5));
    EXPECT_EQ(texts_of(stream), (std::vector<std::string>{"2:ok"}));
}

// The shared strings of a workbook that the library cannot read: a text
// with formatting runs, and one begun in one byte a character and continued
// in two in the next record; then every plain cell of the sheet, the last
// value at a place after the earlier ones.
TEST(XlsSheetCells, SharedStringsAcrossRecordsAndEveryPlainCell) {
    const std::string rich = u16(3) + std::string("\x08", 1) + u16(2) + "Fee" + std::string(8, '\x01');
    const std::string split_head = u16(6) + std::string(1, '\0') + "Caf";
    const std::string sst = record(0x00FC, u32le(4) + u32le(4) + u16(5) + std::string(1, '\0') + "Datum" + rich +
                                               split_head) +
                            record(0x003C, std::string("\x01\xE9\0 \0\xAC\x20", 7) + u16(4) + std::string(1, '\0') +
                                               "Ende");
    const std::string sheet =
        bof() + record(0x00FD, cell(0, 0) + u32le(0)) + record(0x00FD, cell(0, 1) + u32le(1)) +
        record(0x00FD, cell(0, 2) + u32le(2)) + record(0x00FD, cell(0, 3) + u32le(9)) +
        testing::biff_label(1, 0, u"Gr\u00fc\u00dfe") + testing::biff_number(1, 1, 45322, 1) +
        record(0x027E, biff_cell(1, 2) + u32le(testing::biff_rk(-4210, true))) +
        record(0x00BD, u16(2) + u16(1) + u16(0) + u32le(testing::biff_rk(7, false)) + u16(0) +
                           u32le(testing::biff_rk(250, true)) + u16(2)) +
        testing::biff_number(2, 1, 9) + eof();
    const std::string stream = bof() + sst + eof() + sheet;
    XlsWorkbookRecords workbook{true, false, {false, true}, {}, bof().size()};
    const auto strings = xls_shared_strings(stream, workbook);
    ASSERT_TRUE(strings) << strings.error();
    ASSERT_EQ(strings->size(), 4u);
    EXPECT_EQ((*strings)[1], "Fee");
    EXPECT_EQ((*strings)[2], "Caf\xC3\xA9 \xE2\x82\xAC");
    EXPECT_EQ((*strings)[3], "Ende");

    TextArena arena;
    std::vector<std::string> texts;
    const XlsSheetRecords at{0, bof().size() + sst.size() + eof().size(), "S"};
    const auto cells = xls_sheet_cells(stream, workbook, at, *strings, arena);
    ASSERT_TRUE(cells) << cells.error();
    for (const PlacedCell& placed : *cells) {
        texts.push_back(fmt::format("{}:{}:{}", placed.row, placed.column, cell_text(placed.value)));
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"0:0:Datum", "0:1:Fee", "0:2:Caf\xC3\xA9 \xE2\x82\xAC",
                                               "1:0:Gr\xC3\xBC\xC3\x9F" "e", "1:1:2024-01-31", "1:2:-42.1",
                                               "2:1:7", "2:1:9", "2:2:2.5"}));

    // A table whose strings run past its records is refused, not read short.
    const std::string cut = bof() + record(0x00FC, u32le(2) + u32le(2) + u16(5) + std::string(1, '\0') + "Datum") + eof();
    EXPECT_EQ(xls_shared_strings(cut, workbook).error(), "shared string 2 of 2 is cut off");
}

// Excel 5.0 and 95 texts are bytes in the workbook's code page: the sheet's
// name, text cells, a formula's text result and rich text, beside numbers,
// packed numbers and a row of them. A code page the converter does not know
// reads as Windows Latin-1.
TEST(XlsSheetCells, Excel95TextsInTheirCodePage) {
    struct Case {
        std::uint16_t code_page;
        std::string bytes;
        const char* text;
    };
    const Case cases[] = {
        {1252, "Caf\xE9 \x80", "Caf\xC3\xA9 \xE2\x82\xAC"},
        {850, "Caf\x82 \x8E", "Caf\xC3\xA9 \xC3\x84"},
        {10000, "Caf\x8E", "Caf\xC3\xA9"},
        {1251, "\xCF\xEB\xE0\xF2\xE5\xE6", "\xD0\x9F\xD0\xBB\xD0\xB0\xD1\x82\xD0\xB5\xD0\xB6"},
        {932, "\x93\xFA\x95t", "\xE6\x97\xA5\xE4\xBB\x98"},
        {12345, "Caf\xE9 \x80", "Caf\xC3\xA9 \xE2\x82\xAC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code_page);
        const std::string bytes = u16(static_cast<std::uint16_t>(c.bytes.size())) + c.bytes;
        const std::string cells =
            testing::biff5_label(0, 0, c.bytes) + text_formula(0, 1) + record(0x0207, bytes) +
            record(0x00D6, cell(0, 2) + bytes + std::string("\x01\x00\x00", 3)) + testing::biff_number(1, 0, 45322, 16) +
            record(0x027E, biff_cell(1, 1) + u32le(testing::biff_rk(-4210, true))) +
            record(0x00BD, u16(1) + u16(2) + u16(15) + u32le(testing::biff_rk(7, false)) + u16(15) +
                               u32le(testing::biff_rk(250, true)) + u16(3));
        const std::string stream = testing::biff5_workbook(c.bytes, cells, c.code_page);
        const auto workbook = scan_xls_workbook(stream);
        ASSERT_TRUE(workbook) << workbook.error();
        ASSERT_EQ(workbook->sheets.size(), 1u);
        EXPECT_EQ(workbook->sheets[0].name, c.text);
        const auto strings = xls_shared_strings(stream, *workbook);
        ASSERT_TRUE(strings && strings->size() == 0);

        TextArena arena;
        std::vector<std::string> texts;
        const auto read = xls_sheet_cells(stream, *workbook, workbook->sheets[0], *strings, arena);
        ASSERT_TRUE(read) << read.error();
        for (const PlacedCell& placed : *read) {
            texts.push_back(fmt::format("{}:{}:{}", placed.row, placed.column, cell_text(placed.value)));
        }
        const std::string text = c.text;
        EXPECT_EQ(texts, (std::vector<std::string>{"0:0:" + text, "0:1:" + text, "0:2:" + text, "1:0:2024-01-31",
                                                   "1:1:-42.1", "1:2:7", "1:3:2.5"}));
        // What the library does not give, for the workbooks it reads: the
        // formula's text and the rich text.
        texts.clear();
        const auto values = xls_sheet_values(stream, *workbook, workbook->sheets[0], arena);
        ASSERT_TRUE(values) << values.error();
        for (const PlacedCell& placed : *values) {
            texts.push_back(fmt::format("{}:{}:{}", placed.row, placed.column, cell_text(placed.value)));
        }
        EXPECT_EQ(texts, (std::vector<std::string>{"0:1:" + text, "0:2:" + text}));
    }
}

// A compound file cut inside a sector of its allocation table, or of the
// table's index, is refused before a byte past its end is read: the bytes
// end where readable memory does, so a read past them ends the child.
TEST(XlsWorkbookStream, AFileCutInsideItsAllocationTableIsRefusedUnread) {
    // A table of 110 sectors, whose index goes on in sector 3 after the
    // header's 109 entries; the file ends 100 bytes into that sector.
    std::string index_cut = testing::compound_file(testing::biff8_workbook(u"S", ""));
    index_cut.replace(0x2C, 4, u32le(110));
    index_cut.replace(0x44, 4, u32le(3) + u32le(1));
    index_cut.resize(512 + 3 * 512 + 100);
    const std::pair<const char*, std::string> cases[] = {
        // The table's only sector holds 100 of its 512 bytes.
        {"allocation table", testing::fixture_bytes("records.xls").substr(0, 612)},
        {"index of the table", index_cut},
    };
    for (const auto& [what, bytes] : cases) {
        const testing::GuardedBytes guarded(bytes);
        ASSERT_TRUE(guarded.ok());
        const auto answer = testing::answer_of_child([&] {
            const auto stream = xls_workbook_stream(guarded.view());
            return stream ? std::string("read") : stream.error();
        });
        EXPECT_EQ(answer, "damaged allocation table") << what;
    }
}

// The spreadsheet library reads a directory entry's name by the length the
// entry states, past the entry's end when it states more than the 64 bytes
// the entry holds for it: such a file is read by the record scan instead,
// as the untouched file is read.
TEST(XlsWorkbookStream, ANameLongerThanItsDirectoryEntryKeepsTheFileFromTheLibrary) {
    const std::string untouched = testing::fixture_bytes("records.xls");
    const auto rows_of = [](const std::string& bytes) {
        const auto document = read_statement_file("records.xls", bytes, std::nullopt, std::nullopt);
        return document ? document->rows().copy_rows() : std::vector<std::vector<std::string>>{{document.error()}};
    };
    const auto read = xls_workbook_stream(untouched);
    ASSERT_TRUE(read) << read.error();
    EXPECT_TRUE(read->library_may_read);
    // The root entry and an unused one, in the directory's sector.
    for (const std::size_t entry : {0, 2}) {
        std::string bytes = untouched;
        bytes.replace(1024 + 128 * entry + 64, 2, u16(0xFFFF));
        const auto stream = xls_workbook_stream(bytes);
        ASSERT_TRUE(stream) << stream.error();
        EXPECT_FALSE(stream->library_may_read) << entry;
        EXPECT_EQ(stream->bytes, read->bytes) << entry;
        EXPECT_EQ(rows_of(bytes), rows_of(untouched)) << entry;
    }
}

// Records the library would read past its buffers in: one shared string's
// options changed from 0x00 to 0xFC (it took a phonetic block's size from
// two bytes and stack leftovers), and a text cell longer than a record may
// hold, and a workbook of shared strings with seven bytes changed at random
// that it faulted on. Sound workbooks, shared strings and all, are still
// given to it.
TEST(XlsWorkbookRecords, RecordsTheLibraryWouldReadPastItsBuffersKeepTheFileFromIt) {
    const auto may_read = [](const std::string& name) {
        const auto stream = xls_workbook_stream(testing::fixture_bytes(name));
        if (!stream) return std::string("no stream: ") + stream.error();
        const auto records = scan_xls_workbook(stream->bytes);
        if (!records) return std::string("no records: ") + records.error();
        return std::string(library_may_read_records(stream->bytes, *records) ? "library" : "scan");
    };
    for (const char* sound : {"statement.xls", "records.xls", "formulas.xls"}) EXPECT_EQ(may_read(sound), "library") << sound;
    EXPECT_EQ(may_read("sst-undefined-options.xls"), "scan");
    EXPECT_EQ(may_read("long-record.xls"), "scan");
    EXPECT_EQ(may_read("fuzzed-shared-strings.xls"), "scan");
}

// A workbook's sheet records each name where a sheet's records begin. A
// sheet named by many is walked once for all; sheets that begin inside one
// another would each walk the others' records again, and are refused, as
// is a workbook that lists more sheets than the library can number.
TEST(XlsWorkbookScan, EachSheetIsWalkedOnceAndTheirNumberIsBounded) {
    const auto sheet_record = [](std::uint32_t at) {
        return record(0x0085, u32le(at) + std::string(2, '\0') + testing::biff_wide_string(u"S", 1));
    };
    // A sheet of declared dimensions 3 x 2, then `filler` records of four bytes.
    const auto stream_of = [&](std::size_t sheets, std::size_t filler, bool overlapping) {
        const std::size_t sheet_at = bof().size() + sheets * sheet_record(0).size() + eof().size();
        std::string sheet = bof() + record(0x0200, u32le(0) + u32le(3) + u16(0) + u16(2) + u16(0));
        const std::size_t filler_at = sheet_at + sheet.size();
        for (std::size_t i = 0; i < filler; ++i) sheet += record(0x0013, "");
        std::string globals = bof();
        for (std::size_t i = 0; i < sheets; ++i) {
            // Overlapping: each begins at the next of the sheet's fillers.
            globals += sheet_record(static_cast<std::uint32_t>(overlapping ? filler_at + 4 * i : sheet_at));
        }
        return globals + eof() + sheet + eof();
    };
    struct Case {
        const char* what;
        std::size_t sheets, filler;
        bool overlapping;
        std::string expected;
    };
    const Case cases[] = {
        {"one sheet named by as many records as a workbook may hold", 10000, 50, false, "10000 sheets of 6 cells"},
        {"one record more", 10001, 50, false, "the workbook lists more than 10000 sheets"},
        {"sheets that begin inside one another", 300, 300, true, "the sheets' records overlap"},
    };
    for (const Case& c : cases) {
        const std::string stream = stream_of(c.sheets, c.filler, c.overlapping);
        const auto workbook = scan_xls_workbook(stream);
        std::string got;
        if (!workbook) {
            got = workbook.error();
        } else {
            std::set<std::uint64_t> cells;
            for (const XlsSheetRecords& sheet : workbook->sheets) cells.insert(sheet.declared_cells);
            got = fmt::format("{} sheets of {} cells", workbook->sheets.size(), fmt::join(cells, ", "));
        }
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

// A sheet's values are counted as they are read: one of exactly as many
// cells as a sheet may hold reads, one more is refused, and one of four
// times that many is refused within the memory of the most a sheet may
// hold, rather than after all its cells took theirs.
TEST(XlsSheetCells, ASheetPastTheCellCapIsRefusedAsItIsRead) {
    // Rows of 250 packed numbers, one record each.
    const auto sheet_of = [](std::size_t cells) {
        std::string numbers;
        for (int i = 0; i < 250; ++i) numbers += u16(15) + u32le(testing::biff_rk(7, false));
        std::string sheet = bof();
        for (std::size_t row = 0; row * 250 < cells; ++row) {
            const std::size_t count = std::min<std::size_t>(250, cells - row * 250);
            sheet += record(0x00BD, u16(static_cast<std::uint16_t>(row)) + u16(0) + numbers.substr(0, 6 * count) +
                                        u16(static_cast<std::uint16_t>(count - 1)));
        }
        return sheet + eof();
    };
    const XlsWorkbookRecords workbook{true, false, {}, {}, {}};
    const SharedStrings strings;
    const auto cells_of = [&](const std::string& stream) {
        TextArena arena;
        const auto cells = xls_sheet_cells(stream, workbook, {0, 0, {}}, strings, arena);
        return cells ? fmt::format("{} cells", cells->size()) : cells.error();
    };
    EXPECT_EQ(cells_of(sheet_of(max_sheet_cells)), "2000000 cells");
    EXPECT_EQ(cells_of(sheet_of(max_sheet_cells + 1)), "the sheet holds more than 2000000 cells");

    // The sheet's cells would take 32 bytes each, 256 MB together; those of
    // a full sheet 64 MB.
    const std::string huge = sheet_of(4 * max_sheet_cells);
    const int code = testing::exit_code_within(std::size_t{160} << 20, [&] {
        return cells_of(huge) == too_many_cells_text() ? 0 : 1;
    });
    EXPECT_EQ(code, 0) << "1: not refused, 100: out of memory";
}

}  // namespace
}  // namespace kz
