// Modes as stat gives them (which holds as root too), and the umask a
// test's files are made under: 022, as Debian's sessions have it, unless a
// test says otherwise.
#pragma once

#include <sys/stat.h>

#include <filesystem>

namespace kz::testing {

// The permission bits of what has the name, a link's own when it is one;
// -1 when nothing has it.
inline int mode_of(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return -1;
    return static_cast<int>(info.st_mode & 07777);
}

class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask = 022) : before_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(before_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t before_;
};

}  // namespace kz::testing
