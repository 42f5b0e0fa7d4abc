// The one shared state of the back end: the path of the config.yaml in use
// and the configuration read from it, behind one lock. Every change is made in
// memory first and then written whole, atomically.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>

#include "app/error.h"
#include "config/config_file.h"

namespace kz {

struct StoreData {
    std::filesystem::path config_path;
    ConfigFile config;
};

class Store {
public:
    explicit Store(StoreData data) : data_(std::move(data)) {}

    // The lock, held until the guard goes. A command that failed while holding
    // it has released it on the way out; the next holder uses what it left.
    struct Locked {
        std::unique_lock<std::mutex> lock;
        StoreData& data;
        StoreData* operator->() { return &data; }
    };
    Locked lock() { return Locked{std::unique_lock(mutex_), data_}; }

private:
    std::mutex mutex_;
    StoreData data_;
};

// The largest config.yaml read: far past any real configuration, and the
// bound a backup's config.yaml is held to as well.
inline constexpr std::size_t kMaxConfigBytes = std::size_t{16} << 20;

// A missing file is the empty configuration; anything else that keeps the
// file from reading fails, naming it (Io; Invalid for a link, a FIFO or a
// device, or a file past kMaxConfigBytes), and so does text that is not a
// configuration (YamlRead).
Result<StoreData> load_store(const std::filesystem::path& config_path);

// The caller holds the lock (or owns the data alone).
Result<void> save_config(const StoreData& store);
Result<void> save_config_as(StoreData& store, const std::filesystem::path& path);
Result<void> upsert_account(StoreData& store, EmailAccount account);
Result<std::optional<EmailAccount>> remove_account(StoreData& store, std::string_view id);

// config.yaml becomes config.yaml.tmp: the extension replaced by "yaml.tmp".
std::filesystem::path temporary_config_path(const std::filesystem::path& config_path);

}  // namespace kz
