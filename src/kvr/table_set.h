// Replacing several tables of Kavero's data folder as one set: every table's
// new file is written first, beside a copy of the file it replaces, then a
// small journal naming them all is put beside them, the files are put in
// place one by one (each only while its target is still what was read,
// checked by exchanging the two and looking at what came out), and the
// copies and the journal go last. A write cut off by a kill or a power cut leaves the
// journal, and the next command that opens the folder undoes the set (every
// table as before) unless every rename was done, in which case it only clears
// away what is left. So the tables of one write never end half old, half new.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/error.h"
#include "kvr/table_writer.h"

namespace kz {

inline constexpr std::string_view kKvrJournalName = ".kavero-automation-journal.json";

struct TableChange {
    std::filesystem::path target;  // directly in the data folder
    std::string table;             // as named in a refusal
    std::string bytes;
    // The fingerprint the target must still have; none: there must be no file.
    std::optional<std::string> expected_hash;
};

// The refusal when a target is no longer what was read (Kavero saved it meanwhile).
using ChangedRefusal = std::function<AppError(std::string_view table)>;

// Replaces the targets with the new bytes, all or none. A target that changed
// since it was read, at any moment up to its install, is refused with
// `changed`, and the tables already replaced are put back.
Result<void> replace_tables(const std::filesystem::path& folder, const std::vector<TableChange>& changes,
                            const ChangedRefusal& changed,
                            const TableInstaller& install = install_table_if_unchanged);

// Finishes what a write cut off in `folder` left: undone unless it was
// complete, then the journal removed. Nothing to do without a journal. The
// caller holds the folder's lock, so no live write is touched. A table that
// Kavero saved since the cut is kept as Kavero saved it, the rest put back:
// a sound undo, answered with the notice that tells the user so.
Result<std::optional<std::string>> finish_unfinished_table_set(const std::filesystem::path& folder);

}  // namespace kz
