#include "app/atomic_file.h"

#include "app/own_files.h"
#include "app/path_error.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>
#include <utility>

namespace kz {
namespace {

AppError last_error() { return AppError::io_errno(errno); }

// A fresh temporary name from `stem`, opened for writing. O_EXCL makes the
// name this write's own even if the random part repeats, and O_NOFOLLOW
// refuses a link planted there. The file is created under its fresh name
// and locked before it takes the temporary's: a sweep tells a live writer's
// temporary by its lock alone, and a start's sweep that came between the
// creation and the lock would remove it. The lock lasts until the
// descriptor closes.
Result<int> open_temporary(const std::filesystem::path& stem, unsigned mode, std::filesystem::path& temporary,
                           int access = O_WRONLY) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        temporary = unique_temporary_path(stem);
        const std::filesystem::path fresh = fresh_name_of(temporary.native());
        const int fd = ::open(fresh.c_str(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return std::unexpected(last_error());
        }
        hold_while_writing(fd);
        if (::rename(fresh.c_str(), temporary.c_str()) != 0) {
            const AppError error = last_error();
            ::unlink(fresh.c_str());
            ::close(fd);
            return std::unexpected(error);
        }
        return fd;
    }
    return std::unexpected(AppError::io_errno(EEXIST));
}

}  // namespace

namespace {

// The content flushed under a fresh temporary name, its descriptor still open
// so its lock lasts until the caller has renamed it.
Result<OwnedFd> write_held_temporary(const std::filesystem::path& stem, std::string_view bytes, unsigned mode,
                                     std::filesystem::path& temporary,
                                     const std::function<void(int fd)>& before_flush = {}) {
    OwnedFd fd(TRY(open_temporary(stem, mode, temporary)));
    auto written = write_all(fd.get(), bytes);
    if (written && before_flush) before_flush(fd.get());
    if (written) written = flush_file(fd.get());
    if (!written) {
        ::unlink(temporary.c_str());
        return std::unexpected(written.error());
    }
    return fd;
}

}  // namespace

Result<HeldTemporary> write_temporary_file(const std::filesystem::path& stem, std::string_view bytes, unsigned mode,
                                           const std::function<void(int fd)>& before_flush) {
    HeldTemporary held;
    auto fd = write_held_temporary(stem, bytes, mode, held.path, before_flush);
    if (!fd) return std::unexpected(error_at_path(fd.error(), stem.string()));
    held.lock = std::move(*fd);
    return held;
}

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

Result<PendingFile> PendingFile::create(const std::filesystem::path& stem, unsigned mode) {
    std::filesystem::path temporary;
    const int fd = TRY(naming_path(open_temporary(stem, mode, temporary), stem.string()));
    return PendingFile(std::move(temporary), fd);
}

PendingFile::PendingFile(PendingFile&& other) noexcept : path_(std::move(other.path_)), fd_(other.fd_) {
    other.path_.clear();
    other.fd_ = -1;
}

PendingFile::~PendingFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
}

int PendingFile::release_descriptor() {
    // A second descriptor of the same open file: the lock on it lasts until
    // this object goes, whenever the writer closes its own.
    const int copy = ::dup(fd_);
    return copy >= 0 ? copy : std::exchange(fd_, -1);
}

Result<void> PendingFile::commit(const std::filesystem::path& target) {
    if (::rename(path_.c_str(), target.c_str()) != 0) return std::unexpected(error_at_path(last_error(), target.string()));
    path_.clear();
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    return sync_folder(target.parent_path());
}

Result<void> flush_file(int fd) {
    if (::fsync(fd) != 0) return std::unexpected(last_error());
    return {};
}

Result<void> sync_folder(const std::filesystem::path& folder) {
    const char* name = folder.empty() ? "." : folder.c_str();
    const OwnedFd fd(::open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) return std::unexpected(error_at_path(last_error(), folder.string()));
    // EINVAL: a file system that keeps no folder to flush (some FUSE and
    // network ones), where a rename is as durable as it will ever be.
    if (::fsync(fd.get()) != 0 && errno != EINVAL) return std::unexpected(error_at_path(last_error(), folder.string()));
    return {};
}

std::filesystem::path unique_temporary_path(const std::filesystem::path& stem) {
    std::uint64_t random = 0;
    if (::getrandom(&random, sizeof random, 0) != sizeof random) {
        random = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&random)) ^
                 static_cast<std::uint64_t>(::clock());
    }
    return fmt::format("{}-{}-{:016x}", stem.native(), ::getpid(), random);
}

namespace {

Result<void> replace_whole(const std::filesystem::path& target, std::string_view bytes,
                           const std::filesystem::path& temporary_stem, unsigned mode) {
    std::filesystem::path temporary;
    const OwnedFd held = TRY(write_held_temporary(temporary_stem, bytes, mode, temporary));
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const AppError error = last_error();
        ::unlink(temporary.c_str());
        return std::unexpected(error);
    }
    return sync_folder(target.parent_path());
}

}  // namespace

Result<void> write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                                   const std::filesystem::path& temporary_stem, unsigned mode) {
    // The lock on the temporary lasts until after the rename: a start's
    // sweep in between leaves it alone.
    return naming_path(replace_whole(target, bytes, temporary_stem, mode), target.string());
}

namespace {

// An unnamed file in `folder`, or -1 where the file system (or a kernel
// without O_TMPFILE) has none. Naming it later goes through /proc.
Result<int> open_unnamed(const std::filesystem::path& folder, unsigned mode) {
    if (::access("/proc/self/fd", X_OK) != 0) return -1;
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, mode);
    if (fd >= 0) return fd;
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL || errno == ENOSYS) return -1;
    return std::unexpected(last_error());
}

}  // namespace

Result<UnnamedFile> UnnamedFile::write(const std::filesystem::path& target, std::string_view bytes) {
    std::filesystem::path temporary;
    int fd = TRY(open_unnamed(target.parent_path(), 0600));
    if (fd < 0) fd = TRY(open_temporary(target.string() + ".tmp", 0600, temporary, O_RDWR));
    UnnamedFile file(fd, std::move(temporary));
    TRY(write_all(fd, bytes));
    // Only starts the writing: flush() waits for it. Its failure shows there.
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    return file;
}

UnnamedFile::UnnamedFile(UnnamedFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), temporary_(std::move(other.temporary_)) {
    other.temporary_.clear();
}

UnnamedFile::~UnnamedFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

Result<void> UnnamedFile::flush() { return flush_file(fd_); }

Result<bool> UnnamedFile::link(const std::filesystem::path& target) {
    // A hard link, unlike a rename, refuses to replace what is there, so a
    // file that appeared meanwhile is kept.
    int linked = 0;
    if (temporary_.empty()) {
        const std::string self = fmt::format("/proc/self/fd/{}", fd_);
        linked = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW);
    } else {
        linked = ::link(temporary_.c_str(), target.c_str());
    }
    if (linked == 0) return true;
    if (errno == EEXIST) return false;
    return std::unexpected(last_error());
}

Result<std::string> UnnamedFile::read_back() const {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) return std::unexpected(last_error());
    std::string out(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t at = 0;
    while (at < out.size()) {
        const ssize_t n = ::pread(fd_, out.data() + at, out.size() - at, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(last_error());
        if (n == 0) break;
        at += static_cast<std::size_t>(n);
    }
    out.resize(at);
    return out;
}

namespace {

Result<bool> write_new_file_named(const std::filesystem::path& target, std::string_view bytes) {
    UnnamedFile file = TRY(UnnamedFile::write(target, bytes));
    TRY(file.flush());
    return file.link(target);
}

}  // namespace

Result<bool> write_new_file_leaving_folder_sync(const std::filesystem::path& target, std::string_view bytes) {
    return naming_path(write_new_file_named(target, bytes), target.string());
}

Result<bool> write_new_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
    const bool written = TRY(write_new_file_leaving_folder_sync(target, bytes));
    if (written) TRY(sync_folder(target.parent_path()));
    return written;
}

Result<void> write_file_atomically(const std::filesystem::path& target, std::string_view bytes, unsigned mode) {
    return write_file_atomically(target, bytes, target.string() + ".tmp", mode);
}

std::size_t remove_stale_temporaries(const std::filesystem::path& folder) {
    const auto opened = open_folder_below(folder, {});
    return opened ? remove_abandoned_temporaries(opened->get()) : 0;
}

Result<std::string> read_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(last_error());
    // Read straight into the text, sized by the file's length plus one byte:
    // a regular file's read returns less than asked only at its end, so one
    // that gave all of its length needs no second read to find it. Files
    // whose length says nothing (procfs, pipes) are read until a read gives
    // nothing.
    struct stat info {};
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    const auto expected = regular && info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : std::size_t{0};
    std::string out(std::max<std::size_t>(expected + 1, 4096), '\0');
    std::size_t size = 0;
    for (;;) {
        if (size == out.size()) out.resize(out.size() * 2);
        const std::size_t asked = out.size() - size;
        const ssize_t n = ::read(fd, out.data() + size, asked);
        if (n < 0) {
            if (errno == EINTR) continue;
            const auto error = last_error();
            ::close(fd);
            return std::unexpected(error);
        }
        size += static_cast<std::size_t>(n);
        if (n == 0 || (expected > 0 && size == expected && static_cast<std::size_t>(n) < asked)) break;
    }
    ::close(fd);
    out.resize(size);
    return out;
}

Result<bool> file_holds(const std::filesystem::path& path, std::string_view bytes) {
    // Never waits to open: a FIFO at the name holds nothing of these bytes.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::unexpected(last_error());
    // A regular file of another length cannot hold them: nothing to read.
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) != bytes.size()) {
        ::close(fd);
        return false;
    }
    std::array<char, 32768> chunk;
    std::size_t at = 0;
    bool same = true;
    for (;;) {
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            const auto error = last_error();
            ::close(fd);
            return std::unexpected(error);
        }
        if (n == 0) break;
        const auto got = static_cast<std::size_t>(n);
        if (got > bytes.size() - at || std::memcmp(chunk.data(), bytes.data() + at, got) != 0) {
            same = false;
            break;
        }
        at += got;
    }
    ::close(fd);
    return same && at == bytes.size();
}

}  // namespace kz
