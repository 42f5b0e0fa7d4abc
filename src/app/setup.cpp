/*
 * Turns the user's standard folders into one loaded Store. standard_folders names the
 * configuration and documents folders; setup_app resolves the data root from them, tries to move
 * an older layout there, picks a config.yaml, undoes an interrupted import and only then loads.
 * The loaded data next has its stored paths carried over and leftover temporaries swept, and is
 * finally moved into the Store. A failed migration is only reported through diagnostics, while a
 * failed load ends the set-up with its error.
 */
#include "app/setup.h"

#include <glib.h>

#include <fmt/format.h>

#include "app/atomic_file.h"
#include "app/data_root.h"
#include "app/identity.h"
#include "app/older_layout.h"
#include "app/private_at_start.h"
#include "backup/leftovers.h"
#include "backup/import_swap.h"
#include "config/settings_commands.h"
#include "store/read_failures.h"

namespace kz {

namespace fs = std::filesystem;

Result<StandardFolders> standard_folders(const EnvLookup& env) {
    const UserBases bases = user_bases(env);
    if (!bases.config) return std::unexpected(AppError::invalid("unknown path"));
    StandardFolders folders;
    folders.config_folder = *bases.config / identity::kIdentifier;
    // GLib returns null when no documents folder is configured; HOME then takes its place, and
    // with neither the call fails even though the configuration base was found.
    if (const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS)) {
        folders.documents = documents;
    } else if (auto home = env("HOME")) {
        folders.documents = *home;
    } else {
        return std::unexpected(AppError::invalid("unknown path"));
    }
    return folders;
}

namespace {

// A missing file sets ec just as an unreadable one does, so false covers both.
bool attributes_readable(const fs::path& p) {
    std::error_code ec;
    (void)fs::status(p, ec);
    return !ec;
}

// A write killed half way leaves its temporary file beside the target; the
// folders of the files the program rewrites are swept of those.
void remove_leftover_temporaries(const StoreData& data, const Diagnostics& diagnostics) {
    const Settings settings = effective_settings(data);
    const fs::path folders[] = {data.config_path.parent_path(), fs::path(settings.plugins_dir),
                                fs::path(settings.database_path).parent_path()};
    for (const fs::path& folder : folders) {
        // A bare file name has an empty parent_path, which names no folder to sweep.
        if (!folder.empty()) remove_stale_temporaries(folder);
    }
    remove_backup_leftovers(data.config_path.parent_path(), diagnostics);
    remove_old_read_failures_lock(settings.database_path);
}

}  // namespace

Result<std::unique_ptr<Store>> setup_app(const StandardFolders& folders, const Diagnostics& diagnostics,
                                         std::function<void()>* later) {
    const fs::path data_root = resolve_data_root(folders.config_folder, folders.documents);
    const fs::path older_config = folders.config_folder / "config.yaml";

    auto moved = migrate_old_layout(data_root, older_config, folders.documents);
    if (!moved) {
        diagnostics(fmt::format("could not move into {}: {}", data_root.string(), moved.error().text()));
    } else if (const auto* m = std::get_if<Moved>(&*moved)) {
        diagnostics(fmt::format("moved into {}: {} plugin files, {} statement files", data_root.string(),
                                m->plugin_files, m->statement_files));
    }

    fs::path chosen = data_root / "config.yaml";
    // The older file is chosen only when it alone can be read; with neither readable, the path in
    // the data root stays and goes to load_store.
    if (!attributes_readable(chosen) && attributes_readable(older_config)) chosen = older_config;
    // A backup import cut short is undone before its config.yaml is read.
    recover_interrupted_import(chosen.parent_path(), diagnostics);
    StoreData data = TRY(load_store(chosen));
    carry_over_stored_paths(data);
    remove_leftover_temporaries(data, diagnostics);
    std::vector<fs::path> shared_folders{folders.documents};
    if (const char* home = g_get_home_dir()) shared_folders.emplace_back(home);
    auto months = narrow_own_folders_but_months(data, folders.config_folder, shared_folders);
    // An error returned earlier leaves *later unassigned.
    if (later) {
        *later = std::move(months);
    } else {
        months();
    }
    return std::make_unique<Store>(std::move(data));
}

}  // namespace kz
