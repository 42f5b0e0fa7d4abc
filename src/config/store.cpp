/*
 * Reads the configuration file into a StoreData and writes it back after changes. A load runs from
 * a size-bounded read through a UTF-8 check to the YAML parser, and the first step that fails ends
 * it. The account edits alter the vector in memory and then hand the whole store to save_config,
 * which goes through a temporary file. A failed save does not undo the edit already made in
 * memory.
 */
#include "config/store.h"

#include <algorithm>
#include <cerrno>

#include "app/path_error.h"
#include "app/atomic_file.h"
#include "app/percent_decode.h"
#include "app/private_folders.h"
#include "app/regular_file.h"
#include "records/yaml_read.h"
#include "records/yaml_write.h"

namespace kz {

namespace fs = std::filesystem;

Result<StoreData> load_store(const fs::path& config_path) {
    StoreData store{config_path, {}};
    auto read = read_own_file_if_there(config_path, kMaxConfigBytes);
    // A config.yaml that is no regular file, or too large to be one, cannot
    // be read: an I/O failure like any other, the file named.
    if (!read && read.error().kind() != ErrorKind::Io) {
        return std::unexpected(AppError::io_message(read.error().text(), std::make_error_code(std::errc::io_error)));
    }
    const auto text = TRY(std::move(read));
    // The store already carries the path, so a later save_config writes the file there.
    if (!text) return store;
    // Text the conversion would alter is refused rather than loaded in its altered form.
    if (to_valid_utf8(*text) != *text) {
        return std::unexpected(io_error_at(config_path.string(), std::make_error_code(std::errc::illegal_byte_sequence)));
    }
    store.config = TRY(yaml::read_file_text<ConfigFile>(*text));
    return store;
}

fs::path temporary_config_path(const fs::path& config_path) {
    fs::path temporary = config_path;
    // Only the last extension goes, so a.b.yaml gives a.b.yaml.tmp in the same folder.
    temporary.replace_extension("yaml.tmp");
    return temporary;
}

Result<void> save_config(const StoreData& store) {
    const fs::path folder = store.config_path.parent_path();
    // A bare file name has an empty parent path, and then there is no folder to create.
    if (!folder.empty()) {
        std::error_code ec;
        create_private_directories(folder, ec);
        if (ec) return std::unexpected(io_error_at(folder.string(), ec));
    }
    const std::string text = yaml::write_document(store.config);
    return write_file_atomically(store.config_path, text, temporary_config_path(store.config_path));
}

Result<void> save_config_as(StoreData& store, const fs::path& path) {
    store.config_path = path;
    return save_config(store);
}

Result<void> upsert_account(StoreData& store, EmailAccount account) {
    auto& accounts = store.config.accounts;
    auto it = std::find_if(accounts.begin(), accounts.end(), [&](const EmailAccount& a) { return a.id == account.id; });
    if (it != accounts.end()) {
        *it = std::move(account);
    } else {
        accounts.push_back(std::move(account));
    }
    return save_config(store);
}

Result<std::optional<EmailAccount>> remove_account(StoreData& store, std::string_view id) {
    auto& accounts = store.config.accounts;
    std::optional<EmailAccount> removed;
    auto it = std::find_if(accounts.begin(), accounts.end(), [&](const EmailAccount& a) { return a.id == id; });
    if (it != accounts.end()) {
        // Moved out first, because erase destroys the element and invalidates the iterator.
        removed = std::move(*it);
        accounts.erase(it);
    }
    // Runs even when no id matched: the file is written again and the result is an empty optional.
    TRY(save_config(store));
    return removed;
}

}  // namespace kz
