// A failure on a path the user chose names that path in its reason, so the
// message says which file or folder to fix and not only what went wrong.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "app_fixture.h"

namespace kz {
namespace {

using nlohmann::json;
using testing::AppFixture;

// A success becomes text such as "(ok: null)", which matches no expected error and shows the body
// in the failure message. Without this branch, get<std::string>() would throw on an answer that is
// not a string.
std::string error_of(const AppFixture::Answer& a) {
    return a.answer.ok() ? "(ok: " + a.answer.body + ")" : a.value().get<std::string>();
}

// Taken from the C library at run time, so the expected reasons match its own wording. Each is
// copied into a string because a later strerror call may overwrite the text it returned before.
const std::string kNotADirectory = std::strerror(ENOTDIR);
const std::string kNoSuchFile = std::strerror(ENOENT);

// Only the save path varies between callers, so the rest of the request must stay acceptable for
// the save path to be what is refused.
json account_with_save_path(const std::string& save_path) {
    return {{"id", ""},           {"providerId", "custom"}, {"label", "Main"},  {"email", "me@example.org"},
            {"imapHost", "imap"}, {"imapPort", 993},        {"username", "me"}, {"mailbox", "INBOX"},
            {"savePath", save_path}, {"enabled", true},     {"senders", json::array()},
            {"signIn", "password"}};
}

// Each file or folder is missing, below a file, or a folder in place of a file.
TEST(PathErrors, EachFailureNamesThePathInItsReason) {
    AppFixture f;
    // A plain file: a path that goes on below it fails with ENOTDIR, not ENOENT, which tells the
    // two kinds of failure apart in the cases.
    f.folder_.write("blocker", "a file where a folder would have to be");
    // A folder with an archive's name, so a command that judged by the ending alone would take it
    // for a file.
    std::filesystem::create_directories(f.folder_ / "folder.zip");
    const std::string blocker = (f.folder_ / "blocker").string();
    const std::string folder = (f.folder_ / "folder.zip").string();
    // Neither "no" nor "such" exists, so missing + "/rows.csv" and missing + ".pdf" both lack
    // their parent folder and give ENOENT.
    const std::string missing = (f.folder_ / "no" / "such").string();
    // Expected from the import only: read_file_bytes refuses the same folder in words of its own,
    // without the "I/O error: " prefix.
    const std::string kIsADirectory = std::strerror(EISDIR);
    const json no_passphrase = nullptr;
    // Every plugin command starts from the plugins folder.
    f.store_.lock()->config.settings.plugins_dir = blocker + "/Plugins";

    // The text is the whole message, prefix included, so a path named twice or left out fails the
    // case. The two plugin commands take no path argument and must name the folder from the
    // settings set above.
    struct Case {
        const char* what;
        const char* command;
        json args;
        std::string text;
    } const cases[] = {
        {"CSV saved into a folder that is not there", "save_text_file",
         {{"path", missing + "/rows.csv"}, {"text", "kind\n"}},
         "I/O error: " + missing + "/rows.csv: " + kNoSuchFile},
        {"CSV saved below a file", "save_text_file", {{"path", blocker + "/rows.csv"}, {"text", "kind\n"}},
         "I/O error: " + blocker + "/rows.csv: " + kNotADirectory},
        {"backup exported into a folder that is not there", "export_backup",
         {{"dest", missing + "/backup.zip"}, {"includeStatements", false}, {"passphrase", nullptr}},
         "I/O error: " + missing + "/backup.zip: " + kNoSuchFile},
        {"plugins listed from a folder below a file", "list_plugins", json::object(),
         "I/O error: " + blocker + "/Plugins: " + kNotADirectory},
        {"manual items created in a folder below a file", "create_manual_items_file", json::object(),
         "I/O error: " + blocker + "/Plugins: " + kNotADirectory},
        {"statement shown from a missing file", "read_file_bytes", {{"path", missing + ".pdf"}},
         "I/O error: " + missing + ".pdf: " + kNoSuchFile},
        {"statement shown from below a file", "read_file_bytes", {{"path", blocker + "/a.pdf"}},
         "I/O error: " + blocker + "/a.pdf: " + kNotADirectory},
        {"statement shown from a folder", "read_file_bytes", {{"path", folder}},
         folder + " is not a regular file (a link, a folder or a device); it was not read"},
        {"backup inspected that is not there", "inspect_backup", {{"path", missing + ".zip"}},
         "I/O error: " + missing + ".zip: " + kNoSuchFile},
        {"backup imported from a folder", "import_backup", {{"path", folder}, {"passphrase", no_passphrase}},
         "I/O error: " + folder + ": " + kIsADirectory},
        {"backup imported from below a file", "import_backup",
         {{"path", blocker + "/b.zip"}, {"passphrase", no_passphrase}},
         "I/O error: " + blocker + "/b.zip: " + kNotADirectory},
        {"rows exported into a folder that is not there", "export_csv", {{"outPath", missing + "/rows.csv"}},
         "I/O error: " + missing + "/rows.csv: " + kNoSuchFile},
        {"rows exported below a file", "export_csv", {{"outPath", blocker + "/rows.csv"}},
         "I/O error: " + blocker + "/rows.csv: " + kNotADirectory},
        {"an account's statements folder below a file", "save_account",
         {{"req", {{"account", account_with_save_path(blocker + "/Statements")}, {"password", "pw"}}}},
         "Cannot use save path: " + blocker + "/Statements: " + kNotADirectory},
    };
    // The cases share one fixture and run in order, so none may remove the blocker file or create
    // the missing folders that later cases rely on.
    for (const auto& c : cases) EXPECT_EQ(error_of(f.call(c.command, c.args)), c.text) << c.what;
    // The refused save_account must not leave its account behind in the store.
    EXPECT_TRUE(f.store_.lock()->config.accounts.empty());
}

// A configuration whose folder cannot be made says which folder.
TEST(PathErrors, AConfigurationFolderThatCannotBeMadeIsNamed) {
    AppFixture f;
    f.folder_.write("blocker", "a file where a folder would have to be");
    // The folder itself lies below a file, so making it fails before config.yaml can be written;
    // the expected message therefore names the folder and not the file.
    const auto config_folder = f.folder_ / "blocker" / "Kavero Zederarevo";
    // What lock() returns is a temporary that ends with this statement, so it is not held while
    // the command below runs.
    f.store_.lock()->config_path = config_folder / "config.yaml";
    EXPECT_EQ(error_of(f.call("set_auto_fetch", {{"enabled", true}})),
              "I/O error: " + config_folder.string() + ": " + kNotADirectory);
}

// A path that is not a full one would be taken from the working folder of
// whatever started the program: each is refused, naming the path.
TEST(PathErrors, RelativeSavePathsAreRefused) {
    AppFixture f;
    // Follows the path in each message, and the path is repeated just as it was given, not
    // completed to a full one.
    const std::string tail = " is not a full path (start it with / or ~/)";
    struct Case {
        const char* command;
        json args;
        std::string text;
    } const cases[] = {
        {"save_text_file", {{"path", "rows.csv"}, {"text", "kind\n"}}, "Cannot use export file: rows.csv" + tail},
        {"export_csv", {{"outPath", "out/rows.csv"}}, "Cannot use export file: out/rows.csv" + tail},
        {"export_backup", {{"dest", "backup.zip"}, {"includeStatements", false}, {"passphrase", nullptr}},
         "Cannot use backup file: backup.zip" + tail},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(f.call(c.command, c.args)), c.text) << c.command;
    // These relative names are looked up in the test's own working folder, where a write that was
    // not refused would have landed. A file of that name left there beforehand fails the test as
    // well.
    EXPECT_FALSE(std::filesystem::exists("rows.csv"));
    EXPECT_FALSE(std::filesystem::exists("backup.zip"));
}

TEST(PathErrors, APluginsFolderBelowAFileIsNotSaved) {
    AppFixture f;
    f.folder_.write("blocker", "a file");
    const std::string blocker = (f.folder_ / "blocker").string();
    // Only the plugins folder varies; the database path stays inside the fixture's folder, so a
    // refusal can be put down to the plugins folder.
    const auto settings = [&](const std::string& plugins) {
        return json{{"settings",
                     {{"pluginsDir", plugins},
                      {"databasePath", (f.folder_ / "db.sqlite").string()},
                      {"autoFetchOnStartup", false},
                      {"kvrFolder", ""},
                      {"autoExportAfterSync", false}}}};
    };
    // Neither "deeper" nor "Plugins" can exist here, and the message names the part of the path
    // that is in the way, blocker, rather than the full path that was asked for.
    EXPECT_EQ(error_of(f.call("save_settings", settings(blocker + "/deeper/Plugins"))),
              "Cannot use plugins folder: " + blocker + ": " + kNotADirectory);
    // The same message when the chosen folder is itself the file, with nothing below it.
    EXPECT_EQ(error_of(f.call("save_settings", settings(blocker))),
              "Cannot use plugins folder: " + blocker + ": " + kNotADirectory);
    // Still empty after two refusals: a refused save must leave the earlier value in place.
    EXPECT_TRUE(f.store_.lock()->config.settings.plugins_dir.empty());
    // A folder that only does not exist yet is made when it is first used.
    const std::string fresh = (f.folder_ / "new" / "Plugins").string();
    // The raw body is compared because error_of would turn this success into "(ok: null)".
    EXPECT_EQ(f.call("save_settings", settings(fresh)).answer.body, "null");
    EXPECT_EQ(f.store_.lock()->config.settings.plugins_dir, fresh);
}

}  // namespace
}  // namespace kz
