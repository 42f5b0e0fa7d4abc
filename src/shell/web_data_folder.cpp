/*
 * Chooses the web view's storage folder and makes it private; the path built by the first function
 * is what the second expects.
 */
#include "shell/web_data_folder.h"

#include <glib.h>

#include "app/identity.h"
#include "app/private_folders.h"

namespace kz {
namespace fs = std::filesystem;

fs::path web_data_folder(const EnvLookup& env) {
    const UserBases bases = user_bases(env);
    const fs::path base = bases.data ? *bases.data : g_get_user_data_dir();
    return base / identity::kIdentifier / "webview";
}

void prepare_web_data_folder(const fs::path& folder) {
    for (const fs::path& made : {folder / "data", folder / "cache"}) {
        std::error_code ignored;  // the web view reports a folder it cannot use
        create_private_directories(made, ignored);
    }
    // The parent is the identifier's folder only for a path from web_data_folder; another path
    // would have its own parent narrowed.
    for (const fs::path& own : {folder.parent_path(), folder, folder / "data", folder / "cache"}) narrow_to_owner(own);
}

}  // namespace kz
