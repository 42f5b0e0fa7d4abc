// read-failures.yaml beside the database: for each statement file whose last
// read failed, that read's message, keyed by the file's last three path
// components (institution folder, month folder, file name).
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "app/error.h"
#include "app/folder_lock.h"

namespace kz {

// Key to message; keys in byte order.
using ReadFailures = std::map<std::string, std::string>;

// The last three components of `path` joined by "/" (all of them when there
// are fewer), so the key does not depend on where the statements folder lies.
std::string slash_path(const std::filesystem::path& path);

std::filesystem::path read_failures_file(const std::filesystem::path& database_path);

// Earlier versions locked the file through "read-failures.yaml.lock" beside
// it, among the user's statements; at start-up that leftover goes.
void remove_old_read_failures_lock(const std::filesystem::path& database_path);

// Empty when the file is missing or not a mapping of texts; a file that is
// no regular file, is too large or cannot be read fails, naming it.
Result<ReadFailures> read_failures_on_disk(const std::filesystem::path& database_path);

// Empty when the file is missing, unreadable or not a mapping of texts.
ReadFailures load_read_failures(const std::filesystem::path& database_path);

// Brings the file from what a run found at its start (`before`) to what it
// left (`after`). Only the entries the run changed are applied, to the file
// as it is now and under an exclusive lock, so two runs at the same time
// never drop each other's entries. Nothing is touched when the run changed
// nothing; a failure to write is the error, naming the file (the run's
// result stands anyway: the caller tells it beside that result). A file
// that cannot be read fails the call and is left untouched.
// The lock is waited for at most `wait`; a holder that keeps it longer (a
// copy of the program stopped mid-write) fails the call as busy, the file
// untouched.
Result<void> store_read_failures(const std::filesystem::path& database_path, const ReadFailures& before,
                                 const ReadFailures& after,
                                 std::chrono::steady_clock::duration wait = kFolderLockWait);

}  // namespace kz
