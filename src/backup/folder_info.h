// app_folder_info: where the data folder is, what its statements folder
// holds, year by year, and the month folders' statement files that the year
// archives work on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/error.h"
#include "config/store.h"
#include "records/record.h"

namespace kz {

struct StatementMonthFile {
    std::filesystem::path path;
    std::string month;  // "YYYY-MM", the month folder's name
};

struct ArchivedYear {
    std::string year;
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    bool archived = false;
};

template <>
struct RecordTraits<ArchivedYear> {
    static constexpr std::string_view name = "ArchivedYear";
    static constexpr auto fields =
        std::make_tuple(field("year", &ArchivedYear::year), field("files", &ArchivedYear::files),
                        field("bytes", &ArchivedYear::bytes), field("archived", &ArchivedYear::archived));
};

struct AppFolderInfo {
    std::string folder;
    std::string old_statements;
    std::uint64_t statements_bytes = 0;
    std::uint64_t statements_files = 0;
    std::uint64_t database_bytes = 0;
    std::vector<ArchivedYear> years;
    std::optional<std::string> oldest_month;
};

template <>
struct RecordTraits<AppFolderInfo> {
    static constexpr std::string_view name = "AppFolderInfo";
    static constexpr auto fields = std::make_tuple(
        field("folder", &AppFolderInfo::folder), field("oldStatements", &AppFolderInfo::old_statements),
        field("statementsBytes", &AppFolderInfo::statements_bytes),
        field("statementsFiles", &AppFolderInfo::statements_files),
        field("databaseBytes", &AppFolderInfo::database_bytes), field("years", &AppFolderInfo::years),
        field("oldestMonth", &AppFolderInfo::oldest_month));
};

std::string write_app_folder_info_json(const AppFolderInfo& info);

// Institution folders (not "Archive", not hidden), their "YYYY-MM" folders,
// and the files directly inside those, in the order the folders list them.
// Never fails: a folder that cannot be listed gives nothing.
std::vector<StatementMonthFile> list_statement_month_files(const std::filesystem::path& statements);

// `documents` is the folder the older versions kept "KVR Statements" in;
// none fails with "unknown path".
Result<AppFolderInfo> describe_app_folder(const std::optional<std::filesystem::path>& documents, Store& store);

}  // namespace kz
