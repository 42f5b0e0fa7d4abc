// Every stored row with its classification and its statement's file name
// and parser plugin, as one CSV file for a spreadsheet.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "store/database.h"

namespace kz {

// The number of data rows written, or the failure's own text.
std::expected<std::uint64_t, std::string> export_transactions_csv(Connection& connection,
                                                                  const std::filesystem::path& output);

// A field quoted only when it holds a comma, a double quote, CR or LF.
std::string csv_field(std::string_view text);

}  // namespace kz
