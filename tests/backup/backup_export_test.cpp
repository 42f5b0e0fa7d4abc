/*
 * Exercises backup export through real archives: a test fills a data folder inside a temporary
 * directory, calls write_backup_zip on its store and credentials, and compares the archive, the
 * returned counts and the files around the destination with exact expectations. Archives are read
 * back by Python's zipfile, so the writer is judged by a second implementation. Other tests make
 * the export fail and check that the destination and its folder stay as they were. The last ones
 * cover the clean-up of temporaries left by killed exports and the rules for which paths and names
 * a backup leaves out.
 */
#include "backup/backup_export.h"

#include <fcntl.h>
#include <sys/file.h>

#include <gtest/gtest.h>

#include "backup/backup_fixture.h"
#include "backup/folder_paths.h"
#include "backup/leftovers.h"
#include "backup/manifest.h"
#include "file_size_limit.h"
#include "zip/zip_builder.h"
#include "zip/outside_tools.h"

namespace kz {
namespace {

using testing::DataFolder;
using testing::run_python;

// The names of the archive's entries, read by python's zipfile, which also
// checks every entry's data.
std::string entry_list(const std::filesystem::path& zip) {
    // The upper 16 bits of external_attr carry the Unix mode, so 0o100644 demands a regular file
    // with rw-r--r--, and compression type 8 is deflate. A failed assert ends Python with a
    // non-zero status. Names are printed in archive order, not sorted, which lets callers check
    // the order of entries too.
    const auto run = run_python(R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
for i in z.infolist():
    assert i.external_attr >> 16 == 0o100644 and i.compress_type == 8
    print(i.filename)
)", {zip.string()});
    // EXPECT rather than ASSERT, because a fatal gtest assertion can't be used in a function that
    // returns a value.
    EXPECT_EQ(run.status, 0) << run.output;
    return run.output;
}

// Writes twelve files and a database. Seven of the files and the database belong in the backup;
// the other five must be left out: the .bak, the two .tmp files and the two files under folders
// whose names begin with .db-backups. The zero-length plugin is there because an empty file must
// still get an entry.
void fill_data_folder(DataFolder& f, testing::LiveDatabase& live) {
    f.write("Plugins/bank-parser.yaml", "name: Bank\n");
    f.write("Plugins/sub/card-rule.yaml", "name: Card\n");
    f.write("Plugins/.library-installed.yaml", "{}\n");
    f.write("Plugins/old.yaml.bak", "old");
    f.write("Plugins/draft.yaml.tmp", "tmp");
    f.write("Plugins/empty.yaml", "");
    f.write("Statements/Bank/2024-03/statement.pdf", std::string(5000, 'p'));
    f.write("Statements/Archive/2023.zip", "zip bytes");
    f.write("Statements/.db-backups/2024-01-01 before.sqlite", "old db");
    f.write("Statements/.db-backups-old/x", "old");
    f.write("Statements/read-failures.yaml", "[]\n");
    f.write("Statements/partial.tmp", "t");
    // The caller owns `live` and must keep it until the export is done: closing the last
    // connection would move the rows from the WAL into the main file, and the test would no longer
    // cover a database in use.
    testing::open_live_database(f.data / "Statements/transactions.sqlite", 25, live);
}

TEST(BackupExport, TakesTheFoldersTheDatabaseSnapshotAndEncryptedPasswords) {
    testing::TempFolder dir;
    DataFolder f(dir, testing::two_account_config(dir / "data", "/mnt/elsewhere/Statements"));
    testing::LiveDatabase live;
    fill_data_folder(f, live);
    // The keys follow the ids in the fixture's configuration: imap:<account> for the mailbox and
    // statement:<account>:<sender> for the password of a sender's files.
    f.secrets.entries[{kSecretService, "imap:acc1"}] = "imap secret";
    f.secrets.entries[{kSecretService, "statement:acc1:snd1"}] = "pdf secret";

    const auto dest = dir / "out" / "backup.zip";
    std::filesystem::create_directories(dest.parent_path());
    // An older file stands at the destination, so a successful export must also replace it.
    dir.write("out/backup.zip", "an older backup");
    const auto result = write_backup_zip(*f.store, f.credentials, dest.string(), true, "long passphrase");
    ASSERT_TRUE(result) << result.error().text();
    // The exact list fixes the order: manifest and configuration first, then Plugins and
    // Statements each sorted by path, and the passwords last. It also shows that the WAL files
    // lying beside the open database get no entries of their own.
    EXPECT_EQ(entry_list(dest),
              "manifest.yaml\nconfig.yaml\nPlugins/.library-installed.yaml\nPlugins/bank-parser.yaml\n"
              "Plugins/empty.yaml\nPlugins/sub/card-rule.yaml\nStatements/Archive/2023.zip\n"
              "Statements/Bank/2024-03/statement.pdf\nStatements/read-failures.yaml\n"
              "Statements/transactions.sqlite\npasswords.yaml\n");
    // Eleven entries less manifest.yaml, config.yaml and passwords.yaml, which are not counted,
    // make 8.
    EXPECT_EQ(result->files, 8u);
    EXPECT_EQ(result->passwords, 2u);
    // The fixture writes this path with two spaces on either side, so it is reported trimmed. The
    // first account's folder lies in the data folder's Statements and is therefore not reported.
    EXPECT_EQ(result->not_included, std::vector<std::string>{"/mnt/elsewhere/Statements"});
    EXPECT_FALSE(std::filesystem::exists(dir / "out" / ".backup.zip.tmp"));

    // The database entry holds the rows still waiting in the WAL file.
    const auto db = run_python(R"(
import sys, zipfile, sqlite3, tempfile, os
z = zipfile.ZipFile(sys.argv[1])
path = os.path.join(tempfile.mkdtemp(), "t.sqlite")
open(path, "wb").write(z.read("Statements/transactions.sqlite"))
print(sqlite3.connect(path).execute("select count(*) from t").fetchone()[0])
print(z.read("config.yaml") == open(sys.argv[2], "rb").read())
print(b"imap secret" in b"".join(z.read(n) for n in z.namelist()))
)", {dest.string(), (f.data / "config.yaml").string()});
    // 25 rows came through the WAL, the configuration is byte for byte the one on disk, and the
    // plain IMAP secret occurs in no unpacked entry.
    EXPECT_EQ(db.output, "25\nTrue\nFalse\n");

    const auto manifest = backup_manifest_of(dest);
    ASSERT_TRUE(manifest);
    // The import needs this folder to recognise which absolute paths in the configuration have to
    // move with the data.
    EXPECT_EQ(manifest->source_folder, f.data.string());
    EXPECT_TRUE(manifest->includes_statements && manifest->includes_passwords);
}

TEST(BackupExport, WithoutPassphraseTheCredentialStoreIsNotRead) {
    testing::TempFolder dir;
    DataFolder f(dir, testing::two_account_config(dir / "data", "/mnt/x"));
    f.secrets.entries[{kSecretService, "imap:acc1"}] = "imap secret";
    // A missing passphrase and an empty one must behave alike. Both rounds write to the same
    // destination, so the second also replaces the first one's archive.
    for (const std::optional<std::string>& passphrase : {std::optional<std::string>(), std::optional<std::string>("")}) {
        const auto dest = dir / "b.zip";
        const auto result = write_backup_zip(*f.store, f.credentials, dest.string(), false, passphrase);
        ASSERT_TRUE(result) << result.error().text();
        EXPECT_EQ(entry_list(dest), "manifest.yaml\nconfig.yaml\n");
        // Manifest and configuration add nothing to the file count or to the byte count, so an
        // export of just these two reports zeros.
        EXPECT_EQ(std::tuple(result->files, result->bytes, result->passwords), std::tuple(0u, 0u, 0u));
        // The second account does save to /mnt/x, outside the data folder, but with statements
        // left out of the backup there is nothing to warn about.
        EXPECT_TRUE(result->not_included.empty());
        EXPECT_FALSE(backup_manifest_of(dest)->includes_passwords);
        EXPECT_TRUE(f.secrets.calls.empty());
    }
}

TEST(BackupExport, PassphraseLengthIsCountedInCharacters) {
    testing::TempFolder dir;
    DataFolder f(dir, testing::two_account_config(dir / "data", "/mnt/x"));
    const auto dest = dir / "b.zip";
    // Seven characters with the space, one short of the minimum. The refusal must come before the
    // destination or a temporary is created.
    const auto short_one = write_backup_zip(*f.store, f.credentials, dest.string(), false, "seven 7");
    ASSERT_FALSE(short_one);
    EXPECT_EQ(short_one.error().text(), "Use a passphrase of at least 8 characters.");
    EXPECT_FALSE(std::filesystem::exists(dest));
    EXPECT_FALSE(std::filesystem::exists(dir / ".b.zip.tmp"));
    // Eight characters of two bytes each; no secret is stored, so the list is empty.
    const auto accepted = write_backup_zip(*f.store, f.credentials, dest.string(), false, "éééééééé");
    ASSERT_TRUE(accepted) << accepted.error().text();
    EXPECT_EQ(accepted->passwords, 0u);
    // The passphrase decides whether passwords.yaml is written, not the number of secrets: here
    // the entry exists though it holds none.
    EXPECT_EQ(entry_list(dest), "manifest.yaml\nconfig.yaml\npasswords.yaml\n");
}

TEST(BackupExport, AFailedExportLeavesTheDestinationAlone) {
    testing::TempFolder dir;
    // An empty text makes the fixture skip config.yaml. The store still loads, so the failure
    // comes from the export itself.
    DataFolder f(dir, "");  // config.yaml never written
    dir.write("b.zip", "older");
    const auto result = write_backup_zip(*f.store, f.credentials, (dir / "b.zip").string(), false, std::nullopt);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), ErrorKind::Io);
    EXPECT_EQ(dir.read("b.zip"), "older");
}

namespace fs = std::filesystem;

// The names in `folder`, sorted.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename().string());
    // A directory iterator promises no order, so the names are sorted to compare with fixed lists.
    std::sort(out.begin(), out.end());
    return out;
}

TEST(BackupExport, ALinkAtTheOldTemporaryNameIsLeftAlone) {
    testing::TempFolder dir;
    DataFolder f(dir, testing::two_account_config(dir / "data", "/mnt/x"));
    dir.write("out/elsewhere.txt", "not to be touched");
    // A writer that opened the fixed name .b.zip.tmp would follow this link and overwrite
    // elsewhere.txt. The export must neither write through the link, nor remove it, nor rename it
    // into place as the backup.
    fs::create_symlink(dir / "out/elsewhere.txt", dir / "out/.b.zip.tmp");
    const auto result = write_backup_zip(*f.store, f.credentials, (dir / "out/b.zip").string(), false, std::nullopt);
    ASSERT_TRUE(result) << result.error().text();
    EXPECT_EQ(dir.read("out/elsewhere.txt"), "not to be touched");
    EXPECT_TRUE(fs::is_symlink(dir / "out/.b.zip.tmp"));
    EXPECT_FALSE(fs::is_symlink(dir / "out/b.zip"));
    EXPECT_EQ(entry_list(dir / "out/b.zip"), "manifest.yaml\nconfig.yaml\n");
    EXPECT_EQ(names_in(dir / "out"), (std::vector<std::string>{".b.zip.tmp", "b.zip", "elsewhere.txt"}));
}

TEST(BackupExport, AFailedExportLeavesNoTemporary) {
    testing::TempFolder dir;
    DataFolder f(dir, testing::two_account_config(dir / "data", "/mnt/x"));
    // 1 MiB of data that deflate can't shrink is four times the 256 KiB limit set below, so the
    // write is bound to fail partway through the archive.
    const std::string noise = testing::incompressible(1 << 20, 7);
    f.write("Plugins/large.bin", noise);
    dir.write("out/b.zip", "older");
    fs::create_directories(dir / "out/folder.zip");
    {
        const testing::FileSizeLimit full_disk(256 * 1024);
        const auto result = write_backup_zip(*f.store, f.credentials, (dir / "out/b.zip").string(), false, std::nullopt);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind(), ErrorKind::Io);
        // The write that failed is the backup's, which the error names.
        EXPECT_TRUE(result.error().text().starts_with("I/O error: " + (dir / "out/b.zip").string() + ": "))
            << result.error().text();
    }
    // A folder stands at the destination, which a file can't replace. The error carries the
    // system's message, and the folder must stay empty and no temporary remain beside it.
    const auto into_folder =
        write_backup_zip(*f.store, f.credentials, (dir / "out/folder.zip").string(), false, std::nullopt);
    ASSERT_FALSE(into_folder);
    EXPECT_EQ(into_folder.error().text(), "I/O error: " + (dir / "out/folder.zip").string() + ": Is a directory");
    EXPECT_EQ(names_in(dir / "out"), (std::vector<std::string>{"b.zip", "folder.zip"}));
    EXPECT_TRUE(fs::is_empty(dir / "out/folder.zip"));
    EXPECT_EQ(dir.read("out/b.zip"), "older");
    // A running export keeps a note in .backups naming its temporary; after a failure the note
    // must be gone as well.
    EXPECT_TRUE(!fs::exists(f.data / ".backups") || fs::is_empty(f.data / ".backups"));
}

// A first start has written no configuration yet: the export's error says
// which file it could not read.
TEST(BackupExport, AMissingFileIsNamedInTheError) {
    testing::TempFolder dir;
    DataFolder f(dir, testing::two_account_config(dir / "data", "/mnt/x"));
    // The store has already loaded the configuration, so removing the file now shows that the
    // export reads config.yaml from disk.
    fs::remove(f.data / "config.yaml");
    const auto result = write_backup_zip(*f.store, f.credentials, (dir / "b.zip").string(), false, std::nullopt);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), "I/O error: " + (f.data / "config.yaml").string() + ": No such file or directory");
    EXPECT_FALSE(fs::exists(dir / "b.zip"));
}

TEST(BackupExport, TemporariesOfKilledExportsGoAtTheNextStart) {
    testing::TempFolder dir;
    DataFolder f(dir, "accounts: []\n");
    const long dead = 2147483646;  // above any pid_max
    const std::string killed = fmt::format("out/.b.zip.tmp-{}-00000000000000ab", dead);
    const std::string live = fmt::format("out/.c.zip.tmp-{}-00000000000000ab", ::getppid());
    // No note names this one. It lies inside the data folder, where the clean-up finds it by its
    // name, while temporaries in `out` are reached through the notes.
    const std::string archive = fmt::format("data/Statements/Archive/.2023.zip.tmp-{}-00000000000000cd", dead);
    for (const auto& name : {killed, live, archive, std::string("out/users.zip")}) dir.write(name, "zip");
    // Notes of dead exports, one naming a file that is no temporary of theirs.
    dir.write(fmt::format("data/.backups/export-note.tmp-{}-0000000000000001", dead), (dir / killed).string());
    dir.write(fmt::format("data/.backups/export-note.tmp-{}-0000000000000002", dead), (dir / "out/users.zip").string());
    dir.write(fmt::format("data/.backups/export-note.tmp-{}-0000000000000003", ::getppid()), (dir / live).string());
    // The export still running holds the locks of its note and its
    // temporary; the others' locks are free, whatever process has their pids.
    const std::string held_note = fmt::format("data/.backups/export-note.tmp-{}-0000000000000003", ::getppid());
    // flock locks belong to the open file, not to the process, so locks taken here also conflict
    // with an attempt made by the clean-up in this same process. That lets the test play the
    // running export.
    const int holders[] = {::open((dir / held_note).c_str(), O_RDONLY | O_CLOEXEC),
                           ::open((dir / live).c_str(), O_RDONLY | O_CLOEXEC)};
    for (const int fd : holders) ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    // The fourth note and its temporary carry the pid of a living process, but nobody holds their
    // locks, so both must go.
    dir.write(fmt::format("data/.backups/export-note.tmp-{}-0000000000000004", ::getppid()),
              (dir / fmt::format("out/.d.zip.tmp-{}-00000000000000ab", ::getppid())).string());
    dir.write(fmt::format("out/.d.zip.tmp-{}-00000000000000ab", ::getppid()), "zip");
    remove_backup_leftovers(f.data, [](const std::string&) {});
    for (const int fd : holders) ::close(fd);
    // users.zip survives although a dead export's note names it, because its name lacks the form
    // of a temporary. The note itself is still removed.
    EXPECT_EQ(names_in(dir / "out"), (std::vector<std::string>{fs::path(live).filename().string(), "users.zip"}));
    EXPECT_TRUE(fs::is_empty(f.data / "Statements/Archive"));
    EXPECT_EQ(names_in(f.data / ".backups"),
              std::vector<std::string>{fmt::format("export-note.tmp-{}-0000000000000003", ::getppid())});
}

TEST(BackupExport, FoldersOutsideTheStatementsFolder) {
    const auto account = [](std::string path) {
        EmailAccount a;
        a.save_path = std::move(path);
        return a;
    };
    const std::vector<EmailAccount> accounts = {account("/d/Statements"), account("/d/Statements/Bank A/"),
                                                account(" /e/Out "), account("/e/Out"), account("   "), account(""),
                                                account("/d/Statements2"), account("/d/statements/x"),
                                                account("C:\\Data\\Statements\\Bank")};
    std::vector<std::string> found;
    // next_account_save_path moves `position` forward, so repeated calls walk the accounts until
    // it returns nothing. Of the nine, two lie in the Statements folder and two are blank; five
    // are found. Statements2 shares just the beginning of the name, the lower-case folder counts
    // as another one, and a repeated path is reported twice.
    std::size_t position = 0;
    while (auto next = next_account_save_path(accounts, position, "/d/Statements")) found.push_back(*next);
    EXPECT_EQ(found, (std::vector<std::string>{"/e/Out", "/e/Out", "/d/Statements2", "/d/statements/x",
                                               "C:\\Data\\Statements\\Bank"}));
    // Drive letters compare without regard to case and a trailing separator is ignored, but the
    // rest of the path is case-sensitive, as the next check shows.
    EXPECT_TRUE(path_lies_within("c:\\Data\\Statements\\Bank A", "C:\\Data\\Statements\\"));
    EXPECT_FALSE(path_lies_within("C:\\Data\\statements\\Bank A", "C:\\Data\\Statements"));
}

TEST(BackupExport, LeftOutNames) {
    // The endings .tmp and .bak count at any depth, whereas .db-backups counts as a prefix of the
    // whole relative path, so .db-backupsX/y is left out too.
    for (const char* name : {"a.tmp", "x/y.bak", ".db-backups/1.sqlite", ".db-backups-old", ".db-backupsX/y"}) {
        EXPECT_TRUE(left_out_of_backup(name)) << name;
    }
    // These come close without matching: upper case, .tmp not at the end, an ordinary hidden file,
    // .db-backups below another folder, and bak without its dot.
    for (const char* name : {"a.TMP", "a.tmp.yaml", ".hidden", "x/.db-backups/y", "bak"}) {
        EXPECT_FALSE(left_out_of_backup(name)) << name;
    }
}

}  // namespace
}  // namespace kz
