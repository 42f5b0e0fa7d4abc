#include "store/older_index.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <string_view>
#include <vector>

#include "app/owned_fd.h"

namespace kz {

namespace {

// The kernel's table of every lock on the machine, one line each:
//   "12: OFDLCK ADVISORY  READ  -1 fd:01:393224 120 128"
// ("->" after the number marks a lock still waiting). It is read rather than
// asked on a descriptor of our own: closing any descriptor of "-shm" would
// let go of every lock this process's connections hold on it.
constexpr std::size_t kMostLockTableBytes = 16 << 20;

std::string lock_table() {
    std::string text;
    const OwnedFd fd(::open("/proc/locks", O_RDONLY | O_CLOEXEC));
    if (!fd) return text;
    std::array<char, 65536> buffer{};
    while (text.size() < kMostLockTableBytes) {
        const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
        if (got <= 0) break;
        text.append(buffer.data(), static_cast<std::size_t>(got));
    }
    return text;
}

std::vector<std::string_view> words_of(std::string_view line) {
    std::vector<std::string_view> words;
    while (!line.empty()) {
        const auto start = line.find_first_not_of(' ');
        if (start == std::string_view::npos) break;
        line.remove_prefix(start);
        const auto end = line.find(' ');
        words.push_back(line.substr(0, end));
        line.remove_prefix(end == std::string_view::npos ? line.size() : end);
    }
    return words;
}

std::optional<std::uint64_t> number_of(std::string_view text, int base = 10) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

struct FileKey {
    std::uint64_t major = 0, minor = 0, inode = 0;
    bool operator==(const FileKey&) const = default;
};

// "fd:01:393224": the device's numbers in hexadecimal, the inode's in decimal.
std::optional<FileKey> file_key_of(std::string_view text) {
    const auto first = text.find(':');
    const auto second = text.rfind(':');
    if (first == std::string_view::npos || first == second) return std::nullopt;
    const auto major = number_of(text.substr(0, first), 16);
    const auto minor = number_of(text.substr(first + 1, second - first - 1), 16);
    const auto inode = number_of(text.substr(second + 1));
    if (!major || !minor || !inode) return std::nullopt;
    return FileKey{*major, *minor, *inode};
}

// A shared lock on the writer's, checkpointer's or recoverer's byte.
bool is_older_versions_lock(std::string_view line, const FileKey& index) {
    auto words = words_of(line);
    if (words.size() > 1 && words[1] == "->") return false;
    if (words.size() != 8 || words[3] != "READ") return false;
    const auto key = file_key_of(words[5]);
    const auto start = number_of(words[6]);
    const auto end = words[7] == "EOF" ? std::optional<std::uint64_t>(UINT64_MAX) : number_of(words[7]);
    return key == index && start && end && *start <= 122 && *end >= 120;
}

}  // namespace

std::optional<std::string> older_index_holder(const std::filesystem::path& database) {
    struct stat info {};
    if (::lstat((database.native() + "-shm").c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    const FileKey index{major(info.st_dev), minor(info.st_dev), info.st_ino};
    const std::string table = lock_table();
    std::string_view rest = table;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        if (is_older_versions_lock(rest.substr(0, end), index)) {
            return "the store is open in an older version of Kavero Zederarevo; close its windows, then try again";
        }
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    return std::nullopt;
}

}  // namespace kz
