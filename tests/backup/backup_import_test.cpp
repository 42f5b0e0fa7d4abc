/*
 * Exercises restoring a backup: archives come from the real export, from outside zip tools or from
 * build_zip, and restore_backup_zip brings them into a data folder whose files, secrets and
 * running store are then compared with what is expected. An import unpacks into a staging folder
 * under .backups, moves the present files into a safety folder there and the staged ones into
 * place, with a journal recording the swap so that it can be undone. Refused archives must change
 * nothing. Interrupted swaps are built by hand, in the order staging, identities, journal, moves,
 * and must be rolled back by the next start or import. A lock on the data folder tells a running
 * import from a dead one.
 */
#include "backup/backup_import.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include "app/setup.h"
#include "backup/backup_export.h"
#include "backup/backup_fixture.h"
#include "backup/folder_paths.h"
#include "backup/import_swap.h"
#include "backup/passwords.h"
#include "config/settings_commands.h"
#include "records/yaml_write.h"
#include "store/read_with_parser.h"
#include "store/statement_overview.h"
#include "store/statement_storage.h"
#include "file_size_limit.h"
#include "memory_cap.h"
#include "zip/entry_name.h"
#include "zip/outside_tools.h"
#include "zip/zip_builder.h"
#include "zip/zip_reader.h"

namespace kz {
namespace {

namespace fs = std::filesystem;
using testing::BuiltEntry;
using testing::DataFolder;

// The default source is a folder of another machine, so paths in the configuration are left
// unmoved unless a test passes the real one. The source is single-quoted in the YAML, which keeps
// backslashes as they are.
std::string manifest_text(bool statements, const std::string& source = "/old/home/App") {
    return fmt::format(
        "app: Kavero Zederarevo\nformatVersion: 1\ncreated: 2025-01-01T00:00:00+00:00\nsourceFolder: '{}'\n"
        "includesStatements: {}\nincludesPasswords: false\n",
        source, statements);
}

// Every file below `folder`, relative, with its content.
std::map<std::string, std::string> tree(const fs::path& folder) {
    // Folders are not recorded, so an empty one goes unnoticed in a comparison; tests that care
    // about it check with fs::exists or fs::is_empty. A missing folder gives an empty map, the
    // same as one without files.
    std::map<std::string, std::string> out;
    if (!fs::exists(folder)) return out;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // Links are tested first because is_regular_file follows them: a link to a file would
        // otherwise be recorded as that file's content.
        if (entry.is_symlink()) {
            out[entry.path().lexically_relative(folder).string()] = "<link>";
        } else if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            out[entry.path().lexically_relative(folder).string()] = {std::istreambuf_iterator<char>(in), {}};
        }
    }
    return out;
}

TEST(BackupImport, ExportThenImportIntoAFreshFolderGivesTheSameSetup) {
    testing::TempFolder dir;
    DataFolder source(dir, testing::two_account_config(dir / "data", "/mnt/elsewhere"));
    testing::LiveDatabase live;
    source.write("Plugins/bank-parser.yaml", "name: Bank\n");
    source.write("Plugins/sub/card-rule.yaml", "name: Card\n");
    source.write("Statements/Bank/2024-03/statement.pdf", "pdf bytes");
    testing::open_live_database(source.data / "Statements/transactions.sqlite", 40, live);
    source.secrets.entries[{kSecretService, "imap:acc1"}] = "imap secret";
    // The colon, quotes and # all have a meaning in YAML, so this secret comes back whole only if
    // the password list quotes it properly on the way out and in.
    source.secrets.entries[{kSecretService, "statement:acc1:snd1"}] = "pdf: 'secret' #1";
    const auto zip = dir / "backup.zip";
    ASSERT_TRUE(write_backup_zip(*source.store, source.credentials, zip.string(), true, "the passphrase"));

    DataFolder target(dir, "accounts: []\n", "target");
    // This plugin is not in the backup. After the import it must be gone from Plugins, since
    // folders are replaced as a whole and not merged, and be found in the safety folder.
    target.write("Plugins/mine-parser.yaml", "mine");
    const auto result = restore_backup_zip(*target.store, target.credentials, zip.string(), "the passphrase");
    ASSERT_TRUE(result) << result.error().text();
    EXPECT_EQ(result->files, 5u);  // config.yaml, two plugins, the statement and the database
    EXPECT_EQ(result->passwords, 2u);

    EXPECT_EQ(tree(target.data / "Plugins"), tree(source.data / "Plugins"));
    EXPECT_EQ(testing::count_rows(target.data / "Statements/transactions.sqlite"), 40);
    EXPECT_EQ(target.read("Statements/Bank/2024-03/statement.pdf"), "pdf bytes");
    // The extra parentheses keep the commas in the braces from splitting the macro's arguments.
    EXPECT_EQ((target.secrets.entries[{kSecretService, "statement:acc1:snd1"}]), "pdf: 'secret' #1");
    EXPECT_EQ((target.secrets.entries[{kSecretService, "imap:acc1"}]), "imap secret");

    // The running store now uses the restored configuration, its folders moved here.
    auto locked = target.store->lock();
    ASSERT_EQ(locked->config.accounts.size(), 2u);
    // The source's data folder is replaced by the target's in paths that lay inside it. The second
    // account's path lay outside, so it keeps its value, surrounding spaces included.
    EXPECT_EQ(locked->config.accounts[0].save_path, (target.data / "Statements").string());
    EXPECT_EQ(locked->config.accounts[1].save_path, "  /mnt/elsewhere  ");
    EXPECT_EQ(locked->config.settings.plugins_dir, (target.data / "Plugins").string());
    EXPECT_EQ(locked->config.settings.kvr_folder, "/srv/kvr data");
    // Reads the file again: the moved paths must be on disk as well as in the running store, or
    // they would be lost at the next start.
    EXPECT_EQ(load_store(target.data / "config.yaml")->config.settings.plugins_dir, (target.data / "Plugins").string());

    // What was there before is in the safety folder, and nothing else is left over.
    EXPECT_EQ(dir.read(fs::path(result->backup).lexically_relative(dir.path()) / "Plugins/mine-parser.yaml"), "mine");
    EXPECT_EQ(dir.read(fs::path(result->backup).lexically_relative(dir.path()) / "config.yaml"), "accounts: []\n");
    // Staging folder and journal must be gone from .backups, leaving the safety folder as its one
    // entry.
    std::vector<std::string> in_backups;
    for (const auto& e : fs::directory_iterator(target.data / ".backups")) in_backups.push_back(e.path().string());
    EXPECT_EQ(in_backups, std::vector<std::string>{result->backup});
}

// One archive that must be refused. `message` is the exact error text, so a case fails if the
// archive is turned down for a different reason than the one it was built for.
struct Refusal {
    const char* what;
    std::vector<BuiltEntry> entries;
    std::optional<std::string> passphrase;
    std::string message;
};

TEST(BackupImport, ARefusedBackupChangesNothing) {
    // Sealed under another passphrase than the one the first case gives, so unlocking must fail.
    const auto sealed = *encrypt_passwords({{"imap:a", "s"}}, "right passphrase");
    const std::string passwords = write_encrypted_passwords_yaml(sealed);
    // A damaged passwords.yaml is refused even when no passphrase is given, and before the
    // unreadable configuration beside it is noticed. The oversized config.yaml claims 64 MiB
    // against a limit of 16 MiB. In the last case nine entries claim 4,294,901,760 bytes each:
    // eight make 34,359,214,080, just under the limit of 34,359,738,368, and the ninth goes past
    // it. The claimed size stays below 0xFFFFFFFF, which would announce a ZIP64 field.
    const std::vector<Refusal> cases = {
        {"wrong passphrase",
         {{"manifest.yaml", manifest_text(true)}, {"config.yaml", "accounts: []\n"}, {"passwords.yaml", passwords}},
         "wrong passphrase", "Wrong passphrase: the passwords couldn't be unlocked."},
        {"no config.yaml", {{"manifest.yaml", manifest_text(true)}, {"Plugins/a-parser.yaml", "a"}}, std::nullopt,
         "the backup has no config.yaml"},
        {"damaged passwords without a passphrase",
         {{"manifest.yaml", manifest_text(true)}, {"config.yaml", "x"}, {"passwords.yaml", passwords, 8, true}},
         std::nullopt, "I/O error: entry 'passwords.yaml' fails its checksum"},
        {"a damaged statement file",
         {{"manifest.yaml", manifest_text(true)}, {"config.yaml", "accounts: []\n"}, {"Plugins/a-parser.yaml", "a"},
          {"Statements/b.pdf", "pdf", 8, true}},
         std::nullopt, "I/O error: entry 'Statements/b.pdf' fails its checksum"},
        {"an entry longer than it says",
         {{"manifest.yaml", manifest_text(false)}, {"config.yaml", "accounts: []\n"},
          {"Plugins/a-parser.yaml", std::string(3000, 'a'), 8, false, -1000}},
         std::nullopt, "I/O error: entry 'Plugins/a-parser.yaml' holds more data than its header says"},
        {"a bomb",
         {{"manifest.yaml", manifest_text(false)}, {"config.yaml", "accounts: []\n"},
          {"Plugins/bomb-parser.yaml", std::string(std::size_t(40) << 20, 0), 93}},
         std::nullopt, "I/O error: entry 'Plugins/bomb-parser.yaml' is compressed too densely to be trusted"},
        {"not a backup", {{"config.yaml", "x"}}, std::nullopt, "not a Kavero Zederarevo backup (no manifest.yaml)"},
        {"a config.yaml that does not read",
         {{"manifest.yaml", manifest_text(true)}, {"config.yaml", "accounts: 5\n"}, {"Plugins/a-parser.yaml", "a"},
          {"Statements/b.pdf", "pdf"}},
         std::nullopt,
         "could not read YAML: expected sequence start at line 1, column 11:\n  accounts: 5\n            ^"},
        {"a config.yaml larger than any configuration",
         {{"manifest.yaml", manifest_text(false)}, {"config.yaml", "accounts: []\n", 8, false, 64 << 20}},
         std::nullopt, "I/O error: entry 'config.yaml' is larger than 16777216 bytes"},
        {"entries that unpack to more than any backup holds",
         {{"manifest.yaml", manifest_text(false)}, {"config.yaml", "accounts: []\n"},
          {"Plugins/a", "a", 8, false, 0xFFFF0000}, {"Plugins/b", "b", 8, false, 0xFFFF0000},
          {"Plugins/c", "c", 8, false, 0xFFFF0000}, {"Plugins/d", "d", 8, false, 0xFFFF0000},
          {"Plugins/e", "e", 8, false, 0xFFFF0000}, {"Plugins/f", "f", 8, false, 0xFFFF0000},
          {"Plugins/g", "g", 8, false, 0xFFFF0000}, {"Plugins/h", "h", 8, false, 0xFFFF0000},
          {"Plugins/i", "i", 8, false, 0xFFFF0000}},
         std::nullopt, "not a backup zip: the archive unpacks to more than 34359738368 bytes"},
    };
    for (const auto& c : cases) {
        testing::TempFolder dir;
        DataFolder f(dir, "accounts: []\nsettings:\n  kvrFolder: keep\n");
        f.write("Plugins/mine-parser.yaml", "mine");
        f.write("Statements/Bank/2024-01/a.pdf", "a");
        // Taken before the import, so that it can show a partial swap as well as a stray file. The
        // case's archive lies in `dir`, outside the data folder, and doesn't disturb the
        // comparison.
        const auto before = tree(f.data);
        dir.write("b.zip", testing::build_zip(c.entries));
        const auto result = restore_backup_zip(*f.store, f.credentials, (dir / "b.zip").string(), c.passphrase);
        ASSERT_FALSE(result) << c.what;
        EXPECT_EQ(result.error().text(), c.message) << c.what;
        EXPECT_EQ(tree(f.data), before) << c.what;
        // tree() doesn't see empty folders, so a staging folder left behind without files would
        // slip past the comparison above; this check catches it.
        EXPECT_TRUE(!fs::exists(f.data / ".backups") || fs::is_empty(f.data / ".backups")) << c.what;
        EXPECT_EQ(f.store->lock()->config.settings.kvr_folder, "keep") << c.what;
        EXPECT_TRUE(f.secrets.entries.empty()) << c.what;
        // The next start reads the configuration it had.
        const auto reloaded = load_store(f.data / "config.yaml");
        ASSERT_TRUE(reloaded) << c.what;
        EXPECT_EQ(reloaded->config.settings.kvr_folder, "keep") << c.what;
    }
}

// A second entry of a name the first one's checks passed would be written
// over it unchecked: 40 MiB of zeros (a few kilobytes packed) under
// config.yaml. The import is let write little and hold little, so it must
// refuse the backup before it unpacks anything.
TEST(BackupImport, RepeatedNamesAreRefusedBeforeAnythingIsUnpacked) {
    const std::string zeros(std::size_t(40) << 20, '\0');
    // `second` is the name as the archive spells it and `named` the form the refusal must report.
    // Plugins/../config.yaml resolves to config.yaml, and ./Plugins\a-parser.yaml to
    // Plugins/a-parser.yaml, so names must be compared after they are resolved, not as written.
    const struct {
        const char* second;
        const char* named;
    } cases[] = {{"config.yaml", "config.yaml"},
                 {"Plugins/../config.yaml", "config.yaml"},
                 {"./Plugins\\a-parser.yaml", "Plugins/a-parser.yaml"}};
    for (const auto& c : cases) {
        testing::TempFolder dir;
        DataFolder f(dir, "accounts: []\n");
        f.write("Plugins/mine-parser.yaml", "mine");
        const auto before = tree(f.data);
        dir.write("b.zip", testing::build_zip({{"manifest.yaml", manifest_text(false)},
                                               {"config.yaml", "accounts: []\n"},
                                               {"Plugins/a-parser.yaml", "a"},
                                               {c.second, zeros}}));
        const std::string refusal = fmt::format("the backup holds more than one entry named '{}'", c.named);
        // The 40 MiB of zeros fit neither the 32 MiB of memory nor the 4 MiB file limit, so an
        // import that began to unpack them could not end with the expected refusal. The outcome
        // comes back as a bare exit code, which is why the error's text is printed first.
        const int code = testing::exit_code_within(std::size_t(32) << 20, [&] {
            const testing::FileSizeLimit limit(std::size_t(4) << 20);
            const auto result = restore_backup_zip(*f.store, f.credentials, (dir / "b.zip").string(), std::nullopt);
            if (result) return 1;
            std::fprintf(stderr, "%s: %s\n", c.second, result.error().text().c_str());
            return result.error().text() == refusal ? 0 : 2;
        });
        EXPECT_EQ(code, 0) << c.second << " (1: imported, 2: another error, 100: out of memory)";
        EXPECT_EQ(tree(f.data), before) << c.second;
    }
}

// Re-packed by a tool that writes ZIP64 records, as every tool does past
// 4 GiB or 65,535 entries, a backup restores the same.
TEST(BackupImport, ABackupRepackedWithZip64RecordsRestores) {
    testing::TempFolder dir;
    DataFolder source(dir, testing::two_account_config(dir / "data", "/mnt/elsewhere"));
    source.write("Plugins/bank-parser.yaml", "name: Bank\n");
    source.write("Statements/Bank/2024-03/statement.pdf", "pdf bytes");
    // Statements are included and passwords are not, so the archive holds the manifest, the
    // configuration, one plugin and one statement.
    ASSERT_TRUE(write_backup_zip(*source.store, source.credentials, (dir / "backup.zip").string(), true, std::nullopt));
    const std::string unpacked = testing::shell_quoted((dir / "unpacked").string());
    const std::string repacked = testing::shell_quoted((dir / "repacked.zip").string());
    const std::string original = testing::shell_quoted((dir / "backup.zip").string());
    ASSERT_EQ(testing::run_tool("unzip -q " + original + " -d " + unpacked).status, 0);
    // -fz forces ZIP64 records on an archive far too small to need them, and -D leaves out entries
    // for folders. Changing into the folder first keeps the names relative, as the export wrote
    // them.
    ASSERT_EQ(testing::run_tool("cd " + unpacked + " && zip -q -fz -r -D " + repacked + " .").status, 0);

    DataFolder target(dir, "accounts: []\n", "target");
    const auto result = restore_backup_zip(*target.store, target.credentials, (dir / "repacked.zip").string(),
                                           std::nullopt);
    ASSERT_TRUE(result) << result.error().text();
    EXPECT_EQ(result->files, 3u);
    EXPECT_EQ(target.read("Plugins/bank-parser.yaml"), "name: Bank\n");
    EXPECT_EQ(target.read("Statements/Bank/2024-03/statement.pdf"), "pdf bytes");
    // The manifest survived the repacking too: without its source folder the plugins path could
    // not have been moved to the target.
    EXPECT_EQ(target.store->lock()->config.settings.plugins_dir, (target.data / "Plugins").string());
}

// A backup opened and packed again elsewhere: by an older Windows, whose
// names are in code page 437 without the UTF-8 flag; by bsdtar, whose names
// all begin with "./"; behind a self-extracting program, its offsets left
// as they were. Each restores under the names it was made with.
TEST(BackupImport, ABackupPackedAgainByOtherToolsRestoresUnderItsNames) {
    testing::TempFolder dir;
    // The accented letter is the bytes C3 A9 in UTF-8 and the single byte 82 in code page 437,
    // which the archive built by hand below uses.
    const std::string statement = "Statements/Bank/2024-03/Relev\xC3\xA9 caf\xC3\xA9.pdf";
    DataFolder source(dir, testing::two_account_config(dir / "data", "/mnt/elsewhere"));
    source.write("Plugins/bank-parser.yaml", "name: Bank\n");
    source.write(statement, "pdf bytes");
    ASSERT_TRUE(write_backup_zip(*source.store, source.credentials, (dir / "backup.zip").string(), true, std::nullopt));
    const std::string unpacked = testing::shell_quoted((dir / "unpacked").string());
    ASSERT_EQ(testing::run_tool("unzip -q " + testing::shell_quoted((dir / "backup.zip").string()) + " -d " + unpacked)
                  .status,
              0);
    // -a makes bsdtar choose the format by the archive's ending, here zip.
    ASSERT_EQ(testing::run_tool("cd " + unpacked + " && bsdtar -a -cf " +
                                testing::shell_quoted((dir / "bsdtar.zip").string()) + " .")
                  .status,
              0);
    // The 4,098 bytes in front, MZ and 4,096 of noise, make each offset in the archive too small
    // by that amount. The reader has to work out where the archive really begins.
    dir.write("sfx.zip", "MZ" + testing::incompressible(4096) + dir.read("backup.zip"));
    // The manifest names the real source folder here, because the check on the first account's
    // path expects it to move to the target.
    dir.write("cp437.zip", testing::build_zip({{"manifest.yaml", manifest_text(true, (dir / "data").string())},
                                               {"config.yaml", source.read("config.yaml")},
                                               {"Plugins/bank-parser.yaml", "name: Bank\n"},
                                               {"Statements/Bank/2024-03/Relev\x82 caf\x82.pdf", "pdf bytes"}}));

    // Restores into a folder of its own for each archive, so that one result can't hide another. A
    // fatal assertion returns from the lambda alone, and the remaining archives are still tried.
    const auto restores = [&](const char* packed) {
        DataFolder target(dir, "accounts: []\n", std::string("into-") + packed);
        const auto result = restore_backup_zip(*target.store, target.credentials, (dir / packed).string(), std::nullopt);
        ASSERT_TRUE(result) << packed << ": " << result.error().text();
        EXPECT_EQ(result->files, 3u) << packed;
        EXPECT_EQ(tree(target.data / "Statements"), (std::map<std::string, std::string>{
                                                        {"Bank/2024-03/Relev\xC3\xA9 caf\xC3\xA9.pdf", "pdf bytes"}}))
            << packed;
        EXPECT_EQ(target.read("Plugins/bank-parser.yaml"), "name: Bank\n") << packed;
        EXPECT_EQ(target.store->lock()->config.accounts[0].save_path, (target.data / "Statements").string()) << packed;
    };
    for (const char* packed : {"cp437.zip", "bsdtar.zip", "sfx.zip"}) restores(packed);
}

// Text in a code page, as glibc's iconv writes it; ASCII stays as it is.
std::string in_code_page(const std::string& text, const char* code_page) {
    iconv_t convert = ::iconv_open(code_page, "UTF-8");
    if (convert == reinterpret_cast<iconv_t>(-1)) return {};
    // Four bytes of room for each input byte. iconv counts `out_left` down as it writes, so the
    // used length is the difference: for a two-byte é in CP850 the buffer has 8 bytes, one is
    // written, 7 are left, and the string shrinks to 1.
    std::string out(text.size() * 4, '\0');
    // iconv asks for a non-const pointer, though it reads the input without changing it.
    char* in = const_cast<char*>(text.data());
    std::size_t in_left = text.size();
    char* at = out.data();
    std::size_t out_left = out.size();
    const std::size_t done = ::iconv(convert, &in, &in_left, &at, &out_left);
    ::iconv_close(convert);
    // Left-over input counts as a failure too, so a name cut short is not passed on.
    if (done == static_cast<std::size_t>(-1) || in_left != 0) return {};
    out.resize(out.size() - out_left);
    return out;
}

// Statement names in a code page, as an institution's and a file's.
struct LegacyNames {
    const char* code_page;
    std::string institution;
    std::string statement;
};

// The rows of the Statements page that name a file, as the user reads them.
std::vector<std::string> listed_files(Store& store) {
    std::vector<EmailAccount> accounts;
    Settings settings;
    {
        // The lock is held just long enough to copy the accounts and settings; the overview, which
        // goes to files and database, runs after it is released.
        auto locked = store.lock();
        accounts = locked->config.accounts;
        settings = effective_settings(locked.data);
    }
    const auto rows = statement_overview_blocking(accounts, settings);
    std::vector<std::string> out;
    // An overview that fails becomes a line of its own, so the comparison fails with the reason in
    // sight.
    if (!rows) return {"overview: " + rows.error().text()};
    for (const auto& r : *rows) {
        if (!r.file_name) continue;
        // The last field says whether the listed path exists. A row that names a file the import
        // put elsewhere therefore differs from the original.
        out.push_back(fmt::format("{} {} {} {} rows {} ({}) {}", r.month, r.institution, *r.file_name, r.status, r.rows,
                                  r.note.value_or(""), r.path ? fs::exists(*r.path) : false));
    }
    return out;
}

// A backup opened on a system whose code page is not UTF-8 and packed again
// there, each name in that code page without the UTF-8 flag: by Info-ZIP and
// bsdtar, and in the form of Java's ZipOutputStream given the code page
// (data descriptors after each entry). The reader can only take such names
// as code page 437; the backup's store names the statement file of the
// same bytes, and it is restored under that name, in its institution's true
// folder, listed once and read as before.
TEST(BackupImport, StatementNamesInAnotherCodePageComeBackAsTheStoreNamesThem) {
    // The names are UTF-8 bytes. In CP850 the Ø becomes 9D, which code page 437 reads as ¥, so the
    // reader sees ¥rsted where the user had Ørsted. The last literal is split before the 3 because
    // a hex escape takes in all hex digits that follow it.
    const LegacyNames cases[] = {
        {"CP850", "\xC3\x98rsted Sparekasse", "Kontoudtog \xC3\x98rsted"},
        {"CP866", "\xD0\xA1\xD0\xB1\xD0\xB5\xD1\x80\xD0\xB1\xD0\xB0\xD0\xBD\xD0\xBA",
         "\xD0\x92\xD1\x8B\xD0\xBF\xD0\xB8\xD1\x81\xD0\xBA\xD0\xB0 \xD0\xBC\xD0\xB0\xD1\x80\xD1\x82 2026"},
        {"SHIFT_JIS", "\xE3\x81\xBF\xE3\x81\x9A\xE3\x81\xBB\xE9\x8A\x80\xE8\xA1\x8C",
         "\xE6\x98\x8E\xE7\xB4\xB0\xE6\x9B\xB8 2026\xE5\xB9\xB4" "3\xE6\x9C\x88"},
    };
    for (const LegacyNames& c : cases) {
        SCOPED_TRACE(c.code_page);
        testing::TempFolder dir;
        // Two senders use the same parser, one with its institution in the code page and one named
        // plainly Bank, so a legacy name appears both as a folder and as a file name alone.
        DataFolder source(dir, fmt::format(R"(accounts:
- id: acc1
  label: Main
  email: me@example.org
  imapHost: imap.example.org
  imapPort: 993
  username: me
  mailbox: INBOX
  savePath: {}/Statements
  enabled: true
  senders:
  - id: snd1
    address: statements@bank.example
    institution: '{}'
    parserPlugin: bank-parser.yaml
  - id: snd2
    address: statements@other.example
    institution: Bank
    parserPlugin: bank-parser.yaml
)",
                                           (dir / "data").string(), c.institution));
        // Under the institution named in the code page, and the file name
        // alone in it under an ASCII one.
        const std::map<std::string, std::string> statements = {
            {c.institution + "/2026-03/Main - " + c.institution + " - " + c.statement + ".csv",
             "Date,Description,Amount\n2026-03-02,Shop,-12.50\n"},
            {"Bank/2026-02/Main - Bank - " + c.statement + ".csv", "Date,Description,Amount\n2026-02-02,Fee,-1.00\n"},
        };
        {
            // The database lives in this inner block, so it is closed before the overview and the
            // export open the file.
            auto store = open_database(source.data / "Statements/transactions.sqlite");
            ASSERT_TRUE(store);
            for (const auto& [relative, bytes] : statements) {
                source.write("Statements/" + relative, bytes);
                StatementContent content;
                content.rows.push_back(StatementRow{1, RowType::Transaction, std::chrono::year_month_day{
                                                        std::chrono::year(2026), std::chrono::March, std::chrono::day(2)},
                                                    "Shop", std::nullopt, std::nullopt, -12.5, std::nullopt, std::nullopt});
                // The store keeps the file's hash beside its path. The two statements differ in
                // their bytes, so after a repack each can be matched to its true name by content.
                // The parsed row is the same for both; it merely gives the overview something to
                // count.
                ASSERT_TRUE(save_statement(*store, file_hash(bytes), source.data / "Statements" / relative,
                                           "bank-parser.yaml", content));
            }
        }
        // The reference for the comparison after each restore, taken while the names are still
        // intact.
        const auto listed = listed_files(*source.store);
        ASSERT_EQ(listed.size(), 2u) << ::testing::PrintToString(listed);

        ASSERT_TRUE(write_backup_zip(*source.store, source.credentials, (dir / "backup.zip").string(), true, std::nullopt));

        // The export's entries under their names in the code page, as files
        // of that system and as a streaming writer's entries.
        const std::string exported = dir.read("backup.zip");
        const auto zip = ZipReader::open(exported);
        ASSERT_TRUE(zip);
        std::vector<BuiltEntry> java;
        for (const ZipEntry& entry : zip->entries()) {
            const std::string legacy = in_code_page(entry.name, c.code_page);
            // ASCII names convert to themselves, so an empty result means a failed conversion, not
            // an entry to skip.
            ASSERT_FALSE(legacy.empty()) << entry.name;
            // Linux file names are plain bytes, so the legacy name can be put on disk as it is for
            // the tools to pack.
            dir.write(fs::path("tree") / legacy, zip->read(entry).value());
            java.push_back({legacy, zip->read(entry).value()});
        }
        dir.write("java.zip", testing::build_zip(java, testing::ZipForm{false, true}));
        const std::string tree_folder = testing::shell_quoted((dir / "tree").string());
        // The C locale gives the tools no encoding from which to translate the names, so the bytes
        // go into the archive as they stand.
        for (const char* tool : {"zip -q -r ../infozip.zip .", "bsdtar -a -cf ../bsdtar.zip ."}) {
            ASSERT_EQ(testing::run_tool("cd " + tree_folder + " && LC_ALL=C " + tool).status, 0) << tool;
        }

        for (const char* packed : {"infozip.zip", "bsdtar.zip", "java.zip"}) {
            SCOPED_TRACE(packed);
            const std::string repacked = dir.read(packed);
            const auto legacy = ZipReader::open(repacked);
            ASSERT_TRUE(legacy);
            // Makes sure the archive really has a name without the UTF-8 flag. Had a tool written
            // UTF-8 after all, the restore would succeed without testing anything.
            ASSERT_TRUE(std::any_of(legacy->entries().begin(), legacy->entries().end(), [](const ZipEntry& e) {
                return e.name_in_code_page_437 && (e.flags & kZipFlagUtf8) == 0;
            }));
            DataFolder target(dir, "accounts: []\n", std::string("into-") + packed);
            const auto result = restore_backup_zip(*target.store, target.credentials, (dir / packed).string(),
                                                   std::nullopt);
            ASSERT_TRUE(result) << result.error().text();
            EXPECT_EQ(result->files, 4u);  // config.yaml, the statements and the store
            auto restored = tree(target.data / "Statements");
            // The store is taken out of the map because the expected map holds statement files
            // alone; erase answering 1 proves that it was restored.
            EXPECT_EQ(restored.erase("transactions.sqlite"), 1u);
            EXPECT_EQ(restored, statements);
            // Month, institution, file name, status and row count must all match, and each file
            // must exist where its row says.
            EXPECT_EQ(listed_files(*target.store), listed);
        }
    }
}

// A backup built as export_backup writes it, but with the entries of two
// files sharing one compressed stream.
TEST(BackupImport, EntriesSharingOneStreamAreRefused) {
    testing::TempFolder dir;
    DataFolder f(dir, "accounts: []\n");
    std::string zip = testing::build_zip({{"manifest.yaml", manifest_text(false)}, {"config.yaml", "accounts: []\n"},
                                         {"Plugins/a", std::string(100000, 'a')}, {"Plugins/b", std::string(100000, 'a')}});
    // The second entry's central record pointed at the first one's header,
    // the local name made to match.
    const std::size_t first = zip.find("Plugins/a"), second = zip.find("Plugins/b");
    const std::size_t second_central = zip.find("Plugins/b", second + 1) - 46;
    const std::size_t first_central = zip.find("Plugins/a", first + 1) - 46;
    // Bytes 42 to 45 of a central record hold the offset of the local header. Copying them makes
    // the second entry read the first one's stream; the names are both nine bytes long, so the
    // replacement shifts nothing.
    zip.replace(second_central + 42, 4, zip.substr(first_central + 42, 4));
    zip.replace(second_central + 46, 9, "Plugins/a");
    dir.write("b.zip", zip);
    const auto before = tree(f.data);
    const auto result = restore_backup_zip(*f.store, f.credentials, (dir / "b.zip").string(), std::nullopt);
    ASSERT_FALSE(result);
    // Both entries now bear the same name, yet the overlap is what gets reported: the archive's
    // structure is checked before its names.
    EXPECT_EQ(result.error().text(), "not a backup zip: entry 'Plugins/a' overlaps entry 'Plugins/a'");
    EXPECT_EQ(tree(f.data), before);
}

constexpr std::int64_t kDeadPid = 2147483646;  // above any pid_max

// A swap cut short after each of its moves is undone at the next start,
// the data folder as it was and nothing left in .backups.
TEST(BackupImport, ASwapCutShortIsUndoneAtTheNextStart) {
    const std::vector<std::string> names = {"config.yaml", "Plugins", "Statements"};
    // Three moves put the present files aside and three bring the staged ones in, which gives cuts
    // from 0 to 6. At 0 the journal is written and nothing has moved; at 4 all three are aside and
    // just config.yaml has been brought in.
    for (std::size_t cut = 0; cut <= 2 * names.size(); ++cut) {
        testing::TempFolder dir;
        DataFolder f(dir, "accounts: []\nsettings:\n  kvrFolder: old\n");
        f.write("Plugins/mine-parser.yaml", "mine");
        f.write("Statements/Bank/2024-01/a.pdf", "a");
        const auto before = tree(f.data);
        ImportJournal journal{kDeadPid, fmt::format(".restore-{}-AbCdEf", kDeadPid), "20260101_000000", names, names, {}, {}};
        const fs::path staging = f.data / ".backups" / journal.staging, safety = f.data / ".backups" / journal.safety;
        dir.write(staging.lexically_relative(dir.path()) / "config.yaml", "accounts: []\n");
        dir.write(staging.lexically_relative(dir.path()) / "Plugins/new-parser.yaml", "new");
        dir.write(staging.lexically_relative(dir.path()) / "Statements/x.pdf", "x");
        fs::create_directories(safety);
        // Must run after the staged files are in place and before the first move, so that the
        // journal describes both sets while each still lies where the swap starts from.
        record_identities(f.data, journal);
        dir.write(import_journal_path(f.data).lexically_relative(dir.path()), yaml::write_document(journal));
        std::map<std::string, std::string> taken_out;  // the staged copies the undo finds in place
        for (std::size_t step = 0; step < cut; ++step) {
            // The order repeats for the second half: step 1 moves Plugins aside and step 4, again
            // index 1, moves the staged Plugins in.
            const std::string& name = names[step % names.size()];
            if (step < names.size()) {
                fs::rename(f.data / name, safety / name);
            } else {
                fs::rename(staging / name, f.data / name);
                if (name == "config.yaml") {
                    taken_out["20260101_000000-undone/config.yaml"] = "accounts: []\n";
                } else {
                    // Read after the move, so these are the staged files now in the data folder.
                    // The undo must collect them under the safety folder's name with -undone
                    // added, keeping their relative paths.
                    for (const auto& [file, text] : tree(f.data / name)) {
                        taken_out["20260101_000000-undone/" + name + "/" + file] = text;
                    }
                }
            }
        }
        std::vector<std::string> reported;
        recover_interrupted_import(f.data, [&](const std::string& text) { reported.push_back(text); });
        auto outside_backups = tree(f.data);
        // The data folder proper must equal its former state exactly; what lies in .backups is
        // compared separately below.
        std::erase_if(outside_backups, [](const auto& item) { return item.first.starts_with(".backups/"); });
        EXPECT_EQ(outside_backups, before) << "cut after " << cut << " moves";
        // What the undo took out of the data folder is kept, never removed.
        EXPECT_EQ(tree(f.data / ".backups"), taken_out) << "cut after " << cut << " moves";
        // One message for each undo, even when the journal was there but no move had been made.
        EXPECT_EQ(reported.size(), 1u);
    }
}

// Killed just after config.yaml moved aside: the start puts it back before
// it reads the configuration, which would otherwise be found missing.
TEST(BackupImport, TheStartUndoesASwapBeforeItReadsTheConfiguration) {
    testing::TempFolder dir;
    const fs::path data = dir / "docs/Kavero Zederarevo";
    dir.write("docs/Kavero Zederarevo/config.yaml", "accounts: []\nsettings:\n  kvrFolder: old\n");
    // This swap covers config.yaml alone, and the staged copy differs from the user's by lacking
    // kvrFolder, so the two can be told apart after the start.
    ImportJournal journal{kDeadPid, fmt::format(".restore-{}-AbCdEf", kDeadPid), "20260101_000000",
                          {"config.yaml"}, {"config.yaml"}, {}, {}};
    dir.write(fs::path("docs/Kavero Zederarevo/.backups") / journal.staging / "config.yaml", "accounts: []\n");
    fs::create_directories(data / ".backups" / journal.safety);
    record_identities(data, journal);
    dir.write(import_journal_path(data).lexically_relative(dir.path()), yaml::write_document(journal));
    // Leaves the state of a kill between the two moves: no config.yaml in the data folder, the
    // user's copy in the safety folder and the new one still staged.
    fs::rename(data / "config.yaml", data / ".backups" / journal.safety / "config.yaml");

    std::vector<std::string> lines;
    auto store = setup_app({dir / "cfg", dir / "docs"}, [&](const std::string& line) { lines.push_back(line); });
    ASSERT_TRUE(store) << store.error().text();
    // The marker folder, relative in the file, is read below the data folder.
    EXPECT_EQ((*store)->lock()->config.settings.kvr_folder, (data / "old").string());
    // No staged file had reached the data folder, so there is nothing to keep, and both the
    // staging and the safety folder go.
    EXPECT_TRUE(fs::is_empty(data / ".backups"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("an interrupted backup import was undone")) << lines[0];
}

// Whether an import still runs is told by its lock, whatever process now
// has the pid in a staging folder's name.
TEST(BackupImport, StagingFoldersGoAtTheNextStartUnlessTheirImportHoldsItsLock) {
    testing::TempFolder dir;
    DataFolder f(dir, "accounts: []\n");
    // Three names of staging folders: with a dead pid, in a form without a pid, and with the pid
    // of a living process. None of them protects its folder; the safety folder, named by date and
    // time, must stay.
    const std::string dead = fmt::format(".backups/.restore-{}-AbCdEf/Plugins/a", kDeadPid);
    const std::string older = ".backups/.restore-Xy12Zw/config.yaml";
    const std::string live_pid = fmt::format(".backups/.restore-{}-AbCdEf/config.yaml", ::getppid());
    const std::string safety = ".backups/20260101_000000/config.yaml";
    for (const auto& name : {dead, older, live_pid, safety}) f.write(name, "x");
    const auto all = tree(f.data / ".backups");
    {
        // While the lock is held, nothing may be removed, not even the folder with the dead pid.
        // The lock ends with this block.
        auto held = lock_imports(f.data, false);
        ASSERT_TRUE(held && *held);
        recover_interrupted_import(f.data, [](const std::string&) {});
        // Also shows that holding the lock leaves no file of its own in .backups, since `all` was
        // read before it was taken.
        EXPECT_EQ(tree(f.data / ".backups"), all);
    }
    recover_interrupted_import(f.data, [](const std::string&) {});
    // substr(9) drops the leading .backups/ to match the keys of tree().
    EXPECT_EQ(tree(f.data / ".backups"), (std::map<std::string, std::string>{{safety.substr(9), "x"}}));
}

TEST(BackupImport, EntryNamesNeverLeaveTheDataFolder) {
    testing::TempFolder dir;
    DataFolder f(dir, "accounts: []\n");
    f.write("Statements/Bank/2024-01/a.pdf", "kept");
    // Names that lead outside the folder or belong to no known part of a backup are skipped
    // without failing the import. A leading slash or drive is dropped, backslashes become slashes,
    // and . and .. are resolved. The name with a zero byte needs its length given, 11 + 1 + 6 =
    // 18, or the literal would end at the zero.
    const std::vector<BuiltEntry> entries = {
        {"manifest.yaml", manifest_text(false)},
        {"config.yaml", "accounts: []\n"},
        {"../x.yaml", "out"},
        {"Plugins/../../y.yaml", "out"},
        {"Plugins/../../../z.yaml", "out"},
        {"Plugins/./a.yaml", "a"},
        {"Plugins/sub/../b.yaml", "b"},
        {"/Plugins/c.yaml", "c"},
        {"C:\\Plugins\\d.yaml", "d"},
        {"Plugins\\win\\e.yaml", "e"},
        {"plugins/lower.yaml", "no"},
        {"Plugins/folder/", ""},
        {"Statements/new.pdf", "not restored without statements"},
        {std::string("Plugins/nul\0x.yaml", 18), "no"},
        {"Plugins", "no"},
        {"config.yaml/inner", "no"},
        {"passwords.yaml", "no"},
    };
    dir.write("b.zip", testing::build_zip(entries));
    const auto result = restore_backup_zip(*f.store, f.credentials, (dir / "b.zip").string(), std::nullopt);
    ASSERT_TRUE(result) << result.error().text();
    // config.yaml and the five plugins a to e. The folder entry, the skipped names and the
    // statement don't count.
    EXPECT_EQ(result->files, 6u);
    EXPECT_EQ(tree(f.data / "Plugins"), (std::map<std::string, std::string>{
                                            {"a.yaml", "a"}, {"b.yaml", "b"}, {"c.yaml", "c"}, {"d.yaml", "d"},
                                            {"win/e.yaml", "e"}}));
    // The manifest says the backup has no statements, so the present ones stay and the archive's
    // new.pdf is not restored.
    EXPECT_EQ(tree(f.data / "Statements"), (std::map<std::string, std::string>{{"Bank/2024-01/a.pdf", "kept"}}));
    // Taken literally, ../x.yaml would land beside the data folder and so would
    // Plugins/../../y.yaml; a name cut back to its last part would show up as y.yaml inside it.
    EXPECT_FALSE(fs::exists(dir / "x.yaml") || fs::exists(dir / "y.yaml") || fs::exists(f.data / "y.yaml"));
    EXPECT_FALSE(fs::exists(f.data / "manifest.yaml") || fs::exists(f.data / "passwords.yaml") ||
                 fs::exists(f.data / "plugins"));

    // The resolution alone, without an archive. A name that resolves to nothing, such as a/.. or
    // the empty one, is refused just like one that climbs out.
    struct Case {
        std::string name;
        std::optional<std::string> safe;
    } cases[] = {{"../x", std::nullopt}, {"a/../../x", std::nullopt}, {"a/./b", "a/b"}, {"a/b/../c", "a/c"},
                 {"/a", "a"}, {"C:\\a\\b", "a/b"}, {"a\\b", "a/b"}, {"..", std::nullopt}, {"", std::nullopt},
                 {std::string("a\0b", 3), std::nullopt}, {"a/..", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(safe_entry_path(c.name), c.safe) << c.name;
}

TEST(BackupImport, StatementsAreReplacedOnlyWhenTheBackupHoldsThem) {
    testing::TempFolder dir;
    DataFolder f(dir, "accounts: []\n");
    f.write("Statements/Bank/2024-01/a.pdf", "old");
    f.write("Plugins/p-parser.yaml", "p");
    // Statements included but none in the archive, and an empty plugins folder.
    dir.write("b.zip", testing::build_zip({{"manifest.yaml", manifest_text(true)}, {"config.yaml", "accounts: []\n"},
                                           {"Plugins/", ""}}));
    const auto result = restore_backup_zip(*f.store, f.credentials, (dir / "b.zip").string(), "any passphrase");
    ASSERT_TRUE(result) << result.error().text();
    // Just config.yaml. A passphrase given for a backup without passwords.yaml is no error either;
    // it restores no passwords.
    EXPECT_EQ(result->files, 1u);
    EXPECT_EQ(result->passwords, 0u);
    // What the manifest says decides: it claims statements, so the present folder is moved aside
    // even though the archive brings none. The folder entry for Plugins creates nothing, so that
    // folder is gone as well.
    EXPECT_FALSE(fs::exists(f.data / "Statements"));
    EXPECT_FALSE(fs::exists(f.data / "Plugins"));
    EXPECT_EQ(dir.read(fs::path(result->backup).lexically_relative(dir.path()) / "Statements/Bank/2024-01/a.pdf"), "old");
}

TEST(BackupImport, ImportsInOneSecondKeepEverySafetyCopy) {
    testing::TempFolder dir;
    DataFolder f(dir, "accounts: []\n");
    dir.write("b.zip", testing::build_zip({{"manifest.yaml", manifest_text(false)}, {"config.yaml", "accounts: []\n"},
                                           {"Plugins/n-parser.yaml", "new"}}));
    std::set<std::string> folders;
    // Safety folders are named to the second, and quick imports are likely to fall within one. If
    // two shared a folder, the later would mix with or overwrite the earlier user's copy.
    for (int i = 0; i < 3; ++i) {
        // Changes the plugin that the previous round restored, so each round has a content of its
        // own to find again in its safety folder.
        f.write("Plugins/n-parser.yaml", fmt::format("version {}", i));
        const auto result = restore_backup_zip(*f.store, f.credentials, (dir / "b.zip").string(), std::nullopt);
        ASSERT_TRUE(result) << result.error().text();
        folders.insert(result->backup);
        EXPECT_EQ(dir.read(fs::path(result->backup).lexically_relative(dir.path()) / "Plugins/n-parser.yaml"),
                  fmt::format("version {}", i));
    }
    EXPECT_EQ(folders.size(), 3u);
}

TEST(BackupImport, PasswordEntriesWithOtherNamesAreCountedNotStored) {
    testing::TempFolder dir;
    DataFolder f(dir, "accounts: []\n");
    // other:x fits neither form of key the application uses, imap: or statement:, though it
    // decrypts like the rest.
    const auto sealed = *encrypt_passwords({{"imap:a", "1"}, {"other:x", "2"}, {"statement:a:b", "3"}}, "passphrase!");
    dir.write("b.zip", testing::build_zip({{"manifest.yaml", manifest_text(false)}, {"config.yaml", "accounts: []\n"},
                                           {"passwords.yaml", write_encrypted_passwords_yaml(sealed)}}));
    const auto result = restore_backup_zip(*f.store, f.credentials, (dir / "b.zip").string(), "passphrase!");
    ASSERT_TRUE(result) << result.error().text();
    // All three decrypted entries are counted, but the two with a known prefix are the ones
    // stored.
    EXPECT_EQ(result->passwords, 3u);
    EXPECT_EQ(f.secrets.entries.size(), 2u);
    EXPECT_FALSE(f.secrets.entries.contains({kSecretService, "other:x"}));

    // Without a passphrase the entry is left alone.
    f.secrets.entries.clear();
    const auto without = restore_backup_zip(*f.store, f.credentials, (dir / "b.zip").string(), "");
    ASSERT_TRUE(without);
    EXPECT_EQ(without->passwords, 0u);
    // The call list was not cleared: the two calls are those of the first import, so the second
    // made none.
    EXPECT_EQ(f.secrets.calls.size(), 2u);
}

// An import killed mid-swap since this process started: the next import
// first puts the folder back, so what it keeps aside is what the user had.
TEST(BackupImport, AnImportFirstUndoesASwapAKilledImportLeft) {
    testing::TempFolder dir;
    DataFolder f(dir, "accounts: []\nsettings:\n  kvrFolder: old\n");
    ImportJournal journal{kDeadPid, fmt::format(".restore-{}-AbCdEf", kDeadPid), "20260101_000000", {"config.yaml"},
                          {"config.yaml"}, {}, {}};
    // Three different kvrFolder values tell the copies apart: old is the user's, killed the staged
    // one of the dead import, and new the one in the backup.
    f.write(".backups/" + journal.staging + "/config.yaml", "accounts: []\nsettings:\n  kvrFolder: killed\n");
    fs::create_directories(f.data / ".backups" / journal.safety);
    record_identities(f.data, journal);
    f.write(".backups/.import-journal.yaml", yaml::write_document(journal));
    // The data folder now has no config.yaml. An import that went ahead without undoing this first
    // would have no user's configuration to put into its safety folder.
    fs::rename(f.data / "config.yaml", f.data / ".backups" / journal.safety / "config.yaml");

    dir.write("b.zip", testing::build_zip({{"manifest.yaml", manifest_text(false)},
                                           {"config.yaml", "accounts: []\nsettings:\n  kvrFolder: new\n"}}));
    const auto result = restore_backup_zip(*f.store, f.credentials, (dir / "b.zip").string(), std::nullopt);
    ASSERT_TRUE(result) << result.error().text();
    EXPECT_EQ(f.store->lock()->config.settings.kvr_folder, (f.data / "new").string());
    // The user's file, byte for byte, and neither a missing one nor the dead import's copy.
    EXPECT_EQ(dir.read(fs::path(result->backup).lexically_relative(dir.path()) / "config.yaml"),
              "accounts: []\nsettings:\n  kvrFolder: old\n");
    EXPECT_FALSE(fs::exists(import_journal_path(f.data)));
    EXPECT_FALSE(fs::exists(f.data / ".backups" / journal.staging));
}

// One import at a time per data folder: a second one changes nothing.
TEST(BackupImport, ASecondImportWhileOneRunsIsRefusedChangingNothing) {
    testing::TempFolder dir;
    DataFolder f(dir, "accounts: []\nsettings:\n  kvrFolder: old\n");
    f.write("Plugins/mine-parser.yaml", "mine");
    dir.write("b.zip", testing::build_zip({{"manifest.yaml", manifest_text(false)}, {"config.yaml", "accounts: []\n"},
                                           {"Plugins/new-parser.yaml", "new"}}));
    // Stands for an import under way. The refusal must come from this lock even though the holder
    // is in the same process.
    auto running = lock_imports(f.data, true);
    ASSERT_TRUE(running && *running);
    const auto before = tree(f.data);
    const auto result = restore_backup_zip(*f.store, f.credentials, (dir / "b.zip").string(), std::nullopt);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(),
              "Another backup import into this data folder is under way; nothing was changed. Try again once it is "
              "done.");
    EXPECT_EQ(tree(f.data), before);
    // The refused import must not have begun to unpack: the folder is there, and holds no staging
    // folder.
    EXPECT_TRUE(fs::is_empty(f.data / ".backups"));
}

// A refusal once the backup is being unpacked leaves no .backups behind
// where there was none.
TEST(BackupImport, ARefusedImportLeavesNoNewBackupsFolder) {
    testing::TempFolder dir;
    DataFolder f(dir, "accounts: []\n");
    // The entry is sound as zip data, but its list is never closed, so the refusal comes from
    // reading the YAML after unpacking has begun.
    dir.write("b.zip", testing::build_zip({{"manifest.yaml", manifest_text(false)}, {"config.yaml", "accounts: [\n"}}));
    const auto result = restore_backup_zip(*f.store, f.credentials, (dir / "b.zip").string(), std::nullopt);
    ASSERT_FALSE(result);
    // Stricter than the refusals above, which also accept an empty .backups folder: here it must
    // not exist at all.
    EXPECT_FALSE(fs::exists(f.data / ".backups"));
}

// Once the files are in place the import has happened: a keyring that then
// fails is told in the answer, not as a failed import.
TEST(BackupImport, AKeyringFailureAfterTheSwapIsToldBesideTheImport) {
    testing::TempFolder dir;
    DataFolder f(dir, "accounts: []\nsettings:\n  kvrFolder: old\n");
    const auto sealed = *encrypt_passwords({{"imap:a", "1"}, {"statement:a:b", "3"}}, "passphrase!");
    dir.write("b.zip", testing::build_zip({{"manifest.yaml", manifest_text(false)},
                                           {"config.yaml", "accounts: []\nsettings:\n  kvrFolder: new\n"},
                                           {"passwords.yaml", write_encrypted_passwords_yaml(sealed)}}));
    // Makes the next call to the credential store fail, which is the first password saved after
    // the swap.
    f.secrets.fail_next = true;
    const auto result = restore_backup_zip(*f.store, f.credentials, (dir / "b.zip").string(), "passphrase!");
    ASSERT_TRUE(result) << result.error().text();
    // Success with no passwords saved and the reason in passwords_not_saved. Reporting an error
    // would suggest that the old files were still in place.
    EXPECT_EQ(result->passwords, 0u);
    EXPECT_NE(result->passwords_not_saved.find("test failure"), std::string::npos) << result->passwords_not_saved;
    EXPECT_TRUE(f.secrets.entries.empty());  // nothing after the failure was tried
    EXPECT_EQ(f.store->lock()->config.settings.kvr_folder, (f.data / "new").string());
    // With the journal gone the swap counts as finished, so the next start won't undo it because
    // of the keyring.
    EXPECT_FALSE(fs::exists(import_journal_path(f.data)));
    EXPECT_NE(write_backup_import_result_json(*result).find("passwordsNotSaved"), std::string::npos);
}

TEST(BackupImport, RebasesByWholeComponents) {
    // A value moves only when the source matches whole path components: AppX and AppData merely
    // begin like App and stay. Moved values are trimmed and lose a trailing slash, and backslashes
    // become slashes, while values that don't match keep every character, spaces included. The
    // source folder itself becomes the new folder with a slash at its end.
    struct Case {
        std::string source, value, expected;
    } cases[] = {
        {"C:\\Users\\ana\\App", "C:\\Users\\ana\\App\\Statements", "/new/data/Statements"},
        {"C:\\Users\\ana\\App", "  C:\\Users\\ana\\App\\Statements  ", "/new/data/Statements"},
        {"C:\\Users\\ana\\App", "C:\\Users\\ana\\AppX\\Statements", "C:\\Users\\ana\\AppX\\Statements"},
        {"C:\\Users\\ana\\App", "C:\\Users\\ana\\AppData\\x", "C:\\Users\\ana\\AppData\\x"},
        {"/home/ana/App", "/home/ana/App/Plugins/", "/new/data/Plugins"},
        {"/home/ana/App", "/home/ana/App", "/new/data/"},
        {"/home/ana/App", "home/ana/App/x", "home/ana/App/x"},
        {"/home/ana/App", "", ""},
        {"/home/ana/App", "  ", "  "},
    };
    for (const auto& c : cases) {
        std::string value = c.value;
        // rebase_path changes its argument in place, so each case works on a copy and the original
        // stays for the failure message.
        rebase_path(c.source, "/new/data", value);
        EXPECT_EQ(value, c.expected) << c.value;
    }
}

}  // namespace
}  // namespace kz
