// Loaded with LD_PRELOAD into a program a test runs: every flock answers
// ENOLCK, as on a network folder whose server keeps no locks.
#include <sys/file.h>

#include <cerrno>

extern "C" int flock(int, int) {
    errno = ENOLCK;
    return -1;
}
