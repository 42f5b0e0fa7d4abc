#include "store/read_failures.h"

#include <sys/stat.h>
#include <unistd.h>

#include <deque>

#include "app/atomic_file.h"
#include "app/folder_lock.h"
#include "app/path_error.h"
#include "app/regular_file.h"
#include "records/yaml_read.h"
#include "records/yaml_write.h"
#include "store/database.h"

namespace kz {
namespace fs = std::filesystem;

std::string slash_path(const fs::path& path) {
    std::deque<std::string> last;
    for (const auto& component : path) {
        if (component.empty()) continue;  // the empty name after a trailing slash
        last.push_back(component == "/" ? std::string("\\") : path_text(component));
        if (last.size() > 3) last.pop_front();
    }
    std::string key;
    for (const auto& c : last) {
        if (!key.empty()) key += '/';
        key += c;
    }
    return key;
}

void remove_old_read_failures_lock(const fs::path& database_path) {
    const fs::path old = read_failures_file(database_path).string() + ".lock";
    struct stat info {};
    if (::lstat(old.c_str(), &info) == 0 && S_ISREG(info.st_mode)) ::unlink(old.c_str());
}

fs::path read_failures_file(const fs::path& database_path) {
    const fs::path folder = database_path.parent_path();
    return (folder.empty() ? fs::path(".") : folder) / "read-failures.yaml";
}

namespace {

// One short message per statement file that failed: room for many years of them.
constexpr std::size_t kMaxReadFailuresBytes = std::size_t{32} << 20;

}  // namespace

Result<ReadFailures> read_failures_on_disk(const fs::path& database_path) {
    auto text = TRY(read_own_file_if_there(read_failures_file(database_path), kMaxReadFailuresBytes));
    if (!text) return ReadFailures{};
    auto map = yaml::read_text<ReadFailures>(*text);
    return map ? std::move(*map) : ReadFailures{};
}

ReadFailures load_read_failures(const fs::path& database_path) {
    return read_failures_on_disk(database_path).value_or(ReadFailures{});
}

Result<void> store_read_failures(const fs::path& database_path, const ReadFailures& before,
                                 const ReadFailures& after, std::chrono::steady_clock::duration wait) {
    if (before == after) return {};
    const fs::path file = read_failures_file(database_path);
    // The lock is on the folder, which lies among the user's statements: a
    // lock file would stay there.
    const FolderLock lock(file.parent_path(), wait);
    if (lock.busy()) {
        return std::unexpected(
            folder_busy_error("The statements folder", "another update or another window of this program"));
    }
    if (lock.error() != 0) {
        return std::unexpected(io_error_at(path_text(file.parent_path()), {lock.error(), std::system_category()}));
    }
    // A file that cannot be read is left as it is: replacing it would drop
    // what it holds.
    ReadFailures current = TRY(read_failures_on_disk(database_path));
    for (const auto& [key, message] : after) {
        const auto old = before.find(key);
        if (old == before.end() || old->second != message) current[key] = message;
    }
    for (const auto& [key, message] : before) {
        if (!after.contains(key)) current.erase(key);
    }
    return write_file_atomically(file, yaml::write_document(current));
}

}  // namespace kz
