// The commands that write for long (backups, restores, rules applied to
// every row, a year archived), called as the window calls commands: posted
// on its one command thread. Each is held on a statements folder whose disk
// stalls (a FUSE mount whose process is stopped), so the test knows it is
// still running while the other pages' commands are called.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "app_fixture.h"
#include "bind_mount.h"
#include "commands/command_table.h"
#include "shell/command_thread.h"
#include "store/backups.h"
#include "store/database.h"

namespace kz {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::AppFixture;
using namespace std::chrono_literals;

// Generous: a loaded machine answers in far less; only a command that
// waits behind the held one takes this long.
constexpr auto kAnswerWait = 60s;

// What answered, in the order it answered.
class Answers {
public:
    void note(const std::string& name) {
        const std::lock_guard lock(mutex_);
        order_.push_back(name);
    }
    std::vector<std::string> order() const {
        const std::lock_guard lock(mutex_);
        return order_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> order_;
};

// A call as the window makes it: dispatched on the window's command thread.
std::shared_future<CommandAnswer> post(CommandThread& thread, AppContext& app, const std::string& name, json args,
                                       Answers* answers = nullptr) {
    auto promise = std::make_shared<std::promise<CommandAnswer>>();
    auto future = promise->get_future().share();
    thread.post([&app, promise, name, args, answers] {
        const bool known = dispatch_command(CommandCall{name, args, false}, [promise, name, answers](CommandAnswer a) {
            if (answers) answers->note(name);
            promise->set_value(std::move(a));
        }, app);
        if (!known) promise->set_value(CommandAnswer::error("no such command"));
    });
    return future;
}

bool answered(const std::shared_future<CommandAnswer>& f, std::chrono::seconds wait = 0s) {
    return f.wait_for(wait) == std::future_status::ready;
}

// A data folder whose Statements folder (the default home of the database)
// lies on a disk of its own that the test can stall.
struct SlowStatements {
    AppFixture f;
    fs::path data = f.folder_ / "Kavero Zederarevo";
    fs::path statements = data / "Statements";
    std::optional<testing::BindMount> mount;

    SlowStatements() {
        fs::create_directories(statements);
        fs::create_directories(data / "Plugins");
        fs::create_directories(f.folder_ / "slow-disk");
        mount.emplace(f.folder_ / "slow-disk", statements);
        if (!mount->mounted()) return;
        // config.yaml on disk, as a backup reads it.
        EXPECT_TRUE(f.call("set_auto_fetch", {{"enabled", false}}).answer.ok());
    }
    bool mounted() const { return mount->mounted(); }
};

// The pages' own commands while a long one runs: accounts (Sources), the
// settings (Settings, Export, Guide), the plugin files (Parsers, Rules) and
// the manual items (Sources). None of them reads the stalled folder.
const char* const kOtherPages[] = {"list_accounts", "get_settings", "list_plugins", "manual_items_info"};

TEST(LongWrites, OtherPagesAnswerWhileOneIsHeldOnAStalledDisk) {
    struct Case {
        const char* command;
        // Made before the disk stalls; the command's arguments.
        std::function<json(SlowStatements&)> prepare;
        bool succeeds;
    } const cases[] = {
        {"export_backup",
         [](SlowStatements& s) {
             return json{{"dest", (s.statements / "backup.zip").string()}, {"includeStatements", false}};
         },
         true},
        {"import_backup",
         [](SlowStatements& s) {
             const auto made = s.f.call("export_backup", {{"dest", (s.statements / "backup.zip").string()},
                                                          {"includeStatements", false}});
             EXPECT_TRUE(made.answer.ok()) << made.answer.body;
             return json{{"path", (s.statements / "backup.zip").string()}};
         },
         true},
        {"apply_rules",
         [](SlowStatements& s) {
             EXPECT_TRUE(open_database(s.statements / "transactions.sqlite").has_value());
             return json::object();
         },
         true},
        {"restore_db_backup",
         [](SlowStatements& s) {
             const auto database = s.statements / "transactions.sqlite";
             auto connection = open_database(database);
             EXPECT_TRUE(connection.has_value());
             const auto backup = backup_database(*connection, database, "apply rules");
             EXPECT_TRUE(backup.has_value());
             return json{{"path", backup ? backup->string() : ""}};
         },
         true},
        {"archive_statement_year",
         [](SlowStatements& s) {
             s.f.folder_.write(s.statements.lexically_relative(s.f.folder_.path()) / "Bank/2020-03/statement.pdf", "%PDF");
             return json{{"year", "2020"}};
         },
         true},
        {"restore_kvr_backup",
         [](SlowStatements& s) {
             fs::create_directories(s.statements / "Kavero");
             s.f.store_.lock()->config.settings.kvr_folder = (s.statements / "Kavero").string();
             return json{{"backup", "20260101_000000"}};
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        SlowStatements s;
        if (!s.mounted()) GTEST_SKIP() << "bindfs over FUSE is not available here";
        const json args = c.prepare(s);
        s.mount->stall();
        CommandThread thread;
        const testing::ResumeOnExit resume{*s.mount};

        const auto held = post(thread, s.f.app_, c.command, args);
        for (const char* other : kOtherPages) {
            const auto answer = post(thread, s.f.app_, other, json::object());
            ASSERT_TRUE(answered(answer, kAnswerWait)) << other << " waited behind " << c.command;
            EXPECT_TRUE(answer.get().ok()) << other << ": " << answer.get().body;
        }
        EXPECT_FALSE(answered(held)) << "not held by the stalled disk: " << held.get().body;

        s.mount->resume();
        ASSERT_TRUE(answered(held, kAnswerWait));
        EXPECT_EQ(held.get().ok(), c.succeeds) << held.get().body;
    }
}

// As on the window's one thread before, the long writers take turns: one
// called after another that is still writing waits for it.
TEST(LongWrites, TheyTakeTurnsInCallOrder) {
    SlowStatements s;
    if (!s.mounted()) GTEST_SKIP() << "bindfs over FUSE is not available here";
    // The restore's Kavero folder is on the quick disk: alone it answers at once.
    fs::create_directories(s.f.folder_ / "Kavero");
    s.f.store_.lock()->config.settings.kvr_folder = (s.f.folder_ / "Kavero").string();
    s.mount->stall();
    CommandThread thread;
    const testing::ResumeOnExit resume{*s.mount};
    Answers answers;

    const auto backup = post(thread, s.f.app_, "export_backup",
                             {{"dest", (s.statements / "backup.zip").string()}, {"includeStatements", false}}, &answers);
    const auto restore = post(thread, s.f.app_, "restore_kvr_backup", {{"backup", "20260101_000000"}}, &answers);
    ASSERT_TRUE(answered(post(thread, s.f.app_, "list_accounts", json::object()), kAnswerWait));
    EXPECT_FALSE(answered(restore));

    s.mount->resume();
    ASSERT_TRUE(answered(backup, kAnswerWait));
    ASSERT_TRUE(answered(restore, kAnswerWait));
    EXPECT_EQ(answers.order(), (std::vector<std::string>{"export_backup", "restore_kvr_backup"}));
}

// An import replaces the database and the files that a running job may be
// working on: it moves them in only once the job has ended, while the
// window's commands go on.
TEST(LongWrites, AnImportMovesItsFilesInOnceTheRunningJobHasEnded) {
    SlowStatements s;
    if (!s.mounted()) GTEST_SKIP() << "bindfs over FUSE is not available here";
    const auto zip = s.f.folder_ / "backup.zip";
    ASSERT_TRUE(s.f.call("export_backup", {{"dest", zip.string()}, {"includeStatements", false}}).answer.ok());
    s.mount->stall();
    CommandThread thread;
    const testing::ResumeOnExit resume{*s.mount};
    Answers answers;

    // A job reading a statement file on the stalled disk.
    const auto job = post(thread, s.f.app_, "preview_parse",
                          {{"content", ""},
                           {"filePath", (s.statements / "Bank/2026-01/statement.csv").string()},
                           {"password", {{"kind", "none"}}}},
                          &answers);
    const auto until = std::chrono::steady_clock::now() + kAnswerWait;
    while (s.f.app_.folder_gate->jobs_inside() == 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
    }
    ASSERT_EQ(s.f.app_.folder_gate->jobs_inside(), 1u);
    const auto import = post(thread, s.f.app_, "import_backup", {{"path", zip.string()}}, &answers);
    ASSERT_TRUE(answered(post(thread, s.f.app_, "list_accounts", json::object()), kAnswerWait));
    EXPECT_FALSE(answered(import)) << import.get().body;

    s.mount->resume();
    ASSERT_TRUE(answered(import, kAnswerWait));
    EXPECT_TRUE(import.get().ok()) << import.get().body;
    EXPECT_EQ(answers.order(), (std::vector<std::string>{"preview_parse", "import_backup"}));
}

// A job still inside the data folder (a statement run, a fetch) keeps an
// import from moving its files in, on any disk; the window's commands go on
// meanwhile, and the import moves them in once the job has left.
TEST(LongWrites, AnImportWaitsForAJobInsideTheDataFolder) {
    AppFixture f;
    fs::create_directories(f.folder_ / "Kavero Zederarevo/Plugins");
    ASSERT_TRUE(f.call("set_auto_fetch", {{"enabled", false}}).answer.ok());
    const auto zip = f.folder_ / "backup.zip";
    ASSERT_TRUE(f.call("export_backup", {{"dest", zip.string()}, {"includeStatements", false}}).answer.ok());
    ASSERT_TRUE(f.call("set_auto_fetch", {{"enabled", true}}).answer.ok());
    const auto auto_fetch = [&f] { return f.call("get_settings").value().at("autoFetchOnStartup").get<bool>(); };

    std::optional<DataFolderGate::Pass> job(f.app_.folder_gate->enter_job());
    CommandThread thread;
    const auto import = post(thread, f.app_, "import_backup", {{"path", zip.string()}});
    const auto until = std::chrono::steady_clock::now() + kAnswerWait;
    while (!f.app_.folder_gate->close_waiting() && !answered(import) && std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
    }
    ASSERT_FALSE(answered(import)) << "moved in beside the job: " << import.get().body;
    ASSERT_TRUE(f.app_.folder_gate->close_waiting());
    EXPECT_TRUE(auto_fetch()) << "the folder as it was while the job works in it";

    job.reset();
    ASSERT_TRUE(answered(import, kAnswerWait));
    EXPECT_TRUE(import.get().ok()) << import.get().body;
    EXPECT_FALSE(auto_fetch()) << "the imported settings";
}

TEST(LongWrites, AreTheSixThatWriteForLong) {
    const std::set<std::string_view> long_writers = {"apply_rules",       "archive_statement_year",
                                                     "export_backup",     "import_backup",
                                                     "restore_db_backup", "restore_kvr_backup"};
    for (const auto& spec : command_table()) {
        EXPECT_EQ(spec.writes_long, long_writers.contains(spec.name)) << spec.name;
        if (spec.writes_long) {
            EXPECT_EQ(spec.runs, Runs::Sync) << spec.name;
        }
    }
}

}  // namespace
}  // namespace kz
