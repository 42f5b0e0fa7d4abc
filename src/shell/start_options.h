// The switches the program reads from its command line. A normal start
// takes none; a test run under WebKitWebDriver adds --automation and may
// point the Microsoft sign-in at a loopback stand-in with --sign-in-root.
#pragma once

#include <string>

#include "app/error.h"

namespace kz {

struct StartOptions {
    bool automation = false;
    std::string sign_in_root;  // empty: Microsoft's own identity platform
};

// Other arguments (GTK's own, say) are left to their readers.
Result<StartOptions> read_start_options(int argc, const char* const* argv);

}  // namespace kz
