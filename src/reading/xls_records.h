// What the legacy binary workbook (.xls) says about itself before the
// spreadsheet library is let near it: the Workbook stream of its compound
// file, each sheet's declared dimensions, and the cell values the library
// does not give: formula results (it gives formula cells no value), rich
// text cells, and booleans and error values (which it reports as integers);
// and, for the workbooks that the library cannot list or open, every value
// of their sheets.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/text_arena.h"
#include "reading/cell.h"

namespace kz {

// The workbook stream ("Workbook", or "Book" in older files) of a compound
// file, and whether the spreadsheet library may be given the file: it reads
// each directory entry's name by the length the entry states, past the 64
// bytes the entry holds for it when the entry states more.
struct XlsWorkbookStream {
    std::string bytes;
    bool library_may_read = true;
};

// The text says why there is none.
std::expected<XlsWorkbookStream, std::string> xls_workbook_stream(std::string_view bytes);

struct XlsSheetRecords {
    std::uint64_t declared_cells = 0;  // rows x columns of its dimensions record
    std::size_t offset = 0;            // of its first record in the stream
    std::string name;
};

struct XlsWorkbookRecords {
    bool biff8 = false;  // the format of Excel 97 and later: texts in UTF-16 or Latin-1
    bool base1904 = false;
    std::vector<bool> date_styles;  // by cell style (XF) index: numbers shown as dates
    // One entry per worksheet, in workbook order.
    std::vector<XlsSheetRecords> sheets;
    std::optional<std::size_t> shared_strings_at;  // where the shared-string table's record begins
    bool biff5 = false;  // of Excel 5.0 and 95: texts of one byte a character in the code page
    std::uint16_t code_page = 1252;  // of its CODEPAGE record
};

std::expected<XlsWorkbookRecords, std::string> scan_xls_workbook(std::string_view stream);

// One worksheet's values that the library does not give, in ascending
// (row, column) order; of two at one place, the later in the stream comes
// last. Texts are kept in `texts`. A formula's cached result counts: its
// number (a date when its style shows one), its text (from the record that
// follows it), its boolean or error value. More than max_sheet_cells
// values are refused as they are read.
std::expected<std::vector<PlacedCell>, std::string> xls_sheet_values(std::string_view stream,
                                                                     const XlsWorkbookRecords& workbook,
                                                                     const XlsSheetRecords& sheet, TextArena& texts);

// Whether the spreadsheet library may be given the workbook stream: it
// reads each record into a buffer of the 8,224 bytes a record may hold, and
// walks the shared-string table without looking where its records end.
// It is kept from a record longer than that, from a second table, and from
// a table where its walk would leave the record it reads: a string whose
// header or the rest of whose characters run past their record, or whose
// formatting runs go on into the next one (it reads them there as strings).
// It is kept, too, from strings of options it does not know (only 0x01,
// 0x04 and 0x08 are defined) and from strings with a phonetic block (0x04),
// whose size it takes from two bytes of its four, the other two being
// whatever its stack held. The record scan reads those workbooks.
bool library_may_read_records(std::string_view stream, const XlsWorkbookRecords& workbook);

// The shared-string table of a BIFF8 workbook, empty when it has none (a
// BIFF5 workbook has none); the text says why it cannot be read.
std::expected<SharedStrings, std::string> xls_shared_strings(std::string_view stream,
                                                             const XlsWorkbookRecords& workbook);

// Every value of a BIFF8 or BIFF5 worksheet, for a workbook the library
// cannot read: those of xls_sheet_values and the plain cells (numbers,
// packed numbers, texts and shared texts), in the same order, refused as
// theirs are. Shared texts are views into `strings`.
std::expected<std::vector<PlacedCell>, std::string> xls_sheet_cells(std::string_view stream,
                                                                    const XlsWorkbookRecords& workbook,
                                                                    const XlsSheetRecords& sheet,
                                                                    const SharedStrings& strings, TextArena& texts);

}  // namespace kz
