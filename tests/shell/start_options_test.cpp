/*
 * Checks how the command line becomes StartOptions, above all the limits on --sign-in-root: it
 * needs --automation, a value, and an https address or plain http to this computer. Refusals are
 * compared by their full text.
 */
#include "shell/start_options.h"

#include <gtest/gtest.h>

#include <vector>

namespace kz {
namespace {

// Puts a program name in front, as main receives it, so the tests list only the switches.
Result<StartOptions> read(std::vector<const char*> args) {
    args.insert(args.begin(), "kavero-zederarevo");
    return read_start_options(static_cast<int>(args.size()), args.data());
}

TEST(StartOptions, ANormalStartTakesNoSwitch) {
    const auto plain = read({});
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->automation);
    EXPECT_EQ(plain->sign_in_root, "");
    // A switch that isn't one of the program's own is no error and changes none of the options
    // checked here.
    const auto gtk_own = read({"--class=other"});
    ASSERT_TRUE(gtk_own);
    EXPECT_FALSE(gtk_own->automation);
}

TEST(StartOptions, ATestRunMayMoveTheSignIn) {
    for (const char* root : {"https://127.0.0.1:4443/idp", "http://127.0.0.1:8080/idp", "https://idp.example/x"}) {
        const auto options = read({"--automation", "--sign-in-root", root});
        ASSERT_TRUE(options) << root;
        EXPECT_TRUE(options->automation);
        EXPECT_EQ(options->sign_in_root, root);
    }
    // The switches may come in either order, so whether --automation is present can only be judged
    // after all arguments are read.
    const auto after = read({"--sign-in-root", "https://127.0.0.1/idp", "--automation"});
    ASSERT_TRUE(after);
    EXPECT_EQ(after->sign_in_root, "https://127.0.0.1/idp");
}

TEST(StartOptions, TheSignInRootIsRefusedOutsideATestRunOrOffThisComputerInPlainHttp) {
    const struct {
        std::vector<const char*> args;
        const char* error;
    } cases[] = {
        {{"--sign-in-root", "https://127.0.0.1/idp"}, "--sign-in-root is only accepted together with --automation"},
        {{"--automation", "--sign-in-root", "http://idp.example/x"},
         "--sign-in-root takes an https address (http only on this computer)"},
        {{"--automation", "--sign-in-root", "file:///etc/passwd"},
         "--sign-in-root takes an https address (http only on this computer)"},
        {{"--automation", "--sign-in-root"}, "--sign-in-root needs an address"},
    };
    for (const auto& c : cases) {
        const auto options = read(c.args);
        ASSERT_FALSE(options) << c.error;
        EXPECT_EQ(options.error().text(), c.error);
    }
}

}  // namespace
}  // namespace kz
