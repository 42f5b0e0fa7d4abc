/*
 * Checks the three gates for what the interface may ask of the shell: calls by window and name,
 * addresses by scheme, and paths by where they really lead. The path test builds a small home
 * folder on disk, since links can only be judged against real files.
 */
#include "shell/permissions.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace kz {
namespace {

namespace fs = std::filesystem;

TEST(Permissions, ShellCalls) {
    struct Case {
        const char* window;
        const char* call;
        bool allowed;
    } const cases[] = {
        {"main", "plugin:dialog|open", true},
        {"main", "plugin:dialog|save", true},
        {"main", "plugin:dialog|message", true},
        {"main", "plugin:opener|open_url", true},
        {"main", "plugin:opener|open_path", true},
        {"main", "plugin:opener|reveal_item_in_dir", true},
        {"main", "plugin:app|version", true},
        {"main", "plugin:event|listen", true},
        {"main", "plugin:window|destroy", true},
        {"main", "plugin:window|set_title", false},
        {"main", "plugin:window|close", false},
        {"main", "plugin:window|minimize", false},
        {"main", "plugin:webview|create_webview", false},
        {"main", "plugin:fs|read_file", false},
        {"main", "plugin:dialog|open ", false},
        {"other", "plugin:dialog|open", false},
    };
    for (const auto& c : cases) {
        // Names have to match exactly: "plugin:dialog|open " with its trailing space is refused.
        // The window counts as well, as "other" may not make a call that "main" may.
        EXPECT_EQ(shell_call_allowed(c.window, c.call), c.allowed) << c.window << " " << c.call;
    }
}

TEST(Permissions, OpenerAddresses) {
    for (const char* ok : {"https://example.org/x", "http://example.org", "mailto:a@b.c", "tel:+3212"}) {
        EXPECT_TRUE(opener_url_allowed(ok)) << ok;
    }
    for (const char* no : {"file:///etc/passwd", "javascript:alert(1)", "ftp://x", "https://", "HTTPS//x",
                           "data:text/html,x", ""}) {
        EXPECT_FALSE(opener_url_allowed(no)) << no;
    }
}

TEST(Permissions, OpenerPathsStayUnderHome) {
    // The process id keeps runs at the same time apart, and the removal below clears what an
    // earlier run with the same id may have left.
    const fs::path home = fs::temp_directory_path() / ("kz-home-" + std::to_string(::getpid()));
    fs::remove_all(home);
    fs::create_directories(home / "Documents");
    std::ofstream(home / "Documents/a.pdf") << "x";
    // Lies under home by its name but leads out of it, for the check on links below.
    fs::create_directory_symlink("/etc", home / "etc-link");

    EXPECT_TRUE(opener_path_allowed(home / "Documents/a.pdf", home));
    EXPECT_TRUE(opener_path_allowed(home / "Documents", home));
    // Neither the folder nor the file exists, so a path need not exist to be allowed.
    EXPECT_TRUE(opener_path_allowed(home / "not-yet/there.csv", home));
    EXPECT_FALSE(opener_path_allowed("/etc/passwd", home));
    // Starts with the home path as text, yet the ".." leads to a folder beside it.
    EXPECT_FALSE(opener_path_allowed(home / "../outside", home));
    EXPECT_FALSE(opener_path_allowed(home / "etc-link/passwd", home)) << "links are followed";
    EXPECT_FALSE(opener_path_allowed("Documents/a.pdf", home)) << "relative paths";
    EXPECT_FALSE(opener_path_allowed(home, home)) << "the home folder itself";
    // Shares its first characters with home, so a plain comparison of string beginnings would let
    // it through; whole path components have to match.
    EXPECT_FALSE(opener_path_allowed(home.string() + "-sibling/x", home));
    fs::remove_all(home);
}

}  // namespace
}  // namespace kz
