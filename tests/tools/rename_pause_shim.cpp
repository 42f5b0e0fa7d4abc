// Loaded with LD_PRELOAD into a program a test runs: the first rename
// (rename, renameat or renameat2, of whatever kind) onto the path
// KZ_PAUSE_RENAME_TO pauses before it is made (pause_handshake.h), so the
// test can change that path, as another program would, in the moment
// between the program's last look at it and its rename.
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "pause_handshake.h"

namespace {

std::atomic<bool> paused{false};

void pause_before(int folder, const char* to) {
    const char* match = std::getenv("KZ_PAUSE_RENAME_TO");
    if (match == nullptr || folder != AT_FDCWD || std::strcmp(to, match) != 0 || paused.exchange(true)) return;
    kz::shim::pause_for_the_test();
}

template <typename Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int rename(const char* from, const char* to) {
    pause_before(AT_FDCWD, to);
    return next<int (*)(const char*, const char*)>("rename")(from, to);
}

extern "C" int renameat(int from_folder, const char* from, int to_folder, const char* to) {
    pause_before(to_folder, to);
    return next<int (*)(int, const char*, int, const char*)>("renameat")(from_folder, from, to_folder, to);
}

extern "C" int renameat2(int from_folder, const char* from, int to_folder, const char* to, unsigned flags) {
    pause_before(to_folder, to);
    return next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2")(from_folder, from, to_folder, to,
                                                                                   flags);
}
