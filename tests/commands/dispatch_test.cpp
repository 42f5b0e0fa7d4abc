/*
 * Drives the command table, the dispatcher, the data folder's gate and the task runtime together,
 * mostly through a fixture that turns a call's callback into a plain answer. The table tests fix
 * the set of names and which of them may overlap; the dispatch tests send JSON arguments in and
 * compare the text that comes out. Where a test has to tell a waiting call from an answered one,
 * the call runs on a thread of its own and the wait for it is bounded.
 */
#include "commands/dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <future>
#include <set>

#include "app_fixture.h"
#include "commands/command_table.h"
#include "shell/command_thread.h"
#include "kvr/folder_lock.h"
#include "stopped_lock_holder.h"
#include "store/database.h"

namespace kz {
namespace {

using testing::AppFixture;

// A new command belongs here and in the count of 66 below; the loops over this list also decide
// which names are called with no arguments and checked for shared access.
const char* const kAllCommands[] = {
    "add_statements", "app_folder_info", "apply_rules", "archive_statement_year", "build_prompt",
    "build_rule_prompt", "create_manual_items_file", "data_rows", "default_save_path", "delete_account",
    "delete_plugin", "delete_sender", "export_backup", "export_csv", "export_info", "fetch_statements",
    "get_settings", "ignored_rows", "import_backup", "inspect_backup", "kvr_export", "kvr_files", "kvr_write",
    "library_check", "library_install", "library_installed", "library_suggest", "list_accounts",
    "list_db_backups", "list_email_providers", "list_plugins", "list_statement_files", "manual_items_info",
    "microsoft_sign_in_poll", "microsoft_sign_in_start", "parse_rule_plugin", "plugin_format", "preview_parse",
    "read_file_bytes", "read_plugin", "remove_statement_months", "remove_statements", "reread_statements",
    "resolve_password", "restore_db_backup", "restore_kvr_backup", "rule_format", "rule_preview", "run_plugin",
    "save_account", "save_plugin", "save_sender", "save_settings", "save_text_file", "set_auto_export",
    "set_auto_fetch", "set_kvr_folder", "share_prepare", "share_send", "statement_overview", "stored_statements",
    "test_connection", "unclassified_months", "update_data", "validate_plugin", "yaml_from_ai_reply",
};

TEST(CommandTable, HoldsTheSixtySixNames) {
    std::set<std::string_view> names;
    // Equal sizes of set and table rule out a duplicate name; 66 names with all 66 of the list
    // among them leave no room for an unlisted one.
    for (const auto& spec : command_table()) names.insert(spec.name);
    EXPECT_EQ(names.size(), 66u);
    EXPECT_EQ(command_table().size(), 66u);
    for (const char* name : kAllCommands) EXPECT_TRUE(names.contains(name)) << name;
    std::size_t async = 0;
    for (const auto& spec : command_table()) async += spec.runs == Runs::Async;
    EXPECT_EQ(async, 16u);
    for (const auto& spec : command_table()) {
        // The shortest names, such as data_rows, have 9 characters and create_manual_items_file
        // has the most, 24; no name has 21.
        EXPECT_TRUE(spec.name.size() >= 9 && spec.name.size() <= 24 && spec.name.size() != 21) << spec.name;
    }
}

// Only the Data page's row loads may run beside other calls: each reads
// through a connection of its own and changes nothing.
TEST(CommandTable, OnlyTheRowReadsRunBesideOtherCalls) {
    const std::set<std::string_view> reads = {"data_rows", "ignored_rows", "unclassified_months"};
    // Asks for both answers: true for the three reads, false for the other 63, so a command that
    // writes can't slip in.
    for (const char* name : kAllCommands) EXPECT_EQ(command_only_reads(name), reads.contains(name)) << name;
    EXPECT_FALSE(command_only_reads("Data_rows"));
    EXPECT_FALSE(command_only_reads("plugin:dialog|open"));
}

// The row reads run beside each other, and on a store of an older version
// the first opening migrates it: each must still answer what it answers
// alone. The race needs several rounds to show.
TEST(CommandTable, RowReadsPostedTogetherOnAnOldStoreAllAnswer) {
    const std::vector<std::pair<std::string, nlohmann::json>> reads{
        {"data_rows", {{"table", "income"}}},
        {"data_rows", {{"table", "expense"}}},
        {"ignored_rows", nlohmann::json::object()},
        {"unclassified_months", nlohmann::json::object()},
    };
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        // A new fixture each round, because the migration runs only on the first opening of the
        // copied file.
        AppFixture f;
        const auto database = f.folder_ / "Statements/transactions.sqlite";
        std::filesystem::create_directories(database.parent_path());
        std::filesystem::copy_file(std::filesystem::path(KZ_FIXTURES) / "store/pre_identity.sqlite", database);
        f.store_.lock()->config.settings.database_path = database.string();

        // Sized beforehand, so each call writes its own element and the vector never moves under
        // them.
        std::vector<CommandAnswer> together(reads.size());
        {
            // The thread object ends with this block, which must see the posted calls through
            // before their answers are read.
            CommandThread thread(reads.size());
            for (std::size_t i = 0; i < reads.size(); ++i) {
                thread.post([&, i] { together[i] = f.call(reads[i].first, reads[i].second).answer; },
                            CommandAccess::Shared);
            }
        }
        for (std::size_t i = 0; i < reads.size(); ++i) {
            // Runs after the race, on a store already migrated, and so gives the answer the shared
            // call is measured against.
            const auto alone = f.call(reads[i].first, reads[i].second).answer;
            ASSERT_TRUE(alone.ok()) << alone.body;
            EXPECT_TRUE(together[i].ok()) << reads[i].first << ": " << together[i].body;
            EXPECT_EQ(together[i].body, alone.body) << reads[i].first;
        }
    }
}

// How many descriptors of this process have `file` open.
int descriptors_on(const std::filesystem::path& file) {
    // The links under /proc/self/fd show resolved paths, so the wanted one is resolved too;
    // canonical throws if the file doesn't exist.
    const auto wanted = std::filesystem::canonical(file);
    int count = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        std::error_code unreadable;
        // A descriptor closed since the listing gives an error and an empty path, which matches
        // nothing; sockets and pipes have link texts that are no file's path.
        if (std::filesystem::read_symlink(entry.path(), unreadable) == wanted) ++count;
    }
    return count;
}

// The rows the rule preview keeps (and the connection that holds the
// database file open) last only while a rule editor types.
TEST(Dispatch, TheKeptPreviewRowsGoOnceAnotherCommandRuns) {
    AppFixture f;
    const auto database = f.folder_ / "Statements/transactions.sqlite";
    // Creates the file; the connection is a temporary that ends with the statement, so the counts
    // below see only what the commands hold.
    ASSERT_TRUE(open_database(database).has_value());
    {
        auto locked = f.store_.lock();
        locked->config.settings.database_path = database.string();
        locked->config.settings.plugins_dir = (f.folder_ / "Plugins").string();
    }
    const nlohmann::json edit = {{"fileName", "base-rule.yaml"}, {"content", "name: Base\nrules: []\n"}};
    ASSERT_TRUE(f.call("rule_preview", edit).answer.ok());
    EXPECT_EQ(descriptors_on(database), 1);
    // The rule editor also parses while its user types, so this command is an exception that
    // leaves the kept connection in place.
    ASSERT_TRUE(f.call("parse_rule_plugin", {{"content", edit["content"]}}).known);
    EXPECT_EQ(descriptors_on(database), 1);
    // Renews the kept rows, so the fall from 1 to 0 is the work of list_accounts alone.
    ASSERT_TRUE(f.call("rule_preview", edit).answer.ok());
    ASSERT_TRUE(f.call("list_accounts").answer.ok());
    EXPECT_EQ(descriptors_on(database), 0);
}

TEST(Dispatch, EveryNameIsAnsweredOnceAndOthersAreRefused) {
    AppFixture f;
    for (const char* name : kAllCommands) {
        // get() in the fixture would block for good on a command that never answers, so reaching
        // the next line is itself part of the check.
        const auto a = f.call(name);
        EXPECT_TRUE(a.known) << name;
        // With no arguments every command answers: a result, a decoding
        // message or its own failure, always one JSON value.
        EXPECT_FALSE(a.answer.body.empty()) << name;
    }
    // Wrong case, a trailing space, nothing, a mere prefix and an unknown name: the lookup neither
    // trims nor folds.
    for (const char* name : {"List_accounts", "list_accounts ", "", "list", "no_such_command"}) {
        EXPECT_FALSE(f.call(name).known) << name;
    }
    EXPECT_EQ(command_not_found_text("List_accounts"), "Command List_accounts not found");
}

TEST(Dispatch, ArgumentMessages) {
    AppFixture f;
    // Messages name the JSON key as the window sends it, and only the first bad argument:
    // remove_statement_months gets a wrong months and a wrong deleteFiles and complains of months
    // alone. Keys are case-sensitive, so Req leaves req missing. The share_prepare row passes the
    // decoding, so its text is the command's own.
    struct Case {
        const char* command;
        const char* args;
        const char* message;
    } const cases[] = {
        {"read_file_bytes", "{}",
         "invalid args `path` for command `read_file_bytes`: command read_file_bytes missing required key path"},
        {"save_account", R"({"Req":{}})",
         "invalid args `req` for command `save_account`: command save_account missing required key req"},
        {"delete_account", R"({"id":5})", "invalid args `id` for command `delete_account`: invalid type: integer `5`, expected a string"},
        {"remove_statement_months", R"({"months":"x","deleteFiles":"y"})",
         "invalid args `months` for command `remove_statement_months`: invalid type: string \"x\", expected a sequence"},
        {"remove_statements", R"({"ids":["a"],"deleteFiles":false})",
         "invalid args `ids` for command `remove_statements`: invalid type: string \"a\", expected i64"},
        {"data_rows", R"({"table":"Income"})",
         "invalid args `table` for command `data_rows`: unknown variant `Income`, expected one of `networth`, `income`, `expense`"},
        {"validate_plugin", R"({"content":"x","kind":"Parser"})",
         "invalid args `kind` for command `validate_plugin`: unknown variant `Parser`, expected `parser` or `rule`"},
        {"resolve_password", R"({"source":{"kind":"typed"}})",
         "invalid args `source` for command `resolve_password`: missing field `password`"},
        {"build_prompt", R"({"req":null})",
         "invalid args `req` for command `build_prompt`: invalid type: null, expected struct PromptRequest"},
        {"kvr_export", "{}", "invalid args `write` for command `kvr_export`: command kvr_export missing required key write"},
        {"reread_statements", R"({"from":"2026-01"})",
         "invalid args `to` for command `reread_statements`: command reread_statements missing required key to"},
        {"save_sender", R"({"sender":{}})",
         "invalid args `accountId` for command `save_sender`: command save_sender missing required key accountId"},
        {"library_install", "{}",
         "invalid args `path` for command `library_install`: command library_install missing required key path"},
        {"test_connection", R"({"account":{}})",
         "invalid args `account` for command `test_connection`: missing field `id`"},
        {"share_send", R"({"fileName":"a"})",
         "invalid args `details` for command `share_send`: command share_send missing required key details"},
        {"share_prepare", R"({"fileName":"a"})",
         "'a' isn't a valid plugin file name: it must end in .yaml and contain 'parser' or 'rule'"},
        {"save_settings", R"({"settings":null})",
         "invalid args `settings` for command `save_settings`: invalid type: null, expected struct Settings"},
    };
    for (const auto& c : cases) {
        const auto a = f.call(c.command, nlohmann::json::parse(c.args));
        ASSERT_TRUE(a.known) << c.command;
        EXPECT_FALSE(a.answer.ok()) << c.command;
        EXPECT_EQ(a.value(), c.message) << c.command;
    }
}

TEST(Dispatch, FileCommands) {
    AppFixture f;
    const auto path = (f.folder_ / "note.txt").string();
    // The surplus key extra is ignored, and success without a result is the JSON text null.
    EXPECT_EQ(f.call("save_text_file", {{"path", path}, {"text", "first"}, {"extra", 1}}).answer.body, "null");
    EXPECT_EQ(f.call("save_text_file", {{"path", path}, {"text", "line\r\nsecond"}}).answer.body, "null");
    EXPECT_EQ(f.folder_.read("note.txt"), "line\r\nsecond");
    const auto bytes = f.call("read_file_bytes", {{"path", path}});
    // File contents come back raw, not as JSON, so value() must not be used on this body.
    EXPECT_EQ(bytes.answer.kind, CommandAnswer::Kind::Bytes);
    EXPECT_EQ(bytes.answer.body, "line\r\nsecond");
    const auto missing = f.call("read_file_bytes", {{"path", (f.folder_ / "none").string()}});
    EXPECT_TRUE(missing.value().get<std::string>().starts_with("I/O error: ")) << missing.answer.body;
    const auto no_folder = f.call("save_text_file", {{"path", (f.folder_ / "no/such/x.txt").string()}, {"text", "t"}});
    EXPECT_TRUE(no_folder.value().get<std::string>().starts_with("I/O error: "));
}

// While another process holds Kavero's folder (an export of another
// window, or another program), the window's commands on it answer after
// their short wait instead of holding every other page's commands for an
// export's wait, and say who holds it.
TEST(Dispatch, WindowCommandsOnAHeldKaveroFolderAnswerSoon) {
    // The arguments decode without error, so each command gets as far as the folder's lock.
    const char* commands[][2] = {
        {"kvr_files", "{}"},
        {"kvr_write", R"({"suffix": "", "writes": []})"},
        {"restore_kvr_backup", R"({"backup": "20260101_000000"})"},
    };
    AppFixture f;
    const auto kvr = f.folder_ / "Kavero";
    std::filesystem::create_directories(kvr);
    f.store_.lock()->config.settings.kvr_folder = kvr.string();
    const struct {
        const char* holder;
        // With the mark, the refusal speaks of this program's own windows; with nullptr the lock
        // is anonymous, and the text blames another program and gives the folder.
        void (*mark)(int);
        std::string message;
    } holders[] = {
        {"another window", mark_kvr_folder_held,
         "Kavero's data folder is busy: an export or another window of this program is writing it. Try again in a "
         "moment."},
        {"another program", nullptr,
         "Another program holds a lock on Kavero's data folder " + kvr.string() +
             ". Close that program or wait until it lets go, then try again."},
    };
    for (const auto& h : holders) {
        // Made anew for each case, so the earlier lock is gone before the next kind of holder
        // takes it.
        testing::StoppedLockHolder holder(kvr, h.mark);
        ASSERT_TRUE(holder.stopped()) << h.holder;
        for (const auto& [command, args] : commands) {
            auto answer = std::async(std::launch::async, [&] { return f.call(command, nlohmann::json::parse(args)); });
            // Many times the window's wait, and well short of an export's.
            ASSERT_EQ(answer.wait_for(std::chrono::seconds(20)), std::future_status::ready) << h.holder << command;
            EXPECT_EQ(answer.get().value(), h.message) << h.holder << ": " << command;
        }
    }
}

// While an import moves its files in, the window's commands and the jobs of
// the long-running ones wait at the data folder's gate; they go on once the
// move is over. (A call that ran beside the move could read or write the
// folder half replaced.)
TEST(Dispatch, CallsWaitWhileTheDataFolderGateIsClosed) {
    using namespace std::chrono_literals;
    AppFixture f;
    // A window command, a synchronous one and the job of an asynchronous one.
    for (const char* name : {"list_accounts", "get_settings", "statement_overview"}) {
        // A zero wait succeeds only with nobody inside, so this also shows that the call of the
        // round before has left the gate.
        auto closed = f.app_.folder_gate->close(0s);
        ASSERT_TRUE(closed.has_value());
        auto answer = std::async(std::launch::async, [&f, name] { return f.call(name); });
        // A bounded look: only a call that passes the closed gate answers.
        EXPECT_EQ(answer.wait_for(1s), std::future_status::timeout) << name << " answered beside the move";
        closed.reset();
        ASSERT_EQ(answer.wait_for(30s), std::future_status::ready) << name;
        EXPECT_TRUE(answer.get().known) << name;
    }
}

TEST(TaskRuntime, JobsOverlap) {
    // Each job waits for the other: they can only both finish if they run at
    // the same time.
    TaskRuntime runtime;
    // Run one after the other, the first job would stay at the barrier for good and wait_idle
    // would return false after 30 seconds.
    std::barrier meet(2);
    std::atomic<int> done{0};
    for (int i = 0; i < 2; ++i) {
        runtime.spawn([&](std::uint64_t) {
            meet.arrive_and_wait();
            ++done;
        });
    }
    // The jobs refer to meet and done, so both must have ended before done is read and the locals
    // go.
    ASSERT_TRUE(runtime.wait_idle(std::chrono::seconds(30)));
    EXPECT_EQ(done, 2);
}

TEST(TaskRuntime, TasksAreNumberedFromOne) {
    TaskRuntime runtime;
    std::mutex m;
    std::vector<std::uint64_t> numbers;
    for (int i = 0; i < 3; ++i) {
        runtime.spawn([&](std::uint64_t task) {
            // Jobs may overlap, so the vector needs the lock, and their order of finishing is
            // open, hence the sort below.
            std::lock_guard lock(m);
            numbers.push_back(task);
        });
    }
    ASSERT_TRUE(runtime.wait_idle(std::chrono::seconds(30)));
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers, (std::vector<std::uint64_t>{1, 2, 3}));
}

TEST(TaskRuntime, AJobStillRunningDoesNotHoldUpTheEnd) {
    auto release = std::make_shared<std::promise<void>>();
    auto released = release->get_future().share();
    {
        TaskRuntime runtime;
        // The job holds its own copy of the shared future, since it outlives both the runtime and
        // this block.
        runtime.spawn([released](std::uint64_t) { released.wait(); });
        EXPECT_FALSE(runtime.wait_idle(std::chrono::milliseconds(50)));
    }  // the destructor returns although the job waits
    release->set_value();
}

TEST(TaskRuntime, PanicTexts) {
    const std::string message = "bad \"quote\"\nline\ttab\x01";
    EXPECT_EQ(panic_text(7, &message), "task 7 panicked with message \"bad \\\"quote\\\"\\nline\\ttab\\u{1}\"");
    // With no message the text stops after the word panicked, with no empty quotes.
    EXPECT_EQ(panic_text(3, nullptr), "task 3 panicked");
}

}  // namespace
}  // namespace kz
