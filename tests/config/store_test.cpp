/*
 * Checks how the configuration is read from and written to config.yaml: defaults and errors when
 * loading, the exact text when saving, and what a failed or simultaneous save leaves behind. Most
 * tests work on a StoreData in a temporary folder, change it with upsert_account or
 * remove_account, which also save, and load the file again to compare. The write tests rely on a
 * save going through a temporary file that replaces config.yaml once it is complete. FileSizeLimit
 * provokes the failing write.
 */
#include "config/store.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <thread>

#include "records/yaml_read.h"
#include "temp_folder.h"

namespace kz {
namespace {

using testing::TempFolder;

// Writes past `bytes` fail (EFBIG) while it lasts; unlike permissions, the
// limit binds root too.
class FileSizeLimit {
public:
    // The old limit is read first, since both the new limit and the destructor start from it.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        // Must come before the limit is lowered: by default SIGXFSZ ends the process, and when it
        // is ignored the write fails with EFBIG instead.
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        // Copying keeps the hard limit and lowers the soft one alone. A process without privileges
        // may raise its soft limit again up to the hard one, which the destructor depends on.
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Undoes the steps in reverse: the limit goes up before the signal gets its old handler back,
    // so a write in between can't end the process.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }

private:
    rlimit old_{};
    void (*old_handler_)(int) = nullptr;
};

// Sorted because directory_iterator gives no fixed order. Used to show that no temporary file is
// left beside config.yaml.
std::vector<std::string> entries(const TempFolder& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// An account without senders. Tests tell accounts apart by the id, which is also what
// upsert_account goes by.
EmailAccount account(std::string id, std::string label = "Bank") {
    EmailAccount a;
    a.id = std::move(id);
    a.label = std::move(label);
    a.email = "me@example.org";
    a.imap_host = "imap.example.org";
    a.imap_port = 993;
    a.username = "me";
    a.mailbox = "INBOX";
    a.save_path = "/home/me/Statements";
    a.enabled = true;
    return a;
}

TEST(ConfigStore, MissingFileIsTheEmptyConfiguration) {
    TempFolder dir;
    // Neither the file nor its folder exists. Loading reports success and creates nothing; it is
    // the first change that writes.
    auto store = load_store(dir / "sub/config.yaml");
    ASSERT_TRUE(store.has_value());
    EXPECT_TRUE(store->config.accounts.empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "sub/config.yaml"));
    ASSERT_TRUE(upsert_account(*store, account("a")).has_value());
    EXPECT_TRUE(std::filesystem::exists(dir / "sub/config.yaml")) << "the first save creates folder and file";
}

TEST(ConfigStore, LoadFailures) {
    TempFolder dir;
    // The byte 0xff can't occur in UTF-8. This is reported as a failure to read the file (Io),
    // before its YAML is looked at.
    dir.write("bad-utf8.yaml", "accounts: []\nsettings:\n  kvrFolder: \"\xff\"\n");
    auto utf8 = load_store(dir / "bad-utf8.yaml");
    ASSERT_FALSE(utf8.has_value());
    EXPECT_EQ(utf8.error().kind(), ErrorKind::Io);

    std::filesystem::create_directories(dir / "folder.yaml");
    EXPECT_EQ(load_store(dir / "folder.yaml").error().kind(), ErrorKind::Io);

    // The account has an id and nothing else. The message names the first missing field, label,
    // and not the whole list.
    dir.write("bad.yaml", "accounts:\n- id: a\n");
    auto bad = load_store(dir / "bad.yaml");
    ASSERT_FALSE(bad.has_value());
    EXPECT_TRUE(bad.error().text().starts_with("could not read YAML: missing field `label`")) << bad.error().text();

    // No text, a null, a bare document marker, a comment, and a settings key without a value: each
    // one loads as the empty configuration, not as an error.
    for (const char* empty : {"", "~\n", "---\n", "# comment\n", "settings:\n"}) {
        dir.write("empty.yaml", empty);
        auto e = load_store(dir / "empty.yaml");
        ASSERT_TRUE(e.has_value()) << empty;
        EXPECT_TRUE(e->config.accounts.empty());
    }
}

TEST(ConfigStore, AccountDefaultsAndKeyOrder) {
    TempFolder dir;
    dir.write("config.yaml",
              "accounts:\n- id: a\n  label: L\n  email: e\n  imapHost: h\n  imapPort: 993\n  username: u\n"
              "  mailbox: INBOX\n  savePath: /s\n  enabled: true\n  notes: {deep: [1, 2]}\n"
              "  senders:\n  - id: s\n    address: bank@example.org\n    institution: Bank\n");
    // The file leaves out providerId, signIn and the sender's optional fields, which get defaults.
    // The unknown key "notes" is accepted even with nested content.
    auto store = load_store(dir / "config.yaml");
    ASSERT_TRUE(store.has_value()) << store.error().text();
    const auto& a = store->config.accounts.at(0);
    EXPECT_EQ(a.provider_id, "custom");
    EXPECT_EQ(a.sign_in, SignIn::Password);
    EXPECT_FALSE(a.senders.at(0).parser_plugin.has_value());
    ASSERT_TRUE(save_config(*store).has_value());
    // The whole text is compared, so the order of the keys, the indentation and the written
    // defaults are all fixed. "notes" is gone after saving. An unset parserPlugin is written as
    // null, whereas an unset microsoftClientId is left out.
    EXPECT_EQ(dir.read("config.yaml"),
              "accounts:\n"
              "  - id: a\n    providerId: custom\n    label: L\n    email: e\n    imapHost: h\n    imapPort: 993\n"
              "    username: u\n    mailbox: INBOX\n    savePath: /s\n    enabled: true\n"
              "    senders:\n"
              "      - id: s\n        address: bank@example.org\n        institution: Bank\n"
              "        subjectContains: \"\"\n        hasFilePassword: false\n        parserPlugin: null\n"
              "    signIn: password\n"
              "settings:\n  pluginsDir: \"\"\n  databasePath: \"\"\n  autoFetchOnStartup: false\n"
              "  kvrFolder: \"\"\n  autoExportAfterSync: false\n");
    // A blank client id is still a value: it is written, in quotes so that the blank survives, and
    // comes right after signIn.
    store->config.accounts[0].microsoft_client_id = " ";
    ASSERT_TRUE(save_config(*store).has_value());
    EXPECT_NE(dir.read("config.yaml").find("    signIn: password\n    microsoftClientId: \" \"\n"), std::string::npos);
}

TEST(ConfigStore, RecordRulesOfTheFile) {
    struct Case {
        const char* what;
        const char* account;
        const char* message;
    } const cases[] = {
        {"no label nor email", "id: a\n", "missing field `label`"},
        {"no senders", "id: a\n  label: L\n  email: e\n  imapHost: h\n  imapPort: 1\n  username: u\n  mailbox: m\n  savePath: s\n  enabled: true\n",
         "missing field `senders`"},
        {"port too big", "id: a\n  label: L\n  email: e\n  imapHost: h\n  imapPort: 65536\n", "invalid u16"},
        {"sign-in case", "id: a\n  label: L\n  signIn: Microsoft\n", "unknown variant `Microsoft`, expected one of password, microsoft"},
        {"port in other case", "id: a\n  label: L\n  email: e\n  imapHost: h\n  ImapPort: 1\n  username: u\n  mailbox: m\n  savePath: s\n  enabled: true\n  senders: []\n",
         "missing field `imapPort`"},
        {"null entry", "~\n", "missing field `id`"},
    };
    // A bad value is reported before a missing field: the row with port 65536, one above the
    // largest u16, also lacks username, yet the message is about the number. Keys and variants are
    // matched by exact case, so ImapPort doesn't count as imapPort. A null entry is read as a
    // record without fields.
    for (const auto& c : cases) {
        // The first line of c.account follows "- " and its other lines are indented by two, which
        // makes them one list entry.
        auto r = yaml::read_text<ConfigFile>(std::string("accounts:\n- ") + c.account);
        ASSERT_FALSE(r.has_value()) << c.what;
        EXPECT_TRUE(r.error().starts_with(c.message)) << c.what << ": " << r.error();
    }
}

TEST(ConfigStore, UpsertAndRemoveKeepOrder) {
    TempFolder dir;
    StoreData store{dir / "config.yaml", {}};
    ASSERT_TRUE(upsert_account(store, account("a", "first")).has_value());
    ASSERT_TRUE(upsert_account(store, account("b", "second")).has_value());
    // The id is known, so the account is replaced where it stands: "a" stays at index 0 and isn't
    // moved behind "b".
    ASSERT_TRUE(upsert_account(store, account("a", "first, renamed")).has_value());
    ASSERT_EQ(store.config.accounts.size(), 2u);
    EXPECT_EQ(store.config.accounts[0].label, "first, renamed");

    // An unknown id is a success that holds an empty optional, which is why the result is checked
    // on two levels.
    auto removed = remove_account(store, "nobody");
    ASSERT_TRUE(removed.has_value());
    EXPECT_FALSE(removed->has_value());
    auto gone = remove_account(store, "a");
    ASSERT_TRUE(gone.has_value());
    // The removed account is handed back as it last was, with the new label.
    EXPECT_EQ((*gone)->label, "first, renamed");

    // Read from disk to show that remove_account has saved, and not just changed memory.
    auto reloaded = load_store(dir / "config.yaml");
    ASSERT_TRUE(reloaded.has_value());
    ASSERT_EQ(reloaded->config.accounts.size(), 1u);
    EXPECT_EQ(reloaded->config.accounts[0].id, "b");
}

TEST(ConfigStore, AFailedSaveLeavesTheFileAndKeepsMemoryAhead) {
    TempFolder dir;
    StoreData store{dir / "config.yaml", {}};
    ASSERT_TRUE(upsert_account(store, account("a")).has_value());
    const std::string before = dir.read("config.yaml");
    {
        // The temporary file cannot be written whole.
        const FileSizeLimit limit(16);
        auto failed = upsert_account(store, account("b"));
        ASSERT_FALSE(failed.has_value());
        EXPECT_EQ(failed.error().kind(), ErrorKind::Io);
    }
    EXPECT_EQ(dir.read("config.yaml"), before);
    EXPECT_EQ(store.config.accounts.size(), 2u) << "memory stays ahead until the next save";
    EXPECT_EQ(entries(dir), std::vector<std::string>{"config.yaml"}) << "the failed write leaves nothing behind";
    // Saves without a further change: account "b" is still in memory from the failed call, so both
    // accounts reach the file now.
    ASSERT_TRUE(save_config(store).has_value());
    EXPECT_EQ(load_store(dir / "config.yaml")->config.accounts.size(), 2u);
}

TEST(ConfigStore, SavesAtOnceEachUseTheirOwnTemporaryFile) {
    // Two stores on one file, as two processes have: every save succeeds and
    // a reader never finds the file missing, empty or half written.
    TempFolder dir;
    StoreData first{dir / "config.yaml", {}};
    StoreData second{dir / "config.yaml", {}};
    first.config.accounts.push_back(account("a"));
    // The long label makes the two files very different in size, so text mixed from both saves or
    // cut short would hardly load as one account.
    second.config.accounts.push_back(account("b", std::string(4000, 'x')));
    // Saved once before the threads start, so the reader has a complete file from its first round
    // on.
    ASSERT_TRUE(save_config(first).has_value());
    std::atomic<bool> done = false;
    std::atomic<int> failures = 0, bad_reads = 0;
    const auto saver = [&](const StoreData& store) {
        for (int i = 0; i < 200; ++i) failures += save_config(store).has_value() ? 0 : 1;
    };
    std::thread reader([&] {
        while (!done) {
            auto loaded = load_store(dir / "config.yaml");
            // Both stores hold exactly one account. A missing or empty file loads without error as
            // zero accounts, so the count has to be checked as well as the result.
            if (!loaded || loaded->config.accounts.size() != 1) ++bad_reads;
        }
    });
    // std::thread copies its arguments, so std::cref is needed to pass the stores themselves. The
    // savers just read them, and each has its own.
    std::thread a(saver, std::cref(first)), b(saver, std::cref(second));
    a.join();
    b.join();
    // Set after both savers have finished, so the reader keeps loading during all 400 saves.
    done = true;
    reader.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(bad_reads, 0);
    EXPECT_EQ(entries(dir), std::vector<std::string>{"config.yaml"});
}

TEST(ConfigStore, TemporaryName) {
    // The ending .yaml isn't doubled, and in the line below it is supplied for a path without one,
    // so both give the same name.
    EXPECT_EQ(temporary_config_path("/a/config.yaml"), "/a/config.yaml.tmp");
    EXPECT_EQ(temporary_config_path("/a/config"), "/a/config.yaml.tmp");
}

TEST(ConfigStore, SaveAsMovesThePath) {
    TempFolder dir;
    StoreData store{dir / "config.yaml", {}};
    // Creates the missing folders on the way. After a success the store keeps the new path, so
    // later saves go there too.
    ASSERT_TRUE(save_config_as(store, dir / "new/folder/config.yaml").has_value());
    EXPECT_EQ(store.config_path, dir / "new/folder/config.yaml");
    EXPECT_TRUE(std::filesystem::exists(dir / "new/folder/config.yaml"));
}

}  // namespace
}  // namespace kz
