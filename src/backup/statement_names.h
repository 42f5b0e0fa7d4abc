// True names for the statement files of a backup packed again by a tool
// that wrote each name in its system's code page without saying so (Java's
// ZipOutputStream given a charset, bsdtar or Info-ZIP on such a system):
// the archive leaves the reader only code page 437, which garbles cp850,
// cp866 or Shift_JIS. The backup's own store names, in UTF-8, every
// statement file it read beside the hash of its bytes; an entry of the same
// bytes takes that name, so the restored file is the statement the store
// holds, not a second unread one beside it.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/error.h"
#include "zip/zip_reader.h"

namespace kz {

// One entry an import writes, with its path below the staging folder.
struct Restorable {
    const ZipEntry* entry;
    std::string path;
};

// The path of `entry_path` ("Statements/...", read in code page 437) as
// `stored`, the store's path of the file of the same bytes, names it: the
// entry's components below "Statements" replaced by as many last ones of
// `stored`. None when the two disagree on a component the entry gives in
// ASCII (its month folder), or when the name would not be a plain path of
// whole UTF-8 components inside Statements.
std::optional<std::string> path_named_by_store(std::string_view entry_path, std::string_view stored);

// `legacy` (entries under Statements whose names were read in code page 437)
// renamed: an entry whose bytes the store in `database` holds under a name
// takes that name (path_named_by_store) unless another entry has it
// (`taken`: the paths of the others); any other keeps its name. Without a
// store that reads, nothing is renamed.
Result<std::vector<Restorable>> named_from_store(const ZipReader& zip, std::vector<Restorable> legacy,
                                                 const std::filesystem::path& database, std::set<std::string> taken);

}  // namespace kz
