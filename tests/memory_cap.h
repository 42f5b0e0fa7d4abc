// Runs a piece of work in a child process allowed only a little more address
// space than it has now, so a test can show that hostile input is refused
// without taking memory: a large allocation fails there with bad_alloc.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <new>

namespace kz::testing {

inline std::size_t address_space_bytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// The child's exit status: what `work` answers (0 to 99), 100 when it ran out
// of memory, 101 and up for a signal.
inline int exit_code_within(std::size_t budget, const std::function<int()>& work) {
    const pid_t child = ::fork();
    if (child == 0) {
        int code = 0;
        try {
            rlimit limit{};
            limit.rlim_cur = limit.rlim_max = address_space_bytes() + budget;
            ::setrlimit(RLIMIT_AS, &limit);
            code = work();
        } catch (const std::bad_alloc&) {
            code = 100;
        }
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 101 + WTERMSIG(status);
}

}  // namespace kz::testing
