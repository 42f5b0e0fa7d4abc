/*
 * Reads whole regular files into memory under a size limit and words the failures.
 * read_own_file_if_there goes through read_own_file and read_regular_file down to
 * read_open_regular_file, which does the reading; on the way back up the path is added to an
 * error, and a missing file becomes none.
 */
#include "app/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "app/own_files.h"
#include "app/path_error.h"
#include "app/percent_decode.h"

namespace kz {

namespace {

AppError not_regular() { return AppError::invalid("is not a regular file (a link, a folder or a device); it was not read"); }

AppError too_large(std::size_t max_bytes) {
    return AppError::invalid("is larger than {} MiB; it was not read", max_bytes / (1024 * 1024));
}

}  // namespace

AppError not_regular_file() { return not_regular(); }

Result<std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes) {
    // The size is checked by the read, whose refusal gives it in MiB.
    const OwnedFd fd = TRY(open_own_file(AT_FDCWD, path.string(), SIZE_MAX));
    return read_open_regular_file(fd.get(), max_bytes);
}

Result<std::string> read_own_file(const std::filesystem::path& path, std::size_t max_bytes) {
    auto bytes = read_regular_file(path, max_bytes);
    if (bytes) return bytes;
    return std::unexpected(file_error_at(bytes.error(), path));
}

AppError file_error_at(const AppError& error, const std::filesystem::path& path) {
    // A file name may hold any bytes, so it is made valid UTF-8 before it goes into a message.
    const std::string named = to_valid_utf8(path.native());
    if (error.kind() != ErrorKind::Io) return AppError::invalid("{} {}", named, error.text());
    return error_at_path(error, named);
}

Result<std::optional<std::string>> read_own_file_if_there(const std::filesystem::path& path, std::size_t max_bytes) {
    auto bytes = read_own_file(path, max_bytes);
    if (bytes) return std::move(*bytes);
    // Works because file_error_at keeps the system code when it adds the path.
    if (bytes.error().io_code() == std::errc::no_such_file_or_directory) return std::nullopt;
    return std::unexpected(bytes.error());
}

Result<std::string> read_open_regular_file(int fd, std::size_t max_bytes) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return std::unexpected(AppError::io_errno(errno));
    if (!S_ISREG(info.st_mode)) return std::unexpected(not_regular());
    if (static_cast<std::uint64_t>(info.st_size) > max_bytes) return std::unexpected(too_large(max_bytes));
    // Sized by what fstat says, but bounded by what is read: the file may grow.
    std::string out(static_cast<std::size_t>(info.st_size) + 1, '\0');
    std::size_t size = 0;
    for (;;) {
        // The buffer starts one byte larger than the reported size, so an unchanged file reaches
        // its end without growing it. With a limit of 10 and a file reported as 4, it goes from 5
        // to 10 to 11 as the file grows; filling the 11th byte proves the file too large.
        if (size == out.size()) {
            if (size > max_bytes) return std::unexpected(too_large(max_bytes));
            out.resize(std::min(out.size() * 2, max_bytes + 1));
        }
        // pread takes its own offset, so reading begins at the file's start wherever the
        // descriptor stands, and leaves that position alone.
        const ssize_t n = ::pread(fd, out.data() + size, out.size() - size, static_cast<off_t>(size));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(AppError::io_errno(errno));
        }
        if (n == 0) break;
        size += static_cast<std::size_t>(n);
    }
    if (size > max_bytes) return std::unexpected(too_large(max_bytes));
    // Cuts off the unused zero bytes, also when the file shrank after fstat.
    out.resize(size);
    return out;
}

}  // namespace kz
