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
// With "power_cut" it keeps only what a disk promises to keep: a file's
// bytes as they were at its last fsync, a folder's names as they were at
// the folder's last fsync. Creating ".cut-power" at its root puts the
// backing folder back to just that, as a power cut would leave it.
//
//   kz_failing_disk_fs BACKING MOUNTPOINT [direct_io|power_cut]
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
#include <map>
#include <mutex>
#include <string>

namespace {

int backing = -1;
bool direct_io = false;
std::atomic<bool> reads_fail{false};
std::atomic<bool> cutting{false};  // while the create of kCut is under way

constexpr const char* kSwitch = "/.fail-reads";
constexpr const char* kCut = "/.cut-power";

// What survives a power cut, by the backing folder's inode numbers: the
// bytes of each file at its last fsync, the names in each folder at its
// last fsync. A file never flushed comes back empty; a name never synced
// does not come back.
struct Durable {
    std::mutex mutex;
    bool on = false;
    ino_t root = 0;
    std::map<ino_t, std::string> bytes;
    std::map<ino_t, std::map<std::string, std::pair<ino_t, mode_t>>> names;
} durable;

std::string whole_file(int fd) {
    std::string out;
    char piece[65536];
    for (off_t at = 0;;) {
        const ssize_t got = ::pread(fd, piece, sizeof piece, at);
        if (got <= 0) return out;
        out.append(piece, static_cast<std::size_t>(got));
        at += got;
    }
}

// The names of the open folder `fd` as they stand, kept (with each file's
// bytes too when `with_bytes`, as at the mount, when all is on the disk).
void keep_folder(int fd, bool with_bytes) {
    struct stat self {};
    ::fstat(fd, &self);
    auto& kept = durable.names[self.st_ino];
    kept.clear();
    DIR* folder = ::fdopendir(::dup(fd));
    if (!folder) return;
    ::rewinddir(folder);  // the copy shares the offset an earlier listing left at the end
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        struct stat info {};
        if (name == "." || name == ".." || ::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        kept[name] = {info.st_ino, info.st_mode};
        if (!with_bytes) continue;
        const int child = ::openat(fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0) continue;
        if (S_ISDIR(info.st_mode)) keep_folder(child, true);
        if (S_ISREG(info.st_mode)) durable.bytes[info.st_ino] = whole_file(child);
        ::close(child);
    }
    ::closedir(folder);
}

void keep_all() {
    durable.names.clear();
    durable.bytes.clear();
    struct stat info {};
    ::fstat(backing, &info);
    durable.root = info.st_ino;
    keep_folder(backing, true);
}

void clear_folder(int fd) {
    DIR* folder = ::fdopendir(::dup(fd));
    if (!folder) return;
    ::rewinddir(folder);  // the copy shares the offset an earlier listing left at the end
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (::unlinkat(fd, name.c_str(), 0) == 0) continue;
        const int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child >= 0) {
            clear_folder(child);
            ::close(child);
        }
        ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
    }
    ::closedir(folder);
}

// The kept names of folder `ino` made again in the open folder `fd`.
void remake_folder(int fd, ino_t ino) {
    for (const auto& [name, item] : durable.names[ino]) {
        const auto [child_ino, mode] = item;
        if (S_ISDIR(mode)) {
            ::mkdirat(fd, name.c_str(), mode & 07777);
            const int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (child < 0) continue;
            remake_folder(child, child_ino);
            ::close(child);
        } else if (S_ISREG(mode)) {
            const int child = ::openat(fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 07777);
            if (child < 0) continue;
            const std::string& bytes = durable.bytes[child_ino];
            for (std::size_t at = 0; at < bytes.size();) {
                const ssize_t put = ::write(child, bytes.data() + at, bytes.size() - at);
                if (put <= 0) break;
                at += static_cast<std::size_t>(put);
            }
            ::close(child);
        }
    }
}

void cut_power() {
    std::lock_guard lock(durable.mutex);
    clear_folder(backing);
    remake_folder(backing, durable.root);
    keep_all();
}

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
    if (is_switch(path) || std::strcmp(path, kCut) == 0) {
        if (is_switch(path) ? !reads_fail : !cutting) return -ENOENT;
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
    if (durable.on && std::strcmp(path, kCut) == 0) {
        cut_power();
        cutting = true;
        file->fh = static_cast<uint64_t>(-1);
        return 0;
    }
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
    if (durable.on) {
        // Read through a descriptor of its own: the writer's may be write-only.
        const int reader = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info {};
        if (reader < 0 || ::fstat(reader, &info) != 0) return -errno;
        std::lock_guard lock(durable.mutex);
        durable.bytes[info.st_ino] = whole_file(reader);
        ::close(reader);
    }
    return result(data_only ? ::fdatasync(fd) : ::fsync(fd));
}

int fs_fsyncdir(const char* path, int, fuse_file_info*) {
    const int fd = ::openat(backing, relative(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -errno;
    if (durable.on) {
        std::lock_guard lock(durable.mutex);
        keep_folder(fd, false);
    }
    const int code = result(::fsync(fd));
    ::close(fd);
    return code;
}

int fs_link(const char* from, const char* to) {
    return result(::linkat(backing, relative(from).c_str(), backing, relative(to).c_str(), 0));
}

int fs_release(const char* path, fuse_file_info* file) {
    if (std::strcmp(path, kCut) == 0) cutting = false;
    if (static_cast<int>(file->fh) >= 0) ::close(static_cast<int>(file->fh));
    return 0;
}

int fs_fallocate(const char*, int mode, off_t offset, off_t length, fuse_file_info* file) {
    if (mode) return -EOPNOTSUPP;
    return -::posix_fallocate(static_cast<int>(file->fh), offset, length);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc == 4 ? argv[3] : "";
    if (argc < 3 || argc > 4 || (argc == 4 && mode != "direct_io" && mode != "power_cut")) {
        std::fprintf(stderr, "usage: %s BACKING MOUNTPOINT [direct_io|power_cut]\n", argv[0]);
        return 2;
    }
    backing = ::open(argv[1], O_RDONLY | O_DIRECTORY);
    if (backing < 0) {
        std::perror(argv[1]);
        return 1;
    }
    direct_io = mode == "direct_io";
    durable.on = mode == "power_cut";
    if (durable.on) keep_all();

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
    operations.fsyncdir = fs_fsyncdir;
    operations.link = fs_link;
    operations.release = fs_release;
    operations.fallocate = fs_fallocate;

    char name[] = "kz-failing-disk";
    char options_flag[] = "-o";
    char options[] = "fsname=kz-failing-disk,default_permissions";
    char* fuse_argv[] = {name, options_flag, options, argv[2], nullptr};
    return fuse_main(4, fuse_argv, &operations, nullptr);
}
