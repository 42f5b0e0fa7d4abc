// Pieces the spreadsheet formats share: cell references and number formats.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pugi {
class xml_document;
}

namespace kz {

struct CellPosition {
    std::uint32_t row = 0;     // from 0
    std::uint32_t column = 0;  // from 0
};

// "B7" as row 6, column 1; none for anything past XFD1048576 or malformed.
std::optional<CellPosition> parse_cell_reference(std::string_view reference);

// Whether a number shown with this format is a date or time: the built-in
// date formats by id, else a format code that uses date or time letters
// outside quoted text, escapes and bracketed colours or conditions.
bool is_date_number_format(std::uint32_t format_id, std::string_view format_code);

// The number of a 32-bit RK value, the packed number of both binary formats:
// an integer or the high half of a double, divided by 100 when its low bit
// says so.
double rk_number(std::uint32_t rk);

// An XML part of a workbook. Documents with a DTD are refused; entities
// other than the predefined ones and character references are never
// expanded.
std::expected<std::unique_ptr<pugi::xml_document>, std::string> parse_workbook_xml(
    std::string_view text, std::string_view part_name);

}  // namespace kz
