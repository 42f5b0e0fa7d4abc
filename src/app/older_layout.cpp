/*
 * Carries an older installation into the data root by copying plugins and statements, adjusting
 * the loaded settings to match, and saving the new config last. A config already at the new place
 * means there is nothing to do, so that final save also marks the move as done. An error on the
 * way returns before it, and a later call starts over, keeping files already copied.
 */
#include "app/older_layout.h"

#include <algorithm>

#include "app/path_error.h"
#include "app/data_root.h"
#include "app/list_files.h"
#include "app/private_folders.h"
#include "config/store.h"

namespace kz {

namespace fs = std::filesystem;

namespace {

// Normalising drops doubled separators and resolves "." and ".."; a trailing separator leaves an
// empty last part, skipped here. "/a//b/" gives "/", "a", "b".
std::vector<std::string> components(const fs::path& p) {
    std::vector<std::string> out;
    for (const auto& part : p.lexically_normal()) {
        if (!part.empty()) out.push_back(part.string());
    }
    return out;
}

// Any error from status, not just a missing file, counts as absent.
bool exists_at(const fs::path& p) {
    std::error_code ec;
    (void)fs::status(p, ec);
    return !ec;
}

}  // namespace

bool names_same_path(std::string_view text, const fs::path& path) {
    const std::string trimmed = trim_text(text);
    if (trimmed.empty()) return false;
    return components(trimmed) == components(path);
}

Result<std::size_t> copy_folder_checked(const fs::path& source, const fs::path& target) {
    const auto files = TRY(list_files_recursive(source));
    for (const auto& rel : files) {
        std::error_code ec;
        create_private_directories((target / rel).parent_path(), ec);
        if (ec) return std::unexpected(io_error_at((target / rel).parent_path().string(), ec));
        if (exists_at(target / rel)) continue;  // a file already there is kept, whatever it holds
        fs::copy_file(source / rel, target / rel, ec);
        if (ec) return std::unexpected(io_error_at((target / rel).string(), ec));
    }
    // Sizes are compared in a second pass that includes files kept from before, so a kept file of
    // another size fails the whole copy. Contents are not compared.
    for (const auto& rel : files) {
        std::error_code ec;
        const auto source_size = fs::file_size(source / rel, ec);
        if (ec) return std::unexpected(io_error_at((source / rel).string(), ec));
        const auto target_size = fs::file_size(target / rel, ec);
        if (ec) return std::unexpected(io_error_at((target / rel).string(), ec));
        if (source_size != target_size) {
            return std::unexpected(AppError::invalid("copy of {} is incomplete ({} of {} bytes); nothing was switched over",
                                                     (source / rel).string(), target_size, source_size));
        }
    }
    return files.size();
}

Result<MoveOutcome> migrate_old_layout(const fs::path& data_root, const fs::path& older_config,
                                       const fs::path& documents_folder) {
    const fs::path new_config = data_root / "config.yaml";
    if (exists_at(new_config)) return NothingToMove{};
    if (!exists_at(older_config)) return NothingToMove{};

    StoreData store = TRY(load_store(older_config));
    Settings& settings = store.config.settings;
    const fs::path older_plugins = documents_folder / "KVR Plugins";
    const fs::path older_statements = documents_folder / "KVR Statements";
    const fs::path older_database = older_statements / "transactions.sqlite";
    const fs::path new_plugins = data_root / "Plugins";
    const fs::path new_statements = data_root / "Statements";
    std::error_code ec;

    Moved moved;
    // Only an unset or default plugin folder is moved; a custom one stays as set. Clearing the
    // setting drops the older path.
    if (trim_text(settings.plugins_dir).empty() || names_same_path(settings.plugins_dir, older_plugins)) {
        if (fs::is_directory(older_plugins, ec)) moved.plugin_files = TRY(copy_folder_checked(older_plugins, new_plugins));
        settings.plugins_dir.clear();
    }

    const bool any_account_saves_there =
        std::any_of(store.config.accounts.begin(), store.config.accounts.end(),
                    [&](const EmailAccount& a) { return names_same_path(a.save_path, older_statements); });
    const bool database_default =
        trim_text(settings.database_path).empty() || names_same_path(settings.database_path, older_database);
    // Either use of the older statements folder is enough to copy it, but a custom database path
    // is left alone even when an account causes the copy.
    if (database_default || any_account_saves_there) {
        if (fs::is_directory(older_statements, ec)) {
            moved.statement_files = TRY(copy_folder_checked(older_statements, new_statements));
        }
        if (database_default) settings.database_path.clear();
    }
    // Accounts store their folder as explicit text, so each one naming the older folder is pointed
    // at the new one; other save paths stay.
    for (auto& account : store.config.accounts) {
        if (names_same_path(account.save_path, older_statements)) account.save_path = new_statements.string();
    }

    TRY(save_config_as(store, new_config));
    return moved;
}

}  // namespace kz
