// Loaded with LD_PRELOAD into a program a test runs: every renameat2 with a
// flag (an exchange, a rename that must not replace) answers EINVAL, as on a
// file system that has neither (some FUSE and network file systems).
#include <dlfcn.h>
#include <stdio.h>

#include <cerrno>

extern "C" int renameat2(int from_folder, const char* from, int to_folder, const char* to, unsigned flags) {
    if (flags != 0) {
        errno = EINVAL;
        return -1;
    }
    using Renameat2 = int (*)(int, const char*, int, const char*, unsigned);
    return reinterpret_cast<Renameat2>(::dlsym(RTLD_NEXT, "renameat2"))(from_folder, from, to_folder, to, flags);
}
