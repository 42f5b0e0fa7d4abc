// Another process that takes a folder's lock and then stops (as SIGSTOP
// stops it) while holding it: the lock stays taken until the test ends it.
// `also` (only calls that are safe after fork) is done with the locked
// descriptor first: what a holder of the program's own adds to its lock.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace kz::testing {

class StoppedLockHolder {
public:
    explicit StoppedLockHolder(const std::filesystem::path& folder, void (*also)(int fd) = nullptr) {
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only calls that are safe after fork in a threaded process.
            const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
            if (also != nullptr) also(fd);
            ::raise(SIGSTOP);
            ::_exit(0);
        }
        int status = 0;
        stopped_ = pid_ > 0 && ::waitpid(pid_, &status, WUNTRACED) == pid_ && WIFSTOPPED(status);
    }
    ~StoppedLockHolder() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    StoppedLockHolder(const StoppedLockHolder&) = delete;
    StoppedLockHolder& operator=(const StoppedLockHolder&) = delete;

    // True once the holder has the lock and is stopped.
    bool stopped() const { return stopped_; }

private:
    pid_t pid_ = -1;
    bool stopped_ = false;
};

}  // namespace kz::testing
