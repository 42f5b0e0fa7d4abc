// Loaded with LD_PRELOAD into a program a test runs: the program pauses
// once, at the first of these moments on a file whose path holds
// KZ_PAUSE_MATCH. With KZ_PAUSE_AT unset (or "create"): the file's exclusive
// creation (O_CREAT | O_EXCL), once the file exists, before the call
// returns. With KZ_PAUSE_AT=lock: the exclusive lock its writer waits for
// (flock LOCK_EX), before the lock is taken, with the file under whatever
// name it has then. The pause (pause_handshake.h) lets the test act,
// another process started, in the moment between a file's creation and its
// writer's next step, or just before its lock, however short that moment
// is.
#undef _FORTIFY_SOURCE  // its inline open would clash with the one defined here
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pause_handshake.h"

namespace {

std::atomic<bool> paused{false};

bool pausing_at(const char* moment) {
    const char* at = std::getenv("KZ_PAUSE_AT");
    return std::strcmp(at ? at : "create", moment) == 0;
}

void pause_at(const char* path) {
    const char* match = std::getenv("KZ_PAUSE_MATCH");
    if (match == nullptr || std::strstr(path, match) == nullptr || paused.exchange(true)) return;
    kz::shim::pause_for_the_test();
}

void pause_after(const char* path, int flags) {
    if ((flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL) && pausing_at("create")) pause_at(path);
}

// Pauses when the file `fd` holds has a path that matches now.
void pause_before_lock(int fd) {
    char link[64];
    char path[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = ::readlink(link, path, sizeof path - 1);
    if (length <= 0) return;
    path[length] = '\0';
    pause_at(path);
}

template <typename Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

mode_t mode_of(int flags, va_list arguments) {
    const bool has_mode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
    return has_mode ? static_cast<mode_t>(va_arg(arguments, unsigned)) : 0;
}

int open_then_pause(const char* real_name, const char* path, int flags, mode_t mode) {
    const auto real = next<int (*)(const char*, int, ...)>(real_name);
    const int fd = real(path, flags, mode);
    if (fd >= 0) pause_after(path, flags);
    return fd;
}

}  // namespace

extern "C" int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_of(flags, arguments);
    va_end(arguments);
    return open_then_pause("open", path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_of(flags, arguments);
    va_end(arguments);
    return open_then_pause("open64", path, flags, mode);
}

extern "C" int flock(int fd, int operation) {
    if (operation == LOCK_EX && pausing_at("lock") && !paused) pause_before_lock(fd);
    return next<int (*)(int, int)>("flock")(fd, operation);
}
