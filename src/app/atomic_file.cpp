#include "app/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace kz {
namespace {

AppError last_error() { return AppError::io_errno(errno); }

Result<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_error());
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// The whole content on the disk under `temporary`, before it takes its name.
Result<void> write_temporary(const std::filesystem::path& temporary, std::string_view bytes, unsigned mode) {
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return std::unexpected(last_error());
    auto written = write_all(fd, bytes);
    if (written && ::fsync(fd) != 0) written = std::unexpected(last_error());
    if (::close(fd) != 0 && written) written = std::unexpected(last_error());
    return written;
}

}  // namespace

void sync_folder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

Result<void> write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                                   const std::filesystem::path& temporary, unsigned mode) {
    TRY(write_temporary(temporary, bytes, mode));
    if (::rename(temporary.c_str(), target.c_str()) != 0) return std::unexpected(last_error());
    sync_folder(target.parent_path());
    return {};
}

Result<bool> write_new_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
    const std::filesystem::path temporary = target.string() + ".tmp";
    TRY(write_temporary(temporary, bytes, 0600));
    // A hard link, unlike a rename, refuses to replace what is there, so a
    // file that appeared meanwhile is kept.
    const int linked = ::link(temporary.c_str(), target.c_str());
    const int link_errno = errno;
    ::unlink(temporary.c_str());
    if (linked != 0) {
        if (link_errno == EEXIST) return false;
        return std::unexpected(AppError::io_errno(link_errno));
    }
    sync_folder(target.parent_path());
    return true;
}

Result<void> write_file_atomically(const std::filesystem::path& target, std::string_view bytes, unsigned mode) {
    return write_file_atomically(target, bytes, target.string() + ".tmp", mode);
}

Result<std::string> read_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(last_error());
    std::string out;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            const auto error = last_error();
            ::close(fd);
            return std::unexpected(error);
        }
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

}  // namespace kz
