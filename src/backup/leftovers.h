// What a killed export or year archive leaves: its temporary ZIP. An export
// writes beside a destination anywhere on disk, so while it runs a note in
// the data folder's .backups names its temporary; the next start removes
// the temporaries of exports that no longer run (the note's lock tells),
// and their notes.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/atomic_file.h"

namespace kz {

// Best effort: an export goes on without a note when none can be written.
// The note goes with the returned object.
std::optional<PendingFile> leave_export_note(const std::filesystem::path& data_folder,
                                             const std::filesystem::path& temporary);

using LeftoverReport = std::function<void(const std::string&)>;

// A note that is not a regular file of at most 4096 bytes is reported and
// passed over.
void remove_backup_leftovers(const std::filesystem::path& data_folder, const LeftoverReport& report);

// Earlier versions wrote through one fixed temporary name; a regular file
// left there goes once a write succeeded. Anything else at that name, a
// link above all, is left alone.
void remove_fixed_temporary(const std::filesystem::path& path);

}  // namespace kz
