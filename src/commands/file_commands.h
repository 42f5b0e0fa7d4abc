// Commands whose whole work is one file operation on a path the user chose
// in a dialog of the interface.
#pragma once

#include <string>

#include "app/error.h"

namespace kz {

// The file's bytes, the path taken exactly as received.
Result<std::string> read_file_bytes(const std::string& path);

// Writes the text's bytes unchanged. The file is replaced whole (temporary
// file beside it, then a rename), so a failed write never leaves it half
// written; the folder must exist.
Result<void> save_text_file(const std::string& path, const std::string& text);

}  // namespace kz
