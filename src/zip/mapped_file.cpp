/*
 * Opens a regular file and maps it whole for reading, with the object as sole owner of the mapping
 * until its destructor unmaps it.
 */
#include "zip/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kz {

Result<MappedFile> MappedFile::open(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(AppError::io_errno(errno));
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        return std::unexpected(AppError::io_errno(error));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::unexpected(AppError::io_errno(S_ISDIR(info.st_mode) ? EISDIR : EINVAL));
    }
    const auto size = static_cast<std::size_t>(info.st_size);
    // mmap refuses a length of zero, so an empty file is a null pointer that the destructor skips.
    if (size == 0) {
        ::close(fd);
        return MappedFile(nullptr, 0);
    }
    void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    // Read before close can change it; the mapping outlives the descriptor.
    const int error = errno;
    ::close(fd);
    if (data == MAP_FAILED) return std::unexpected(AppError::io_errno(error));
    return MappedFile(data, size);
}

// The source is emptied so that the mapping is unmapped only once.
MappedFile::MappedFile(MappedFile&& other) noexcept : data_(other.data_), size_(other.size_) {
    other.data_ = nullptr;
    other.size_ = 0;
}

MappedFile::~MappedFile() {
    if (data_) ::munmap(data_, size_);
}

}  // namespace kz
