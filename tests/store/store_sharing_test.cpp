// Two writers on one store at once, each a process of its own: two windows
// of the program started from different logins (with the user's runtime
// folder, without it, with another), a window whose runtime folder is
// removed while it works, an older version of the program or another
// SQLite program beside it. Afterwards the store must be whole, hold every
// write either side was told was done, and be readable by any SQLite
// program while the program has it open.
#include <poll.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "stopped_child.h"
#include "store_test_support.h"
#include "temp_folder.h"

namespace kz {
namespace {

using namespace testing_support;
using kz::testing::StoppedChild;
using kz::testing::TempFolder;

constexpr int kWrites = 30;

// A plain SQLite connection through the engine's own file layer, as another
// program (or an older version of this one) opens the store.
class PlainConnection {
public:
    explicit PlainConnection(const fs::path& database) {
        if (sqlite3_open_v2(database.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
            sqlite3_busy_timeout(db_, 10'000);
        }
    }
    ~PlainConnection() { sqlite3_close_v2(db_); }
    PlainConnection(const PlainConnection&) = delete;
    PlainConnection& operator=(const PlainConnection&) = delete;

    // Empty when it ran; the engine's words otherwise.
    std::string run(const std::string& sql) {
        char* message = nullptr;
        const int code = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
        std::string out = code == SQLITE_OK ? "" : (message ? message : sqlite3_errstr(code));
        sqlite3_free(message);
        return out;
    }

    // The first column of the first row, or the engine's words.
    std::string single(const std::string& sql) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return sqlite3_errmsg(db_);
        const int code = sqlite3_step(stmt);
        std::string out = code == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))
                                             : sqlite3_errmsg(db_);
        sqlite3_finalize(stmt);
        return out;
    }

private:
    sqlite3* db_ = nullptr;
};

enum class Kind {
    Window,        // the program: a command's connection per write, one held open beside
    OlderVersion,  // stock SQLite in the log's mode, reading through a memory map
    OtherProgram,  // stock SQLite as it comes, one connection held open
};

struct Writer {
    Kind kind = Kind::Window;
    // XDG_RUNTIME_DIR in its environment: unset, or a folder of the test's.
    std::optional<std::string> runtime;
    bool removes_runtime_folder_midway = false;
};

std::string done_then(int done, const std::string& failure) { return fmt::format("{} done, then: {}", done, failure); }

// How many of its writes the window was told were done, or what failed.
std::string window_writes(const fs::path& database, const Writer& writer, int tag) {
    auto held = open_database(database);  // as the rule preview holds its rows
    if (!held) return held.error().text();
    int done = 0;
    for (int i = 0; i < kWrites; ++i) {
        if (writer.removes_runtime_folder_midway && i == kWrites / 2 && writer.runtime) {
            std::error_code ignored;
            fs::remove_all(fs::path(*writer.runtime) / "kavero-zederarevo", ignored);
        }
        auto connection = open_database(database);
        if (!connection) return done_then(done, connection.error().text());
        StatementContent content;
        for (std::uint64_t seq = 1; seq <= 5; ++seq) content.rows.push_back(row(seq, 2026, 3, 1 + seq, -1.0 * seq));
        auto saved = save_statement(*connection, fmt::format("w{}-{}", tag, i), fmt::format("/s/{}-{}.pdf", tag, i),
                                    "bank-parser.yaml", content);
        if (!saved) return done_then(done, saved.error().text());
        ++done;
        auto count = held->prepare("SELECT COUNT(*) FROM statements");
        if (!count) return done_then(done, count.error().text());
        if (auto read = count->step(); !read) return done_then(done, read.error().text());
    }
    return fmt::format("{} done", done);
}

std::string plain_writes(PlainConnection& connection, int tag, int from, int to) {
    int done = from;
    for (int i = from; i < to; ++i) {
        const std::string failed = connection.run(
            fmt::format("INSERT INTO other_program(v) VALUES ('{}-{}-{}')", tag, i, std::string(300, 'x')));
        if (!failed.empty()) return done_then(done, failed);
        ++done;
    }
    return fmt::format("{} done", done);
}

// A writer in a process of its own, forked before the test opens anything:
// it gets ready (a plain connection writes its first row and stays open),
// waits to be told to go, writes, and answers what it did.
class WriterProcess {
public:
    WriterProcess(const fs::path& database, const Writer& writer, int tag) {
        if (::pipe(ready_) != 0 || ::pipe(go_) != 0 || ::pipe(answer_) != 0) return;
        pid_ = ::fork();
        if (pid_ != 0) {
            ::close(ready_[1]);
            ::close(go_[0]);
            ::close(answer_[1]);
            return;
        }
        ::close(ready_[0]);
        ::close(go_[1]);
        ::close(answer_[0]);
        if (writer.runtime) {
            ::setenv("XDG_RUNTIME_DIR", writer.runtime->c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
        std::string answer;
        std::optional<PlainConnection> plain;
        if (writer.kind != Kind::Window) {
            plain.emplace(database);
            if (writer.kind == Kind::OlderVersion) {
                answer = plain->run("PRAGMA journal_mode = WAL; PRAGMA mmap_size = 1073741824");
            }
            if (answer.empty()) answer = plain->run("CREATE TABLE IF NOT EXISTS other_program(v TEXT)");
            if (answer.empty() && plain_writes(*plain, tag, 0, 1) != "1 done") answer = "the first write failed";
        }
        (void)!::write(ready_[1], "x", 1);
        char byte = 0;
        if (answer.empty() && ::read(go_[0], &byte, 1) == 1) {
            answer = plain ? plain_writes(*plain, tag, 1, kWrites) : window_writes(database, writer, tag);
        }
        plain.reset();
        (void)!::write(answer_[1], answer.data(), answer.size());
        ::_exit(0);
    }
    ~WriterProcess() {
        for (int fd : {go_[1], answer_[0], ready_[0]}) {
            if (fd >= 0) ::close(fd);
        }
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    WriterProcess(const WriterProcess&) = delete;
    WriterProcess& operator=(const WriterProcess&) = delete;

    bool ready() {
        char byte = 0;
        return pid_ > 0 && ::read(ready_[0], &byte, 1) == 1;
    }
    void go() {
        (void)!::write(go_[1], "1", 1);
        ::close(go_[1]);
        go_[1] = -1;
    }
    // Bounded: a writer that hangs answers so.
    std::string answer() {
        std::string out;
        pollfd readable{answer_[0], POLLIN, 0};
        while (::poll(&readable, 1, 240'000) == 1) {
            char buffer[512];
            const ssize_t got = ::read(answer_[0], buffer, sizeof buffer);
            if (got <= 0) return out;
            out.append(buffer, static_cast<std::size_t>(got));
        }
        return out + " (no end within four minutes)";
    }

private:
    int ready_[2]{-1, -1};
    int go_[2]{-1, -1};
    int answer_[2]{-1, -1};
    pid_t pid_ = -1;
};

// The index files an earlier version kept for a database in the runtime
// folder or /dev/shm, named after the database file's device and inode.
std::vector<fs::path> stand_ins_of(const fs::path& database, const std::vector<fs::path>& folders) {
    struct stat info {};
    std::vector<fs::path> found;
    if (::stat(database.c_str(), &info) != 0) return found;
    const std::string name = fmt::format("index-{:x}-{:x}", static_cast<std::uint64_t>(info.st_dev),
                                         static_cast<std::uint64_t>(info.st_ino));
    for (const fs::path& folder : folders) {
        for (const char* suffix : {"", "-shm", "-wal"}) {
            if (fs::exists(folder / (name + suffix))) found.push_back(folder / (name + suffix));
        }
    }
    return found;
}

struct Case {
    const char* what;
    Writer first, second;
    bool stock_writer_killed_before = false;
};

void two_writers(const Case& c) {
    TempFolder dir;
    const fs::path database = dir / "Statements/transactions.sqlite";
    const std::vector<fs::path> runtimes{dir / "run-A", dir / "run-B"};
    for (const fs::path& runtime : runtimes) {
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
    }
    auto placed = [&](Writer writer) {
        if (writer.runtime) writer.runtime = (dir / ("run-" + *writer.runtime)).string();
        return writer;
    };
    // The store as the program makes it, closed.
    ASSERT_TRUE(open_database(database).has_value());
    int plain_rows = 0;
    if (c.stock_writer_killed_before) {
        StoppedChild killed([&] {
            auto* plain = new PlainConnection(database);  // held open until the kill
            return plain
                ->run("PRAGMA journal_mode = WAL; CREATE TABLE other_program(v TEXT); "
                      "INSERT INTO other_program(v) VALUES ('before the kill')")
                .empty();
        });
        ASSERT_TRUE(killed.started());
        killed.kill();
        ASSERT_TRUE(fs::exists(database.native() + "-shm"));
        plain_rows = 1;
    }

    WriterProcess first(database, placed(c.first), 1);
    ASSERT_TRUE(first.ready());
    WriterProcess second(database, placed(c.second), 2);
    ASSERT_TRUE(second.ready());
    first.go();
    second.go();
    const std::string whole = fmt::format("{} done", kWrites);
    const std::string first_did = first.answer();
    const std::string second_did = second.answer();
    EXPECT_EQ(first_did, whole);
    EXPECT_EQ(second_did, whole);

    int window_rows = 0;
    for (const auto& [writer, did] : {std::pair{c.first, first_did}, std::pair{c.second, second_did}}) {
        (writer.kind == Kind::Window ? window_rows : plain_rows) += std::atoi(did.c_str());
    }
    {
        PlainConnection check(database);
        EXPECT_EQ(check.single("PRAGMA integrity_check"), "ok");
    }
    // Read by another program while the program has the store open.
    auto held = open_database(database);
    ASSERT_TRUE(held) << held.error().text();
    EXPECT_EQ(single(*held, "SELECT COUNT(*) FROM statements"), std::to_string(window_rows));
    PlainConnection other(database);
    EXPECT_EQ(other.single("SELECT COUNT(*) FROM statements"), std::to_string(window_rows));
    if (plain_rows > 0) {
        EXPECT_EQ(other.single("SELECT COUNT(*) FROM other_program"), std::to_string(plain_rows));
    }
    const std::vector<fs::path> folders{runtimes[0] / "kavero-zederarevo", runtimes[1] / "kavero-zederarevo",
                                        fmt::format("/dev/shm/kavero-zederarevo-{}", ::geteuid())};
    EXPECT_EQ(stand_ins_of(database, folders), std::vector<fs::path>{});
}

TEST(StoreSharedByTwoWriters, StaysWholeAndKeepsEveryAcknowledgedWrite) {
    const std::vector<Case> cases{
        {"two windows of one login (control)", {Kind::Window, "A"}, {Kind::Window, "A"}},
        {"a window from the desktop beside one from a login without a runtime folder",
         {Kind::Window, "A"},
         {Kind::Window, std::nullopt}},
        {"two windows with different runtime folders", {Kind::Window, "A"}, {Kind::Window, "B"}},
        {"a window whose runtime folder is removed midway", {Kind::Window, "A", true}, {Kind::Window, "A"}},
        {"a plain SQLite connection that wrote first and stays open", {Kind::OtherProgram, "A"}, {Kind::Window, "A"}},
        {"an older version of the program in the log's mode, reading through a memory map",
         {Kind::OlderVersion, "A"},
         {Kind::Window, "A"}},
        {"two windows after a stock writer was killed, leaving its log and index",
         {Kind::Window, "A"},
         {Kind::Window, "A"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        two_writers(c);
    }
}

}  // namespace
}  // namespace kz
