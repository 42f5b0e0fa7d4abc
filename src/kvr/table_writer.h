// Replacing a table file of Kavero's: the new content goes to a temporary
// file of its own beside the target (a fresh name, created exclusively, so
// nothing planted at a name is ever written through), is flushed to the disk
// and put in the target's place by one rename or exchange, and the folder is
// flushed after it, so the target is always the old or the new complete
// file, even after a power cut. Writing and installing are two steps, so
// that several tables can be written before any is replaced.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/error.h"
#include "app/atomic_file.h"
#include "app/owned_fd.h"
#include "kvr/csv_dialect.h"
#include "kvr/shared_access.h"

namespace kz {

struct PreparedTable {
    std::filesystem::path target;
    std::filesystem::path temporary;
    OwnedFd lock;  // on the temporary, held until it is renamed: a sweep leaves it alone
};

// ".{name}.tmp" beside the target: the temporary file's name begins with it.
std::filesystem::path temporary_table_stem(const std::filesystem::path& target);

// The header (always, even an empty one) and the rows, on the disk under a
// temporary name, with the access of the file it is to replace (a new
// file's where there is none: shared_access.h).
Result<PreparedTable> write_temporary_table(const std::filesystem::path& target, const CsvRow& header,
                                            const CsvRows& rows);

// The same for bytes as they are, with the access of `like` (none: a new
// file of the target's folder).
Result<PreparedTable> write_temporary_bytes(const std::filesystem::path& target, std::string_view bytes,
                                            const std::optional<FileAccess>& like);

// Bytes on the disk under a fresh temporary name made from `stem`, with the
// access of `like` (none: a new file of the stem's folder) given before they
// are flushed.
Result<HeldTemporary> write_shared_temporary(const std::filesystem::path& stem, std::string_view bytes,
                                             const std::optional<FileAccess>& like);

// A whole file at `target` in Kavero's folder (a copy in a backup, the
// journal of a write), through a temporary beside it, with the access of
// `like` (none: a new file of its folder). The error keeps the system's code.
Result<void> write_file_into(const std::filesystem::path& target, std::string_view bytes,
                             const std::optional<FileAccess>& like);

// The rename onto the target, then the folder flushed.
Result<void> install_table(const PreparedTable& table);

// The table put in its target's place only while the target still holds
// what was read (`expected_hash`; none: no file), checked by exchanging the
// two and looking at what came out (table_swap.h), then the folder flushed.
// False, the target left as it was, when it held something else.
Result<bool> install_table_if_unchanged(const PreparedTable& table, const std::optional<std::string>& expected_hash);

// The step that puts a written temporary file in its target's place, while
// the target holds what was read.
using TableInstaller =
    std::function<Result<bool>(const PreparedTable&, const std::optional<std::string>& expected_hash)>;

// Both steps for one table.
Result<void> replace_table_file(const std::filesystem::path& target, const CsvRow& header, const CsvRows& rows);

}  // namespace kz
