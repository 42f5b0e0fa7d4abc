// Reading a file that comes from outside (a folder the user or another
// program also writes): only a regular file is read, no link is followed,
// opening never waits (a FIFO or a device is refused, not waited on), and no
// more than a bound is taken into memory, whatever the file claims or grows to.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "app/error.h"

namespace kz {

// The whole file. A path that does not exist is an Io error with ENOENT (so
// callers can tell "missing" apart); a link, folder, FIFO or device, and a
// file larger than `max_bytes`, are Invalid errors whose text says so without
// naming the path.
Result<std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes);

// The same for a file already open (from its start): refused unless it is
// a regular file of at most `max_bytes`.
Result<std::string> read_open_regular_file(int fd, std::size_t max_bytes);

// A file of the program's own folders or Kavero's (a setting, a list, a
// history, a note, a plugin), read as read_regular_file reads it, with every
// failure naming the file: "{path} is not a regular file (...)", "{path} is
// larger than {} MiB; ...", or an Io error "I/O error: {path}: {reason}"
// that keeps the system's code (ENOENT for a missing file).
Result<std::string> read_own_file(const std::filesystem::path& path, std::size_t max_bytes);

// The same, with none when nothing has the name.
Result<std::optional<std::string>> read_own_file_if_there(const std::filesystem::path& path, std::size_t max_bytes);

// A failure of reading `path` as read_own_file tells it: the path put before
// the refusal's text or the Io error's reason.
AppError file_error_at(const AppError& error, const std::filesystem::path& path);

// The refusal of a name that is not a regular file.
AppError not_regular_file();

}  // namespace kz
