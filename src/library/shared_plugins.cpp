/*
 * Keeps the list of shares as one YAML mapping that is read and rewritten whole. Reading and
 * writing take no lock themselves; record_shared_plugin holds the store's lock around both, and
 * other code that changes the list needs to do the same.
 */
#include "library/shared_plugins.h"

#include "app/atomic_file.h"
#include "app/regular_file.h"
#include "library/installed_plugins.h"
#include "records/yaml_read.h"
#include "records/yaml_write.h"
#include "store/local_time.h"

namespace kz {

SharedPlugins read_shared_plugins(const std::filesystem::path& folder) {
    auto bytes = read_own_file(folder / kSharedPluginsFile, kMaxPluginListBytes);
    if (!bytes) return {};
    auto shared = yaml::read_text<SharedPlugins>(*bytes);
    return shared ? std::move(*shared) : SharedPlugins{};
}

Result<void> write_shared_plugins(const std::filesystem::path& folder, const SharedPlugins& shared) {
    return write_file_atomically(folder / kSharedPluginsFile, yaml::write_document(shared));
}

void record_shared_plugin(Store& store, const std::filesystem::path& plugin_path, const ShareRecord& share) {
    std::filesystem::path folder = plugin_path.parent_path();
    // A bare file name has an empty parent path, which here means the current folder.
    if (folder.empty()) folder = ".";
    SharedEntry entry{share.library_path, share.version, share.url, share.number, local_time_text("%Y-%m-%d")};
    auto locked = store.lock();
    // Read only once the lock is held; an earlier copy could drop an entry another share had just
    // written.
    SharedPlugins shared = read_shared_plugins(folder);
    shared.insert_or_assign(share.file_name, std::move(entry));
    (void)write_shared_plugins(folder, shared);
}

json::Json write_shared_entry_json(const std::optional<SharedEntry>& entry) { return json::to_json(entry); }

}  // namespace kz
