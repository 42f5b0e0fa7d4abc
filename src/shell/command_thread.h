// One serial thread on which the window's command calls run, so that a long
// command never holds up the window's own event loop. Calls run one at a time
// in the order they were posted.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace kz {

class CommandThread {
public:
    CommandThread();
    ~CommandThread();  // runs what is queued, then joins
    CommandThread(const CommandThread&) = delete;
    CommandThread& operator=(const CommandThread&) = delete;

    void post(std::function<void()> work);

private:
    void loop();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace kz
