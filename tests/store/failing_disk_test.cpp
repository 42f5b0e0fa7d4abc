// The store on a disk that goes bad while it is open (a pulled USB disk, a
// dropped network home) and in a folder whose file system maps no file
// shared (FUSE with direct_io, some network mounts): FUSE file systems made
// by the test stand in for both. The reads on the failing disk run in a
// child process, which a SIGBUS kills, as it would the window.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>

#include "backup/database_snapshot.h"
#include "child_answer.h"
#include "failing_disk.h"
#include "stopped_child.h"
#include "store/queries.h"
#include "store_test_support.h"
#include "temp_folder.h"

namespace kz {
namespace {

using namespace testing_support;
using kz::testing::answer_in_child;
using kz::testing::FailingDisk;
using kz::testing::StoppedChild;
using kz::testing::TempFolder;
using ::testing::AnyOf;
using ::testing::Eq;

constexpr int kStatements = 20;
constexpr int kRowsEach = 200;

StatementContent statement_rows() {
    StatementContent content;
    for (std::uint64_t seq = 1; seq <= kRowsEach; ++seq) {
        StatementRow r = row(seq, 2024, 1 + seq % 12, 1 + seq % 28, -static_cast<double>(seq));
        r.description = fmt::format("CARD PAYMENT {:04} AT A SHOP WITH A LONG NAME, {}", seq, std::string(60, 'x'));
        content.rows.push_back(std::move(r));
    }
    return content;
}

std::string all_rows(Connection& connection) {
    auto rows = load_transactions(connection, std::nullopt);
    return rows ? fmt::format("{} rows", rows->size()) : database_error(rows.error()).text();
}

// What another program opening the files does to this one's view of them:
// the kernel drops what it had cached of them, so the next use of a page
// reads it from the disk again.
void open_every_file_in(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) ::close(fd);
    }
}

TEST(StoreOnAFailingDisk, ReadsAnswerAnErrorAndLoseNothing) {
    TempFolder dir;
    const FailingDisk disk(dir / "disk", dir / "mounted");
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
    const fs::path database = disk.path() / "transactions.sqlite";
    {
        auto connection = open_database(database).value();
        for (int i = 0; i < kStatements; ++i) {
            save(connection, fmt::format("hash-{}", i), fmt::format("/s/{}.pdf", i), statement_rows());
        }
    }
    const std::string whole = fmt::format("{} rows", kStatements * kRowsEach);

    struct Case {
        const char* what;
        bool read_before;  // and dropped from the kernel's cache since
    };
    for (const Case& c : {Case{"pages never read before the disk failed", false},
                          Case{"pages read once, then dropped by another program's opening of the files", true}}) {
        const std::string answer = answer_in_child([&] {
            auto connection = open_database(database);
            if (!connection) return "open: " + connection.error().text();
            if (c.read_before) {
                if (const std::string first = all_rows(*connection); first != whole) return "first read: " + first;
                open_every_file_in(disk.path());
            }
            disk.fail_reads();
            return all_rows(*connection);
        });
        disk.heal();
        // Rows still in the connection's own cache may be answered; any
        // page it has to read is a failed read, and that is the answer: a
        // disk that failed, never a file called damaged.
        if (c.read_before) {
            EXPECT_THAT(answer, AnyOf(Eq("database: disk I/O error"), Eq(whole))) << c.what;
        } else {
            EXPECT_EQ(answer, "database: disk I/O error") << c.what;
        }
    }
    auto connection = open_database(database).value();
    EXPECT_EQ(all_rows(connection), whole);
}

TEST(StoreOnAFailingDisk, AFolderThatMapsNoFileSharedHoldsTheStoreAndItsLeftLog) {
    TempFolder dir;
    // A run of an older version, which kept the store in the log's mode,
    // killed before it closed the store leaves its last commit in the log
    // beside the file.
    const fs::path local = dir / "local/transactions.sqlite";
    {
        std::optional<Connection> kept_open;
        StoppedChild killed([&] {
            auto connection = open_database(local);
            if (!connection || !connection->execute_batch("PRAGMA journal_mode = WAL")) return false;
            kept_open.emplace(std::move(*connection));
            return save_statement(*kept_open, "left in the log", "/s/a.pdf", "bank-parser.yaml", statement_rows())
                .has_value();
        });
        ASSERT_TRUE(killed.started());
    }
    ASSERT_TRUE(fs::exists(local.native() + "-wal"));
    fs::create_directories(dir / "disk");
    for (const auto& entry : fs::directory_iterator(local.parent_path())) {
        fs::copy_file(entry.path(), dir / "disk" / entry.path().filename());
    }

    const FailingDisk disk(dir / "disk", dir / "mounted", FailingDisk::Maps::None);
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
    const fs::path database = disk.path() / "transactions.sqlite";
    {
        auto connection = open_database(database);
        ASSERT_TRUE(connection) << connection.error().text();
        EXPECT_EQ(single(*connection, "SELECT file_hash FROM statements"), "left in the log");
        save(*connection, "stored there", "/s/b.pdf", statement_rows());
        EXPECT_EQ(all_rows(*connection), fmt::format("{} rows", 2 * kRowsEach));
    }
    // A backup's snapshot of it, taken while nothing else has it open.
    const auto snapshot = database_snapshot(database);
    EXPECT_TRUE(snapshot) << snapshot.error().text();
    // Both are in the file itself once the store is closed.
    EXPECT_FALSE(fs::exists(dir / "disk/transactions.sqlite-wal"));
    auto copy = Connection::open_read_only(dir / "disk/transactions.sqlite").value();
    EXPECT_EQ(column_of(copy, "SELECT file_hash FROM statements ORDER BY id"),
              (std::vector<std::string>{"left in the log", "stored there"}));
}

}  // namespace
}  // namespace kz
