#include "shell/command_thread.h"

#include <pthread.h>

#include <cstdio>
#include <exception>

namespace kz {

CommandThread::CommandThread() : thread_([this] { loop(); }) {
    pthread_setname_np(thread_.native_handle(), "kz-commands");
}

CommandThread::~CommandThread() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void CommandThread::post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
    }
    wake_.notify_one();
}

void CommandThread::loop() {
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;
            work = std::move(queue_.front());
            queue_.pop_front();
        }
        try {
            work();
        } catch (const std::exception& e) {
            // The command boundary answers every failure itself; this only
            // keeps a stray exception from ending the process.
            std::fprintf(stderr, "command thread: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "command thread: unknown exception\n");
        }
    }
}

}  // namespace kz
