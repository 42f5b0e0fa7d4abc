/*
 * Two queues under one mutex carry the calls: post appends to queue_, and loop takes from it in
 * order, running exclusive calls itself and moving shared ones to reads_, which the read_loop
 * threads empty. reading_ counts shared calls moved there and not yet ended; loop waits for zero
 * before an exclusive call and before it returns. The destructor therefore stops loop first and
 * the readers second.
 */
#include "shell/command_thread.h"

#include <pthread.h>

#include <cstdio>
#include <exception>

namespace kz {
namespace {

void run_guarded(const std::function<void()>& work) {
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

}  // namespace

CommandThread::CommandThread(std::size_t readers) {
    for (std::size_t i = 0; i < readers; ++i) {
        readers_.emplace_back([this] { read_loop(); });
        pthread_setname_np(readers_.back().native_handle(), "kz-reads");
    }
    thread_ = std::thread([this] { loop(); });
    pthread_setname_np(thread_.native_handle(), "kz-commands");
}

CommandThread::~CommandThread() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();  // every call has started, and every shared one has ended
    {
        std::lock_guard lock(mutex_);
        readers_stopping_ = true;
    }
    ready_.notify_all();
    for (auto& reader : readers_) reader.join();
}

void CommandThread::post(std::function<void()> work, CommandAccess access) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back({std::move(work), access});
    }
    wake_.notify_one();
}

void CommandThread::loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        // stopping_ alone does not end the loop: calls still queued run first.
        if (queue_.empty()) break;
        Call call = std::move(queue_.front());
        queue_.pop_front();
        // Without reader threads a shared call runs here, as an exclusive one does.
        if (call.access == CommandAccess::Shared && !readers_.empty()) {
            // Counted at the handover, not when a reader picks it up, so a following exclusive
            // call also waits for work still lying in reads_.
            ++reading_;
            reads_.push_back(std::move(call.work));
            ready_.notify_one();
            continue;
        }
        settled_.wait(lock, [this] { return reading_ == 0; });
        // Released during the work, so post can queue more meanwhile, even from within it.
        lock.unlock();
        run_guarded(call.work);
        lock.lock();
    }
    settled_.wait(lock, [this] { return reading_ == 0; });
}

void CommandThread::read_loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ready_.wait(lock, [this] { return readers_stopping_ || !reads_.empty(); });
        if (reads_.empty()) return;
        auto work = std::move(reads_.front());
        reads_.pop_front();
        lock.unlock();
        run_guarded(work);
        lock.lock();
        if (--reading_ == 0) settled_.notify_one();
    }
}

}  // namespace kz
