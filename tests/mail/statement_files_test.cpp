#include "mail/statement_files.h"

#include <gtest/gtest.h>

#include "../temp_folder.h"

namespace kz {
namespace {

TEST(StatementFiles, SanitizedNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"Bank: Main / Savings", "Bank_ Main _ Savings"}, {"a\tb", "a_b"},   {" \t Bank \t", "Bank"},
        {"...pdf", "pdf"}, {"", "unnamed"}, {"   ", "unnamed"}, {"...", "unnamed"}, {"Café <x>|?*\"", "Café _x_____"},
        {"a\xc2\x85" "b", "a_b"},  // U+0085, a C1 control
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(sanitize_file_name(in), out) << in;
}

TEST(StatementFiles, Prefix) {
    EmailAccount account;
    account.label = "Personal";
    account.email = "me@example.com";
    WatchedSender sender;
    sender.institution = "Bank A";
    sender.address = "x@bank.example";
    EXPECT_EQ(statement_file_prefix(account, sender), "Personal - Bank A - ");
    account.label = "  ";
    sender.institution = "";
    EXPECT_EQ(statement_file_prefix(account, sender), "me@example.com - x@bank.example - ");
}

TEST(StatementFiles, StatementFileNames) {
    for (const char* yes : {"statement.PDF", "Export.Csv", "book.XLSX", ".pdf", "old.xls"}) EXPECT_TRUE(is_statement_file_name(yes)) << yes;
    for (const char* no : {"statement.pdf.zip", "statement", "statement.xlsm", "statement.pdf."}) EXPECT_FALSE(is_statement_file_name(no)) << no;
}

TEST(StatementFiles, SavingNumbersOtherContentAndReusesTheSame) {
    testing::TempFolder folder;
    const auto save = [&](std::string_view name, std::string_view bytes) {
        auto r = save_attachment(folder / "f", name, bytes);
        EXPECT_TRUE(r);
        return std::pair{r->first.filename().string(), r->second};
    };
    EXPECT_EQ(save("x.pdf", "one"), (std::pair{std::string("x.pdf"), SaveOutcome::Saved}));
    EXPECT_EQ(save("x.pdf", "one"), (std::pair{std::string("x.pdf"), SaveOutcome::AlreadySaved}));
    EXPECT_EQ(save("x.pdf", "two"), (std::pair{std::string("x (2).pdf"), SaveOutcome::Saved}));
    EXPECT_EQ(save("x.pdf", "three"), (std::pair{std::string("x (3).pdf"), SaveOutcome::Saved}));
    EXPECT_EQ(save("x.pdf", "two"), (std::pair{std::string("x (2).pdf"), SaveOutcome::AlreadySaved}));
    save("archive.tar.gz", "a");
    EXPECT_EQ(save("archive.tar.gz", "b").first, "archive.tar (2).gz");
    save(".hidden", "a");
    EXPECT_EQ(save(".hidden", "b").first, ".hidden (2)");
    // A name taken by a folder is an error, not a reason to number.
    std::filesystem::create_directories(folder / "f/dir.pdf");
    EXPECT_FALSE(save_attachment(folder / "f", "dir.pdf", "a"));
}

// One saver, as a fetch uses it: a file found equal on the disk is found
// again for the same bytes later in the fetch, never written a second time.
TEST(StatementFiles, OneSaverReusesAFileItFoundEqual) {
    testing::TempFolder folder;
    ASSERT_TRUE(save_attachment(folder / "f", "x.pdf", "one"));
    AttachmentSaver saver;
    const auto save = [&](std::string_view bytes) {
        auto r = saver.save(folder / "f", "x.pdf", bytes);
        EXPECT_TRUE(r);
        return std::pair{r->first.filename().string(), r->second};
    };
    EXPECT_EQ(save("one"), (std::pair{std::string("x.pdf"), SaveOutcome::AlreadySaved}));
    EXPECT_EQ(save("two"), (std::pair{std::string("x (2).pdf"), SaveOutcome::Saved}));
    EXPECT_EQ(save("one"), (std::pair{std::string("x.pdf"), SaveOutcome::AlreadySaved}));
    EXPECT_EQ(save("two"), (std::pair{std::string("x (2).pdf"), SaveOutcome::AlreadySaved}));
    saver.sync_folders();
    EXPECT_EQ(folder.read("f/x (2).pdf"), "two");
}

TEST(StatementFiles, ImportKeepsAPrefixedNameAndReportsProblems) {
    testing::TempFolder folder;
    EmailAccount account;
    account.label = "Me";
    account.save_path = (folder / "S").string() + " ";
    WatchedSender sender{"s1", "x@bank.example", "Bank", "", false, std::nullopt};
    folder.write("in/Me - Bank - jan.pdf", "pdf");
    folder.write("in/feb.csv", "csv");
    folder.write("in/scan.jpg", "jpg");
    const auto kept = import_statement_file(account, sender, "2026-01", folder / "in/Me - Bank - jan.pdf");
    EXPECT_EQ(kept.path, (folder / "S/Bank/2026-01/Me - Bank - jan.pdf").string());
    const auto named = import_statement_file(account, sender, "2026-02", folder / "in/feb.csv");
    EXPECT_EQ(named.path, (folder / "S/Bank/2026-02/Me - Bank - feb.csv").string());
    EXPECT_EQ(named.file_name, "feb.csv");
    EXPECT_EQ(named.save, SaveOutcome::Saved);
    const auto jpg = import_statement_file(account, sender, "2026-02", folder / "in/scan.jpg");
    EXPECT_EQ(jpg.message, "Not a PDF, CSV or Excel file");
    EXPECT_FALSE(jpg.path);
    const auto gone = import_statement_file(account, sender, "2026-02", folder / "in/gone.pdf");
    EXPECT_EQ(gone.save, SaveOutcome::Failed);
    EXPECT_TRUE(gone.message->starts_with("Could not read it: ")) << *gone.message;
}

}  // namespace
}  // namespace kz
