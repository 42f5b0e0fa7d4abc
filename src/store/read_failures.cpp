#include "store/read_failures.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <deque>

#include "app/atomic_file.h"
#include "records/yaml_read.h"
#include "records/yaml_write.h"
#include "store/database.h"

namespace kz {
namespace fs = std::filesystem;

namespace {

// Holds an exclusive lock on a file beside read-failures.yaml while a run
// merges its entries. flock locks belong to the open file, so two threads of
// this process exclude each other as two processes do.
class FailuresLock {
public:
    explicit FailuresLock(const fs::path& file) {
        fd_ = ::open((file.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    FailuresLock(const FailuresLock&) = delete;
    FailuresLock& operator=(const FailuresLock&) = delete;
    ~FailuresLock() {
        if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    }
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace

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

fs::path read_failures_file(const fs::path& database_path) {
    const fs::path folder = database_path.parent_path();
    return (folder.empty() ? fs::path(".") : folder) / "read-failures.yaml";
}

ReadFailures load_read_failures(const fs::path& database_path) {
    auto text = read_file(read_failures_file(database_path));
    if (!text) return {};
    auto map = yaml::read_text<ReadFailures>(*text);
    return map ? std::move(*map) : ReadFailures{};
}

void store_read_failures(const fs::path& database_path, const ReadFailures& before, const ReadFailures& after) {
    if (before == after) return;
    const fs::path file = read_failures_file(database_path);
    const FailuresLock lock(file);
    if (!lock.held()) return;
    ReadFailures current = load_read_failures(database_path);
    for (const auto& [key, message] : after) {
        const auto old = before.find(key);
        if (old == before.end() || old->second != message) current[key] = message;
    }
    for (const auto& [key, message] : before) {
        if (!after.contains(key)) current.erase(key);
    }
    (void)write_file_atomically(file, yaml::write_document(current));
}

}  // namespace kz
