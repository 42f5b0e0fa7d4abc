// Reading a file that comes from outside (a folder the user or another
// program also writes): only a regular file is read, no link is followed,
// opening never waits (a FIFO or a device is refused, not waited on), and no
// more than a bound is taken into memory, whatever the file claims or grows to.
#pragma once

#include <cstddef>
#include <filesystem>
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

// The refusal of a name that is not a regular file.
AppError not_regular_file();

}  // namespace kz
