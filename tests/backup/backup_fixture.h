// A data folder as the application leaves it, for the backup tests: a
// config.yaml with two accounts, plugins, statements with a live WAL
// database, and secrets in a credential store in memory.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <string>

#include "config/store.h"
#include "credentials/credential_store.h"
#include "credentials/memory_backend.h"
#include "temp_folder.h"

namespace kz::testing {

// The first account saves inside `data` and the second to `outside`, padded with spaces so that
// tests see how they are treated. `data` goes in unquoted and `outside` in single quotes, so
// neither may hold characters that would end its YAML scalar.
inline std::string two_account_config(const std::filesystem::path& data, const std::string& outside) {
    return fmt::format(R"(accounts:
- id: acc1
  label: Bank mail
  email: me@example.org
  imapHost: imap.example.org
  imapPort: 993
  username: me
  mailbox: INBOX
  savePath: {0}/Statements
  enabled: true
  senders:
  - id: snd1
    address: statements@bank.example
    institution: Bank
    hasFilePassword: true
- id: acc2
  label: Other
  email: other@example.org
  imapHost: imap.example.org
  imapPort: 993
  username: other
  mailbox: INBOX
  savePath: '  {1}  '
  enabled: false
  senders: []
settings:
  pluginsDir: {0}/Plugins
  databasePath: ''
  kvrFolder: /srv/kvr data
)",
                       data.string(), outside);
}

// A database in WAL mode whose rows are still only in the -wal file while
// `keep_open` holds its connection.
struct LiveDatabase {
    sqlite3* db = nullptr;
    // Closing the last connection checkpoints the WAL and removes it. Pass this struct by
    // reference, since a copy would close the same connection twice.
    ~LiveDatabase() {
        if (db) sqlite3_close(db);
    }
};

// Hands the connection back through `live` because the fatal assertions need a void function. A
// failure returns from here but doesn't stop the calling test.
inline void open_live_database(const std::filesystem::path& path, int rows, LiveDatabase& live) {
    std::filesystem::create_directories(path.parent_path());
    ASSERT_EQ(sqlite3_open(path.c_str(), &live.db), SQLITE_OK);
    // With automatic checkpoints off, SQLite doesn't move pages into the main file on its own, so
    // the table and its rows stay in the WAL whatever their number.
    ASSERT_EQ(sqlite3_exec(live.db,
                           "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                           "CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    for (int i = 0; i < rows; ++i) {
        const std::string sql = fmt::format("INSERT INTO t(v) VALUES('row {}')", i);
        ASSERT_EQ(sqlite3_exec(live.db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    }
}

inline int count_rows(const std::filesystem::path& path) {
    sqlite3* db = nullptr;
    // Opened read-only so that a missing database gives -1 instead of being created empty.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return -1;
    sqlite3_stmt* statement = nullptr;
    int count = -1;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM t", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        count = sqlite3_column_int(statement, 0);
    }
    // The statement must go before the connection, which sqlite3_close would otherwise refuse to
    // close. Finalizing null, after a failed prepare, does nothing.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return count;
}

struct DataFolder {
    TempFolder& dir;
    std::string name;  // the data folder below `dir`
    // Built from `dir` and `name`, so it must stay declared after both; likewise `credentials`
    // after `secrets`.
    std::filesystem::path data = dir / name;
    std::unique_ptr<Store> store;
    MemorySecretBackend secrets;
    Credentials credentials{secrets};

    DataFolder(TempFolder& folder, const std::string& config_text, std::string folder_name = "data")
        : dir(folder), name(std::move(folder_name)) {
        std::filesystem::create_directories(data);
        if (!config_text.empty()) write("config.yaml", config_text);
        // Loaded in the body, not in the initializer list, because the folder and config.yaml must
        // exist first.
        store = std::make_unique<Store>(load_store(data / "config.yaml").value());
    }
    void write(const std::string& relative, const std::string& text) const { dir.write(name + "/" + relative, text); }
    std::string read(const std::string& relative) const { return dir.read(name + "/" + relative); }
};

}  // namespace kz::testing
