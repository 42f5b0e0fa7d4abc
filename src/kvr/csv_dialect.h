// The CSV dialect of Kavero's table files.
//
// Reading: comma-separated; a field may be enclosed in double quotes, inside
// which commas, line breaks and "" (one quote) are content; a record ends at
// CR, LF or CRLF; empty lines are skipped; a UTF-8 byte-order mark at the very
// start is skipped; nothing is trimmed; records may have any number of fields;
// every field must be UTF-8.
//
// Writing: a field is quoted only when it holds a comma, a quote, a CR or an
// LF; each record ends with one LF; a record with no field, or one empty
// field, is the line `""` so that it never reads back as an empty line.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace kz {

using CsvRow = std::vector<std::string>;
using CsvRows = std::vector<CsvRow>;

// Every record of the bytes, the header included, or the reader's text for
// the first field that is not UTF-8.
std::expected<CsvRows, std::string> read_kvr_csv(std::string_view bytes);

// Appends one record in the writing dialect.
void append_kvr_csv_record(std::string& out, const CsvRow& fields);

// The header and then the rows, in the writing dialect.
std::string write_kvr_csv(const CsvRow& header, const CsvRows& rows);

}  // namespace kz
