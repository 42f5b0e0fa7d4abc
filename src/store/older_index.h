// Telling when a window of an older version of the program, one that kept
// the log's index away from the database, has the store open.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kz {

// That version, while it has the store open in the log's mode, holds shared
// locks on bytes 120 to 128 of "-shm" beside the database and writes the log
// behind an index that no other program sees: nobody may use the log beside
// it. The engine itself never takes a shared lock on bytes 120 to 122 (the
// writer's, the checkpointer's and the recoverer's, always taken alone), so
// such a lock tells that version apart. The words to refuse the store with
// while it holds one; none otherwise.
std::optional<std::string> older_index_holder(const std::filesystem::path& database);

}  // namespace kz
