#include "shell/start_options.h"

#include <string_view>

#include "mail/microsoft_sign_in.h"

namespace kz {

Result<StartOptions> read_start_options(int argc, const char* const* argv) {
    StartOptions options;
    bool root_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--automation") {
            options.automation = true;
        } else if (arg == "--sign-in-root") {
            if (i + 1 >= argc) return std::unexpected(AppError::invalid("--sign-in-root needs an address"));
            options.sign_in_root = argv[++i];
            root_given = true;
        }
    }
    if (!root_given) return options;
    // The sign-in hands the user's tokens to this address: only a test run
    // may move it, and never to plain http off this computer.
    if (!options.automation) {
        return std::unexpected(AppError::invalid("--sign-in-root is only accepted together with --automation"));
    }
    if (!sign_in_root_allowed(options.sign_in_root)) {
        return std::unexpected(AppError::invalid("--sign-in-root takes an https address (http only on this computer)"));
    }
    return options;
}

}  // namespace kz
