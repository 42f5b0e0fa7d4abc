// Loaded with LD_PRELOAD into a test's own process: appends to the file
// named by KZ_SYNC_LOG one line per successful fsync or fdatasync
// ("fsync DEV INODE") and per new hard link ("link DEV INODE FOLDER-DEV
// FOLDER-INODE"), in the order the calls returned, so a test can tell that
// a file's bytes were on the disk before it got its name and that its
// folder was synced after. Processes forked from it log nothing.
#include <dlfcn.h>
#include <fcntl.h>
#include <libgen.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int log_fd = -1;
pid_t logging_pid = 0;

__attribute__((constructor)) void open_log() {
    const char* path = std::getenv("KZ_SYNC_LOG");
    if (path == nullptr) return;
    log_fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    logging_pid = ::getpid();
}

template <typename Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

void append(const std::string& line) {
    if (log_fd < 0 || ::getpid() != logging_pid) return;
    (void)!::write(log_fd, line.data(), line.size());  // one write a line: lines of two threads never mix
}

std::string identity(const struct stat& info) {
    return std::to_string(info.st_dev) + " " + std::to_string(info.st_ino);
}

void log_sync(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) == 0) append("fsync " + identity(info) + "\n");
}

void log_link(int dir_fd, const char* new_path) {
    struct stat file {};
    struct stat folder {};
    std::string copy(new_path);
    const std::string parent = ::dirname(copy.data());
    if (::fstatat(dir_fd, new_path, &file, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (::fstatat(dir_fd, parent.c_str(), &folder, 0) != 0) return;
    append("link " + identity(file) + " " + identity(folder) + "\n");
}

}  // namespace

extern "C" int fsync(int fd) {
    static const auto real = next<int (*)(int)>("fsync");
    const int rc = real(fd);
    if (rc == 0) log_sync(fd);
    return rc;
}

extern "C" int fdatasync(int fd) {
    static const auto real = next<int (*)(int)>("fdatasync");
    const int rc = real(fd);
    if (rc == 0) log_sync(fd);
    return rc;
}

extern "C" int linkat(int old_dir, const char* old_path, int new_dir, const char* new_path, int flags) {
    static const auto real = next<int (*)(int, const char*, int, const char*, int)>("linkat");
    const int rc = real(old_dir, old_path, new_dir, new_path, flags);
    if (rc == 0) log_link(new_dir, new_path);
    return rc;
}

extern "C" int link(const char* old_path, const char* new_path) {
    static const auto real = next<int (*)(const char*, const char*)>("link");
    const int rc = real(old_path, new_path);
    if (rc == 0) log_link(AT_FDCWD, new_path);
    return rc;
}
