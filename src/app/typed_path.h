// Paths that the user types and that the configuration holds. The program
// is started from a launcher whose working folder is arbitrary, so no path
// is ever taken relative to the working folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "app/error.h"

namespace kz {

// A path as the user typed it (already trimmed): "~" and a leading "~/"
// stand for the home folder; any other path must be absolute. Anything else
// is refused with "Cannot use {what}: {path} is not a full path (start it
// with / or ~/)".
Result<std::string> typed_path(std::string_view text, std::string_view what);

// A path read from a file the program keeps: "~" and "~/" as typed_path
// reads them, an absolute path as it stands (white space around it kept), a
// blank one left blank, and a relative one taken from `base`, the folder of
// the file that holds it.
std::string stored_path(std::string_view text, const std::filesystem::path& base);

}  // namespace kz
