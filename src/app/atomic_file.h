// Files the program owns are replaced whole: the new content goes to a
// temporary file beside the target, is flushed to the disk, and is renamed
// over the target, so the target is always the old or the new complete file,
// even after a power cut.
#pragma once

#include <filesystem>
#include <string_view>

#include "app/error.h"

namespace kz {

// `mode` is for a new file, before the umask: the program's own files are
// private to the user; files saved for the user elsewhere pass 0666.
Result<void> write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                                   const std::filesystem::path& temporary, unsigned mode = 0600);

// `target` with ".tmp" added to its name.
Result<void> write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                                   unsigned mode = 0600);

// Like write_file_atomically, but never replaces anything: answers false,
// leaving what is there, when `target` already exists.
Result<bool> write_new_file_atomically(const std::filesystem::path& target, std::string_view bytes);

// Makes renames and new names in `folder` durable (an empty path: the
// working folder). Best effort: a folder that cannot be opened is passed over.
void sync_folder(const std::filesystem::path& folder);

// The whole file as bytes.
Result<std::string> read_file(const std::filesystem::path& path);

}  // namespace kz
