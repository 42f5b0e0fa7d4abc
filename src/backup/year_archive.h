// archive_statement_year: the statement files of one past year packed into
// Statements/Archive/{year}.zip and removed from their month folders, but
// only once the archive is on the disk and every file has been read back
// from it whole and checked.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/error.h"
#include "backup/folder_info.h"
#include "config/store.h"

namespace kz {

std::vector<std::filesystem::path> collect_year_files(const std::vector<StatementMonthFile>& files,
                                                      std::string_view year);

std::string replace_backslashes(std::string_view text);

std::string archive_error_text(std::string_view entry, std::string_view reader_text);

// Every failure is Invalid with the message alone. `current_year` is the
// local clock's year as four digits.
Result<std::uint64_t> archive_year_statements(Store& store, const std::string& year);
Result<std::uint64_t> archive_year_statements(Store& store, const std::string& year, const std::string& current_year);

}  // namespace kz
