// A FUSE file system over a backing folder, for tests of a store on a disk
// that goes bad: every call passes through to the folder, except that once a
// file named ".fail-reads" is created at its root, every read of a file's
// bytes answers EIO (as a pulled USB disk or a dropped network home does)
// until that name is removed again. Creating the name is the switch, so the
// reads fail from the moment the test's own create returns.
//
// With "direct_io" every file is opened for direct I/O: the kernel keeps no
// page cache for it and refuses shared memory maps of it, as some network
// and FUSE file systems do.
//
//   kz_failing_disk_fs BACKING MOUNTPOINT [direct_io]
//
// It returns once the file system is mounted, leaving a process of its own
// to serve it until the mount point is unmounted.
#define FUSE_USE_VERSION 31

#include <dirent.h>
#include <fcntl.h>
#include <fuse3/fuse.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

int backing = -1;
bool direct_io = false;
std::atomic<bool> reads_fail{false};

constexpr const char* kSwitch = "/.fail-reads";

// FUSE names every file from the root, "/"; the backing folder's calls take
// them relative to it.
std::string relative(const char* path) { return path[1] == '\0' ? std::string(".") : std::string(path + 1); }

int result(int code) { return code < 0 ? -errno : code; }

bool is_switch(const char* path) { return std::strcmp(path, kSwitch) == 0; }

void* fs_init(fuse_conn_info*, fuse_config* config) {
    config->use_ino = 1;
    config->direct_io = direct_io ? 1 : 0;
    // Attributes are asked for again on every use, as of a file another
    // machine may change.
    config->attr_timeout = 0;
    config->entry_timeout = 0;
    config->negative_timeout = 0;
    return nullptr;
}

int fs_getattr(const char* path, struct stat* info, fuse_file_info* file) {
    if (is_switch(path)) {
        if (!reads_fail) return -ENOENT;
        *info = {};
        info->st_mode = S_IFREG | 0600;
        info->st_nlink = 1;
        return 0;
    }
    if (file) return result(::fstat(static_cast<int>(file->fh), info));
    return result(::fstatat(backing, relative(path).c_str(), info, AT_SYMLINK_NOFOLLOW));
}

int fs_access(const char* path, int mode) {
    if (is_switch(path)) return reads_fail ? 0 : -ENOENT;
    return result(::faccessat(backing, relative(path).c_str(), mode, 0));
}

int fs_readdir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags) {
    const int fd = ::openat(backing, relative(path).c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return -errno;
    DIR* folder = ::fdopendir(fd);
    if (!folder) {
        ::close(fd);
        return -errno;
    }
    while (const dirent* entry = ::readdir(folder)) {
        if (fill(buffer, entry->d_name, nullptr, 0, static_cast<fuse_fill_dir_flags>(0))) break;
    }
    ::closedir(folder);
    return 0;
}

int fs_mkdir(const char* path, mode_t mode) { return result(::mkdirat(backing, relative(path).c_str(), mode)); }
int fs_rmdir(const char* path) { return result(::unlinkat(backing, relative(path).c_str(), AT_REMOVEDIR)); }

int fs_unlink(const char* path) {
    if (is_switch(path)) {
        reads_fail = false;
        return 0;
    }
    return result(::unlinkat(backing, relative(path).c_str(), 0));
}

int fs_rename(const char* from, const char* to, unsigned int flags) {
    if (flags) return -EINVAL;
    return result(::renameat(backing, relative(from).c_str(), backing, relative(to).c_str()));
}

int fs_chmod(const char* path, mode_t mode, fuse_file_info*) {
    return result(::fchmodat(backing, relative(path).c_str(), mode, 0));
}

int fs_chown(const char* path, uid_t user, gid_t group, fuse_file_info*) {
    return result(::fchownat(backing, relative(path).c_str(), user, group, AT_SYMLINK_NOFOLLOW));
}

int fs_truncate(const char* path, off_t size, fuse_file_info* file) {
    if (file) return result(::ftruncate(static_cast<int>(file->fh), size));
    const int fd = ::openat(backing, relative(path).c_str(), O_WRONLY);
    if (fd < 0) return -errno;
    const int code = result(::ftruncate(fd, size));
    ::close(fd);
    return code;
}

int fs_utimens(const char* path, const timespec times[2], fuse_file_info*) {
    return result(::utimensat(backing, relative(path).c_str(), times, AT_SYMLINK_NOFOLLOW));
}

void opened(fuse_file_info* file, int fd) {
    file->fh = static_cast<uint64_t>(fd);
    file->direct_io = direct_io ? 1 : 0;
}

int fs_open(const char* path, fuse_file_info* file) {
    const int fd = ::openat(backing, relative(path).c_str(), file->flags & ~O_NOFOLLOW);
    if (fd < 0) return -errno;
    opened(file, fd);
    return 0;
}

int fs_create(const char* path, mode_t mode, fuse_file_info* file) {
    if (is_switch(path)) {
        reads_fail = true;
        file->fh = static_cast<uint64_t>(-1);
        return 0;
    }
    const int fd = ::openat(backing, relative(path).c_str(), file->flags & ~O_NOFOLLOW, mode);
    if (fd < 0) return -errno;
    opened(file, fd);
    return 0;
}

int fs_read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* file) {
    if (reads_fail) return -EIO;
    const ssize_t got = ::pread(static_cast<int>(file->fh), buffer, size, offset);
    return got < 0 ? -errno : static_cast<int>(got);
}

int fs_write(const char*, const char* buffer, size_t size, off_t offset, fuse_file_info* file) {
    const ssize_t put = ::pwrite(static_cast<int>(file->fh), buffer, size, offset);
    return put < 0 ? -errno : static_cast<int>(put);
}

int fs_statfs(const char*, struct statvfs* info) { return result(::fstatvfs(backing, info)); }

int fs_fsync(const char*, int data_only, fuse_file_info* file) {
    const int fd = static_cast<int>(file->fh);
    return result(data_only ? ::fdatasync(fd) : ::fsync(fd));
}

int fs_release(const char*, fuse_file_info* file) {
    if (static_cast<int>(file->fh) >= 0) ::close(static_cast<int>(file->fh));
    return 0;
}

int fs_fallocate(const char*, int mode, off_t offset, off_t length, fuse_file_info* file) {
    if (mode) return -EOPNOTSUPP;
    return -::posix_fallocate(static_cast<int>(file->fh), offset, length);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4 || (argc == 4 && std::strcmp(argv[3], "direct_io") != 0)) {
        std::fprintf(stderr, "usage: %s BACKING MOUNTPOINT [direct_io]\n", argv[0]);
        return 2;
    }
    backing = ::open(argv[1], O_RDONLY | O_DIRECTORY);
    if (backing < 0) {
        std::perror(argv[1]);
        return 1;
    }
    direct_io = argc == 4;

    fuse_operations operations{};
    operations.init = fs_init;
    operations.getattr = fs_getattr;
    operations.access = fs_access;
    operations.readdir = fs_readdir;
    operations.mkdir = fs_mkdir;
    operations.rmdir = fs_rmdir;
    operations.unlink = fs_unlink;
    operations.rename = fs_rename;
    operations.chmod = fs_chmod;
    operations.chown = fs_chown;
    operations.truncate = fs_truncate;
    operations.utimens = fs_utimens;
    operations.open = fs_open;
    operations.create = fs_create;
    operations.read = fs_read;
    operations.write = fs_write;
    operations.statfs = fs_statfs;
    operations.fsync = fs_fsync;
    operations.release = fs_release;
    operations.fallocate = fs_fallocate;

    char name[] = "kz-failing-disk";
    char options_flag[] = "-o";
    char options[] = "fsname=kz-failing-disk,default_permissions";
    char* fuse_argv[] = {name, options_flag, options, argv[2], nullptr};
    return fuse_main(4, fuse_argv, &operations, nullptr);
}
