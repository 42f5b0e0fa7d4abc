/*
 * Checks where the web view's data folder lies and which modes prepare_web_data_folder leaves on
 * it. It runs twice, first with the folders missing and then with them opened up, and both times
 * they must end at 0700.
 */
#include "shell/web_data_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "file_modes.h"
#include "temp_folder.h"

namespace kz {
namespace {

namespace fs = std::filesystem;
using testing::mode_of;

// The web view's local storage holds the Data page's search and the
// statement paths: its folders are the user's alone, made so or narrowed.
TEST(WebDataFolder, IsTheUsersAloneWhetherMadeOrFoundWide) {
    testing::TempFolder dir;
    // With this umask, folders made in the usual way would get 0755, so 0700 can't come about by
    // chance.
    testing::ScopedUmask umask(022);
    const std::map<std::string, std::string> variables{{"HOME", (dir / "home").string()}};
    const EnvLookup env = [&](const char* name) -> std::optional<std::string> {
        const auto found = variables.find(name);
        return found == variables.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
    const fs::path own = dir / "home/.local/share/com.znt.kavero-automation";
    const fs::path folder = web_data_folder(env);
    ASSERT_EQ(folder, own / "webview");

    // The shared parent exists beforehand with a known mode, so the check below can tell whether
    // preparing touched it.
    fs::create_directories(dir / "home/.local/share");
    ::chmod((dir / "home/.local/share").c_str(), 0755);
    prepare_web_data_folder(folder);
    for (const fs::path& made : {own, own / "webview", own / "webview/data", own / "webview/cache"}) {
        EXPECT_EQ(mode_of(made), 0700) << made;
    }
    EXPECT_EQ(mode_of(dir / "home/.local/share"), 0755) << "the data base is the user's, as they left it";

    // Opens the folders to others, as if found that way; the second call has to narrow existing
    // folders and not just create missing ones.
    for (const fs::path& found : {own, own / "webview", own / "webview/data"}) ::chmod(found.c_str(), 0755);
    prepare_web_data_folder(folder);
    for (const fs::path& found : {own, own / "webview", own / "webview/data"}) EXPECT_EQ(mode_of(found), 0700) << found;
}

}  // namespace
}  // namespace kz
