// Finding the statement files under a path the user chose: a bounded walk
// (at most 2000 files, six folder levels below the chosen folder) that skips
// hidden names and keeps PDF, CSV and Excel files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/error.h"
#include "records/enums.h"
#include "records/record.h"

namespace kz {

inline constexpr std::size_t kStatementFileCap = 2000;
inline constexpr unsigned kStatementFolderDepth = 6;

struct StatementFileEntry {
    std::string path;
    std::string relative;
    FileType fileType = FileType::Pdf;
    std::uint64_t size = 0;

    bool operator==(const StatementFileEntry&) const = default;
};

template <>
struct RecordTraits<StatementFileEntry> {
    static constexpr std::string_view name = "StatementFileEntry";
    static constexpr auto fields =
        std::make_tuple(field("path", &StatementFileEntry::path), field("relative", &StatementFileEntry::relative),
                        field("fileType", &StatementFileEntry::fileType), field("size", &StatementFileEntry::size));
};

// A leading "~" alone or before "/" names the home folder, as the
// interface's folder hints write it; other paths are returned unchanged.
std::string expand_home(const std::string& path);

// The chosen file alone, or the files under the chosen folder sorted by
// their relative path byte for byte; "{} doesn't exist" when the trimmed
// path cannot be inspected. A leading "~" is the home folder.
Result<std::vector<StatementFileEntry>> list_statement_files_under(const std::string& path);

// Appends the statement files of `folder` and, while `depth` is below six,
// of its sub-folders; stops once `entries` holds the cap.
void walk_statement_files(const std::filesystem::path& root, const std::filesystem::path& folder, unsigned depth,
                          std::vector<StatementFileEntry>& entries);

}  // namespace kz
