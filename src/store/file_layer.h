// The file layer (SQLite's VFS) through which every connection of the
// program reads and writes its database file, its log and its journals.
#pragma once

namespace kz {

// Its name, as sqlite3_open_v2 takes it; registered with the engine at the
// first call. Call it only once the engine may start (after any
// sqlite3_config): registering starts the engine.
const char* database_file_layer();

}  // namespace kz
