// Loaded with LD_PRELOAD into a program a test runs: the first exclusive
// creation (O_CREAT | O_EXCL) of a file whose path holds KZ_PAUSE_MATCH
// pauses once the file exists, before the call returns (pause_handshake.h),
// so the test can act, another process started, in the moment between a
// file's creation and its writer's next step, however short that moment is.
#undef _FORTIFY_SOURCE  // its inline open would clash with the one defined here
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "pause_handshake.h"

namespace {

std::atomic<bool> paused{false};

void pause_after(const char* path, int flags) {
    const char* match = std::getenv("KZ_PAUSE_MATCH");
    if (match == nullptr || (flags & (O_CREAT | O_EXCL)) != (O_CREAT | O_EXCL)) return;
    if (std::strstr(path, match) == nullptr || paused.exchange(true)) return;
    kz::shim::pause_for_the_test();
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
