// The thread on which the window's command calls start, in the order they
// were posted, so that a long command never holds up the window's own event
// loop. A call posted as exclusive runs alone: after every call posted before
// it has ended, and before any call posted after it starts. Calls posted as
// shared (reads of the store through connections of their own) run beside
// the other shared calls posted next to them, on a few reader threads; they
// too wait for every exclusive call posted before them.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kz {

enum class CommandAccess { Exclusive, Shared };

class CommandThread {
public:
    explicit CommandThread(std::size_t readers = 3);
    ~CommandThread();  // runs what is queued, then joins
    CommandThread(const CommandThread&) = delete;
    CommandThread& operator=(const CommandThread&) = delete;

    void post(std::function<void()> work, CommandAccess access = CommandAccess::Exclusive);

private:
    struct Call {
        std::function<void()> work;
        CommandAccess access;
    };

    void loop();
    void read_loop();

    std::mutex mutex_;
    std::condition_variable wake_;     // the loop: a call was posted
    std::condition_variable settled_;  // the loop: a shared call ended
    std::condition_variable ready_;    // the readers: a shared call may start
    std::deque<Call> queue_;
    std::deque<std::function<void()>> reads_;  // started, waiting for a reader
    std::size_t reading_ = 0;                  // shared calls started and not ended
    bool stopping_ = false;
    bool readers_stopping_ = false;
    std::vector<std::thread> readers_;
    std::thread thread_;
};

}  // namespace kz
