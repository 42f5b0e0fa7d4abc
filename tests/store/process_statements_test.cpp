#include "store/process_statements.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>

#include "../reading/reading_test_support.h"
#include "../temp_folder.h"
#include "bank_parser.h"
#include "store_test_support.h"
#include "store/read_failures.h"
#include "store/read_with_parser.h"
#include "store/statement_storage.h"

namespace kz {
namespace {

using testing::TempFolder;

using testing::kBankParser;

class ProcessStatements : public ::testing::Test {
protected:
    void SetUp() override {
        settings_.plugins_dir = (folder_ / "Plugins").string();
        settings_.database_path = (folder_ / "Statements/transactions.sqlite").string();
        folder_.write("Plugins/bank-parser.yaml", kBankParser);
        account_.id = "a";
        account_.label = "Me";
        account_.save_path = (folder_ / "Statements").string();
        account_.senders.push_back({"s1", "x@bank.example", "Bank", "", false, "bank-parser.yaml"});
        account_.senders.push_back({"s2", "y@other.example", "Other", "", false, "missing-parser.yaml"});
        account_.senders.push_back({"s3", "z@third.example", "Third", "", false, "missing-parser.yaml"});
        account_.senders.push_back({"s4", "w@none.example", "None", "", false, std::nullopt});
    }

    ReceivedFile file(const std::string& sender, const std::string& folder, const std::string& month,
                      const std::string& name, const std::string& fixture = "statement.pdf") {
        const std::string rel = folder + "/" + month + "/Me - " + folder + " - " + name;
        folder_.write("Statements/" + rel, testing::fixture_bytes(fixture));
        ReceivedFile f;
        f.sender_id = sender;
        f.file_name = "Me - " + folder + " - " + name;
        f.path = (folder_ / "Statements" / rel).string();
        f.save = SaveOutcome::AlreadySaved;
        return f;
    }

    ImportSummary run(const std::vector<ReceivedFile>& files, bool reread = false) {
        return process_statement_files(settings_, account_, files, reread, passwords_);
    }

    TempFolder folder_;
    Settings settings_;
    EmailAccount account_;
    StatementPasswordReader passwords_ = [](std::string_view, std::string_view) -> Result<std::optional<std::string>> {
        return std::nullopt;
    };
};

TEST_F(ProcessStatements, NothingToDoTouchesNothing) {
    ReceivedFile failed = file("s1", "Bank", "2024-01", "a.pdf");
    failed.save = SaveOutcome::Failed;
    ReceivedFile no_path = failed;
    no_path.save = SaveOutcome::Saved;
    no_path.path.reset();
    EXPECT_EQ(run({failed, no_path}), ImportSummary{});
    EXPECT_FALSE(std::filesystem::exists(folder_ / "Statements/transactions.sqlite"));
}

TEST_F(ProcessStatements, CountsAndErrorsPerFile) {
    const auto summary = run({file("s1", "Bank", "2024-01", "a.pdf"), file("s1", "Bank", "2024-01", "a.csv"),
                              file("s2", "Other", "2024-01", "b.pdf"), file("s3", "Third", "2024-01", "c.pdf"),
                              file("s4", "None", "2024-01", "d.pdf"), file("nobody", "Bank", "2024-01", "e.pdf")});
    EXPECT_EQ(summary.parsed, 1u);
    EXPECT_EQ(summary.rows, 4u);
    EXPECT_EQ(summary.no_parser, 2u);
    EXPECT_EQ(summary.already_parsed, 0u);  // e.pdf has a.pdf's bytes but no sender
    ASSERT_EQ(summary.errors.size(), 2u);
    EXPECT_TRUE(summary.errors[0].starts_with("Me - Other - b.pdf: can't read missing-parser.yaml: ")) << summary.errors[0];
    // A plugin that cannot be used is no failure of the file itself.
    EXPECT_TRUE(load_read_failures(settings_.database_path).empty());
}

TEST_F(ProcessStatements, AlreadyStoredFilesAndReReading) {
    const auto first = file("s1", "Bank", "2024-01", "a.pdf");
    ASSERT_EQ(run({first}).parsed, 1u);
    const auto stored_path = [&] {
        auto connection = open_database(settings_.database_path).value();
        return testing_support::single(connection, "SELECT file_path FROM statements");
    };
    // The same bytes under a new name while its file is still there: a copy,
    // counted as read, and the statement stays with its file, whichever of
    // the two a run takes last.
    const auto moved = file("s1", "Bank", "2024-02", "moved.pdf");
    EXPECT_EQ(run({moved}).already_parsed, 1u);
    EXPECT_EQ(stored_path(), *first.path);
    EXPECT_EQ(run({first, moved}).already_parsed, 2u);
    EXPECT_EQ(stored_path(), *first.path);
    // Its file gone, the statement follows the file to its new name.
    std::filesystem::remove(*first.path);
    EXPECT_EQ(run({moved}).already_parsed, 1u);
    EXPECT_EQ(stored_path(), *moved.path);
    EXPECT_EQ(run({moved}).already_parsed, 1u);
    EXPECT_EQ(run({moved}, true).parsed, 1u);
    // A statement another plugin stored is kept, even when re-reading.
    folder_.write("Plugins/other-parser.yaml", kBankParser);
    account_.senders[0].parser_plugin = "other-parser.yaml";
    EXPECT_EQ(run({moved}, true).already_parsed, 1u);
    auto connection = open_database(settings_.database_path);
    ASSERT_TRUE(connection);
    EXPECT_EQ(*plugin_of_statement(*connection, file_hash(testing::fixture_bytes("statement.pdf"))),
              std::optional<std::string>("bank-parser.yaml"));
}

// Files stored before the run and new ones mixed: each new one is read, a
// second copy of new bytes counts as read, and the errors keep the files' order.
TEST_F(ProcessStatements, StoredAndNewFilesInOneRun) {
    const auto stored = file("s1", "Bank", "2024-01", "a.pdf");
    ASSERT_EQ(run({stored}).parsed, 1u);
    // Bytes after a PDF's end are ignored by its readers: new bytes, same rows.
    const auto with_other_bytes = [&](ReceivedFile f) {
        std::ofstream(*f.path, std::ios::binary | std::ios::app) << "%other\n";
        return f;
    };
    const auto summary =
        run({file("s2", "Other", "2024-01", "b.pdf"), stored, with_other_bytes(file("s1", "Bank", "2024-02", "new.pdf")),
             with_other_bytes(file("s1", "Bank", "2024-03", "copy.pdf")), file("s3", "Third", "2024-01", "c.pdf")});
    EXPECT_EQ(summary.parsed, 1u);
    EXPECT_EQ(summary.already_parsed, 2u);
    ASSERT_EQ(summary.errors.size(), 2u);
    EXPECT_TRUE(summary.errors[0].starts_with("Me - Other - b.pdf: ")) << summary.errors[0];
    EXPECT_TRUE(summary.errors[1].starts_with("Me - Third - c.pdf: ")) << summary.errors[1];
}

TEST_F(ProcessStatements, FailuresAreRecordedAndClearedOnSuccess) {
    auto bad = file("s1", "Bank", "2024-03", "bad.pdf", "truncated.pdf");
    const auto summary = run({bad});
    ASSERT_EQ(summary.errors.size(), 1u);
    const std::string key = "Bank/2024-03/Me - Bank - bad.pdf";
    EXPECT_TRUE(load_read_failures(settings_.database_path).contains(key));
    folder_.write("Statements/" + key, testing::fixture_bytes("statement.pdf"));
    EXPECT_EQ(run({bad}).parsed, 1u);
    EXPECT_FALSE(load_read_failures(settings_.database_path).contains(key));
}

// A statement is stored and classified as one unit: when classifying it
// fails, nothing of it stays, so the next run reads and classifies it instead
// of counting it as read with its rows unclassified for good. The others of
// the run, stored in the same batch, are kept.
TEST_F(ProcessStatements, AStatementIsStoredOnlyWithItsClassification) {
    folder_.write("Plugins/all-rule.yaml", R"(name: All
rules:
  - {kind: income, type: active, category: In, match: {direction: in}}
  - {kind: expense, type: essential, category: Out, match: {direction: out}}
)");
    // Three institutions, so that the three statements are not taken for
    // versions of one another although they hold the same rows.
    std::vector<ReceivedFile> files;
    for (const std::string institution : {"Bank", "Bank B", "Bank C"}) {
        if (institution != "Bank")
            account_.senders.push_back({institution, institution + "@bank.example", institution, "", false, "bank-parser.yaml"});
        const std::string name = institution == "Bank" ? "a.pdf" : institution == "Bank B" ? "b.pdf" : "c.pdf";
        files.push_back(file(institution == "Bank" ? "s1" : institution, institution, "2024-01", name));
        // Bytes after the end of a PDF give each file its own identity.
        folder_.write("Statements/" + institution + "/2024-01/Me - " + institution + " - " + name,
                      testing::fixture_bytes("statement.pdf") + "%" + name + "\n");
    }
    {
        auto connection = open_database(settings_.database_path);
        ASSERT_TRUE(connection);
        ASSERT_TRUE(connection->execute_batch(
            "CREATE TRIGGER refuse BEFORE INSERT ON expenses WHEN (SELECT s.file_name FROM statements s "
            "JOIN transactions t ON t.statement_id = s.id WHERE t.uuid = NEW.id) LIKE '%b.pdf' "
            "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    }
    const auto first = run(files);
    EXPECT_EQ(first.parsed, 2u);
    EXPECT_EQ(first.errors, std::vector<std::string>{"Me - Bank B - b.pdf: refused"});
    auto connection = open_database(settings_.database_path);
    ASSERT_TRUE(connection);
    EXPECT_EQ(testing_support::column_of(*connection, "SELECT file_name FROM statements ORDER BY 1"),
              (std::vector<std::string>{"Me - Bank - a.pdf", "Me - Bank C - c.pdf"}));
    ASSERT_TRUE(connection->execute_batch("DROP TRIGGER refuse"));

    const auto second = run(files);
    EXPECT_EQ(second.parsed, 1u);
    EXPECT_EQ(second.already_parsed, 2u);
    EXPECT_EQ(second.categorised, second.rows);
    EXPECT_EQ(testing_support::single(*connection, "SELECT COUNT(*) FROM transactions WHERE kind IS NULL"), "0");
    EXPECT_EQ(testing_support::single(*connection, "SELECT COUNT(*) FROM statements"), "3");
}

// How often files are opened while `run` runs, counted by inotify.
int opens_during(const std::vector<std::string>& paths, const std::function<void()>& run) {
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch < 0) return -1;
    for (const auto& p : paths) inotify_add_watch(watch, p.c_str(), IN_OPEN);
    run();
    int opens = 0;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
        for (char* at = buffer; at < buffer + n; at += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(at)->len)
            opens += (reinterpret_cast<inotify_event*>(at)->mask & IN_OPEN) != 0;
    }
    ::close(watch);
    return opens;
}

// A new file is read once: the bytes hashed for its identity are the bytes
// parsed and stored under it. A stored one is only hashed.
TEST_F(ProcessStatements, EachFileIsReadOnce) {
    const auto a = file("s1", "Bank", "2024-01", "a.pdf");
    ImportSummary first;
    EXPECT_EQ(opens_during({*a.path}, [&] { first = run({a}); }), 1);
    EXPECT_EQ(first.parsed, 1u);
    ImportSummary again;
    EXPECT_EQ(opens_during({*a.path}, [&] { again = run({a}); }), 1);
    EXPECT_EQ(again.already_parsed, 1u);
    ImportSummary reread;
    EXPECT_EQ(opens_during({*a.path}, [&] { reread = run({a}, true); }), 1);
    EXPECT_EQ(reread.parsed, 1u);
}

TEST_F(ProcessStatements, NoRowsIsAFailure) {
    folder_.write("Plugins/bank-parser.yaml", std::string(kBankParser) + "skip: ['.']\n");
    const auto summary = run({file("s1", "Bank", "2024-01", "a.pdf")});
    EXPECT_EQ(summary.errors, std::vector<std::string>{"Me - Bank - a.pdf: bank-parser.yaml read no rows from it; nothing was stored"});
}

TEST_F(ProcessStatements, CollectsTheMonthFoldersOfARange) {
    for (const char* month : {"2026-04", "2026-01", "misc", "2026-03"}) file("s1", "Bank", month, "x.pdf");
    file("s2", "Other", "2026-02", "y.pdf");
    folder_.write("Statements/Bank/Me - Bank - top.pdf", "x");
    folder_.write("Statements/Bank/2026-01/deeper/Me - Bank - deep.pdf", "x");
    folder_.write("Statements/Bank/2026-01/unprefixed.pdf", "x");
    const auto months = [](const std::vector<ReceivedFile>& files) {
        std::vector<std::string> out;
        for (const auto& f : files) out.push_back(slash_path(*f.path));
        return out;
    };
    EXPECT_EQ(months(collect_statement_files(account_, MonthRange{"2026-01", "2026-03"})),
              (std::vector<std::string>{"Bank/2026-01/Me - Bank - x.pdf", "Bank/2026-03/Me - Bank - x.pdf",
                                        "Other/2026-02/Me - Other - y.pdf"}));
    EXPECT_EQ(collect_statement_files(account_, std::nullopt).size(), 5u);
    EXPECT_TRUE(collect_statement_files(account_, MonthRange{"2026-05", "2026-01"}).empty());
}

}  // namespace
}  // namespace kz
