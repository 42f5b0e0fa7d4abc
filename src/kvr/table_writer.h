// Replacing a table file of Kavero's: the new content goes to ".{name}.tmp"
// beside the target, is flushed to the disk and renamed over the target, and
// the folder is flushed after the rename, so the target is always the old or
// the new complete file, even after a power cut. Writing and renaming are two
// steps, so that several tables can be written before any is replaced.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/error.h"
#include "kvr/csv_dialect.h"

namespace kz {

struct PreparedTable {
    std::filesystem::path target;
    std::filesystem::path temporary;
};

// ".{}.tmp" with the target's file name, beside it.
std::filesystem::path temporary_table_path(const std::filesystem::path& target);

// The header (always, even an empty one) and the rows, on the disk under the
// temporary name.
Result<PreparedTable> write_temporary_table(const std::filesystem::path& target, const CsvRow& header,
                                            const CsvRows& rows);

// The same for bytes as they are (a copy of a file put back).
Result<PreparedTable> write_temporary_bytes(const std::filesystem::path& target, std::string_view bytes);

// Whether the target still is what was read: a file with this fingerprint,
// or no file at all when `hash` is none.
Result<bool> target_unchanged(const std::filesystem::path& target, const std::optional<std::string>& hash);

// The rename onto the target, then the folder flushed.
Result<void> install_table(const PreparedTable& table);

// Both steps, refusing to replace a target that is no longer what was read
// (`read_hash` none: there was no file), since Kavero may have saved it
// meanwhile; `table` names it in the refusal.
Result<void> replace_unchanged_table(const std::filesystem::path& target, const CsvRow& header, const CsvRows& rows,
                                     const std::optional<std::string>& read_hash, std::string_view table);

// Both steps for one table.
Result<void> replace_table_file(const std::filesystem::path& target, const CsvRow& header, const CsvRows& rows);

}  // namespace kz
