// A small RFC 4180 reader for statement CSV files: comma-separated, fields
// optionally in double quotes (which may hold commas and line breaks, and ""
// for one quote), no header, ragged records allowed, nothing trimmed, and
// every field strict UTF-8. Blanks before a field's opening quote are passed
// over when that quote's closing quote ends the field, as exporters writing
// ", " between fields mean it. Files that bend the quoting rules still read:
// a quote inside an unquoted field, after blanks before other text or never
// closed is an ordinary character, and text after a closing quote joins the
// field as long as the quoted part stays on one line.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "reading/table_cells.h"

namespace kz {

// Records as separate strings, for small tables written out in code.
using CsvRecords = std::vector<std::vector<std::string>>;

// The records in file order, or a description of the first field that is
// not valid UTF-8, naming its record, line and field (all counted from 1),
// or that the file holds
// more cells than a workbook sheet may (max_sheet_cells, counted over all
// records). A UTF-8 byte-order mark at the very start is skipped. An empty
// line gives a record of one empty field.
std::expected<SheetTable, std::string> parse_csv(std::string_view bytes);

// The line of the file on which a record of parse_csv's table begins, from
// 1, found again from the records themselves: a record takes one line, and
// one more for each line feed that its quoted cells hold. Asked in rising
// record order, each record is read once.
class CsvRecordLines {
public:
    std::size_t line_of(const TableView& records, std::size_t record);

private:
    std::size_t next_record_ = 0;
    std::size_t next_line_ = 1;
};

}  // namespace kz
