/*
 * Copies the live database into one held in memory and hands back that copy's bytes as a string,
 * so nothing is written to disk on the way. The source connection must stay open until the copy is
 * finished, and the in-memory one until its bytes are out. The name test beside it compares paths
 * as they are spelled.
 */
#include "backup/database_snapshot.h"

#include <sqlite3.h>

#include <memory>

#include "store/database.h"

namespace kz {
namespace {

struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Db = std::unique_ptr<sqlite3, Closer>;

AppError failure(sqlite3* db, int code) {
    const char* message = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    return database_error(DbError{code, message ? message : sqlite3_errstr(code)});
}

Result<Db> open_memory() {
    sqlite3* raw = nullptr;
    const int code = sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // Owned before the code is checked: SQLite can hand out a handle even when opening fails, and
    // it holds the error text and must still be closed.
    Db db(raw);
    if (code != SQLITE_OK) return std::unexpected(failure(db.get(), code));
    return db;
}

}  // namespace

Result<std::string> database_snapshot(const std::filesystem::path& database_path) {
    // Opened as every connection to the live database is: through the
    // program's file layer, reading without a memory map.
    auto source = Connection::open_existing_file(database_path);
    if (!source) return std::unexpected(database_error(source.error()));
    (void)source->set_busy_timeout(10'000);
    const Db copy = TRY(open_memory());
    sqlite3_backup* backup = sqlite3_backup_init(copy.get(), "main", source->handle(), "main");
    if (!backup) return std::unexpected(failure(copy.get(), sqlite3_errcode(copy.get())));
    // -1 copies every page in a single step. The finish comes before either code is looked at,
    // since it releases the backup object on failure too.
    const int stepped = sqlite3_backup_step(backup, -1);
    const int finished = sqlite3_backup_finish(backup);
    if (stepped != SQLITE_DONE) return std::unexpected(failure(source->handle(), stepped));
    if (finished != SQLITE_OK) return std::unexpected(failure(copy.get(), finished));
    sqlite3_int64 size = 0;
    // With flags 0 SQLite allocates the image itself, so it is copied into the string and then
    // freed here.
    unsigned char* bytes = sqlite3_serialize(copy.get(), "main", &size, 0);
    if (!bytes) return std::unexpected(database_error(DbError{SQLITE_NOMEM, "the snapshot could not be read"}));
    std::string out(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
    sqlite3_free(bytes);
    return out;
}

bool is_database_companion(const std::filesystem::path& file, const std::filesystem::path& database_path) {
    const std::string name = file.filename().string();
    const std::string base = database_path.filename().string();
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        if (name == base + suffix) return file.parent_path() == database_path.parent_path();
    }
    return false;
}

}  // namespace kz
