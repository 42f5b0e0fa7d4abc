// Where the web view keeps what the interface stores (local storage with the
// Data page's search and the statement paths, caches, the page's colour):
// the program's own folder below the per-user data base, made and kept
// private to the user before the web view writes anything into it.
#pragma once

#include <filesystem>

#include "app/user_folders.h"

namespace kz {

// The data base (XDG_DATA_HOME, else HOME/.local/share, else GLib's) joined
// with the identifier and "webview".
std::filesystem::path web_data_folder(const EnvLookup& env);

// The folder, its "data" and "cache" and the identifier's folder above them
// made 0700, or narrowed to the user where they exist with wider modes.
void prepare_web_data_folder(const std::filesystem::path& folder);

}  // namespace kz
