// A forked copy of the test that does one piece of work and then waits, as a
// process would that is killed in the middle of its work: kill() stands for
// that kill -9. What the child holds open (a file, a lock) stays held until then.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace kz::testing {

class StoppedChild {
public:
    // `work` answers whether it got as far as it should; false ends the
    // child at once, and started() then says so.
    explicit StoppedChild(const std::function<bool()>& work) {
        int ready[2];
        if (::pipe(ready) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            if (!work()) ::_exit(1);
            (void)::write(ready[1], "x", 1);
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char byte = 0;
        started_ = pid_ > 0 && ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    ~StoppedChild() { kill(); }
    StoppedChild(const StoppedChild&) = delete;
    StoppedChild& operator=(const StoppedChild&) = delete;

    bool started() const { return started_; }
    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    bool started_ = false;
};

}  // namespace kz::testing
