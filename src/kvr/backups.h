// Copies of Kavero's table files in `.kavero-automation-backups` inside the
// data folder, taken before anything there is replaced, their list, and
// putting one back.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/error.h"

namespace kz {

std::filesystem::path kvr_backups_folder(const std::filesystem::path& data_folder);

// A new backup named `name` (a time text, perhaps with a reason) holding
// copies of `files`; none, creating nothing, when there is no file to copy.
// A name already taken (two backups within one second) gets " (2)", " (3)"...
// so a backup never mixes with an earlier one. The backup is filled under
// an unfinished name and takes its name only once every copy is on the
// disk; one that fails is removed again, and unfinished ones that a kill
// left are swept first.
// Backups go only into a real folder inside the data folder (never through
// a link), and only regular files are copied. Called under Kavero's folder
// lock.
Result<std::optional<std::filesystem::path>> make_kvr_backup(const std::filesystem::path& data_folder,
                                                             std::string_view name,
                                                             const std::vector<std::filesystem::path>& files);

// Removes the unfinished backups in the backups folder whose makers no
// longer run (each maker holds a lock on its own): a kill or a failed copy
// left them. Only folders of the names this program gives them. Called
// under Kavero's folder lock, with the folder's other leftovers.
void remove_unfinished_backups(const std::filesystem::path& data_folder);

// The full paths of the finished backups, newest first; never fails.
std::vector<std::string> list_kvr_backups(const std::filesystem::path& data_folder);

// Puts the chosen backup's csv files back, all as one set (table_set.h),
// after a "{time} before restore" backup of the files it overwrites; answers
// that backup's path. The chosen path must resolve to a folder strictly below
// the backups folder, which must be a real folder, and be a finished backup;
// a file of the backup that is not a regular file refuses the restore. The
// safety backup is finished before any file is put back. Called under
// Kavero's folder lock.
Result<std::string> restore_kvr_backup_files(const std::filesystem::path& data_folder, std::string_view backup,
                                             std::string_view time_text);

}  // namespace kz
