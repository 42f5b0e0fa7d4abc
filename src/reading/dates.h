// Statement dates read with strftime-style formats. A format reads a text
// only when it covers all of it and the result is a real calendar day; %Y
// takes exactly four digits, so two-digit years fall through to the %y
// formats, which read 00-69 as 2000-2069 and 70-99 as 1970-1999.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "reading/parse_output.h"

namespace kz {

// Tried in this order when a plugin lists no formats of its own.
std::span<const std::string_view> builtin_date_formats();

// One format against the whole text.
std::optional<Date> read_date_with_format(std::string_view format, std::string_view text);

// The plugin's formats in order, or the built-in ones when it has none.
std::optional<Date> parse_statement_date(const std::vector<std::string>& formats, std::string_view text);

// A transaction's date text: commas become spaces and white space is
// collapsed; failing that, the text is tried once more with all white space
// removed (dates whose characters the PDF extraction spaced out).
std::optional<Date> parse_row_date(std::string_view text, const std::vector<std::string>& formats);

}  // namespace kz
