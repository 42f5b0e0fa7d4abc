// The stored rows (with their months) that the rule preview classifies, kept
// from one preview to the next while the user types: reading 100,000 rows
// costs far more than classifying them. They are kept with the connection
// that read them, and used again only while that connection's data version
// says that nothing was committed since, the database path still names the
// file it has open (an imported backup puts another file there), and that
// file keeps its size and modification time (another database copied over
// it in place commits nothing the data version could see); any other case
// reads them again, so a preview never shows rows older than the last write.
//
// They serve only the typing in a rule editor: the command layer drops them
// once another command runs, so they hold no memory or file once the editor
// is left.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "app/error.h"
#include "store/database.h"
#include "store/queries.h"

namespace kz {

class PreviewRows {
public:
    // The rows of the database at `database_path` as they stand now; none
    // when there is no database file. Opening and reading fail as
    // "database: {}".
    Result<std::optional<std::shared_ptr<const StoredRows>>> current(const std::filesystem::path& database_path);

    // Forgets the rows and closes their connection.
    void drop();

private:
    struct FileIdentity {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        std::int64_t modified_seconds = 0;
        std::int64_t modified_nanoseconds = 0;
        bool operator==(const FileIdentity&) const = default;
    };
    struct Held {
        std::filesystem::path path;
        FileIdentity file;
        std::int64_t version = 0;
        Connection connection;
        std::shared_ptr<const StoredRows> rows;
    };

    static std::optional<FileIdentity> identity_of(const std::filesystem::path& path);
    bool still_current(const std::filesystem::path& database_path);

    std::mutex mutex_;
    std::optional<Held> held_;
};

}  // namespace kz
