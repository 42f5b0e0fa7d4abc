// The runtime of the long-running commands: every call gets a job on a
// thread of its own, so a long job (a mail fetch, a statement run) never makes
// a later call wait. A job that throws ends only itself; its call is answered
// with the failure text.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace kz {

class TaskRuntime {
public:
    TaskRuntime() = default;
    TaskRuntime(const TaskRuntime&) = delete;
    TaskRuntime& operator=(const TaskRuntime&) = delete;
    ~TaskRuntime();

    // Runs `job` once on a new thread; it receives its task number (from 1).
    void spawn(std::function<void(std::uint64_t task)> job);

    // As spawn, but the jobs spawned this way run one at a time, in the order
    // they were spawned: each starts once the one before it has ended.
    void spawn_in_turn(std::function<void(std::uint64_t task)> job);

    // Waits until no job runs, at most `limit`; true when all have ended.
    bool wait_idle(std::chrono::milliseconds limit);

    // Waits until every job spawned in turn so far has ended, however long
    // they take: they write the user's files (a backup, an import), and a
    // process ending under one would leave its temporary in place of it.
    void wait_turns_over();

    std::size_t running() const;

private:
    // Shared with the job threads, which may outlive the runtime.
    struct State {
        std::mutex mutex;
        std::condition_variable idle;
        std::size_t running = 0;
        std::uint64_t next_task = 0;
        std::condition_variable turn_over;
        std::uint64_t next_turn = 0;     // the turn the next spawn_in_turn takes
        std::uint64_t serving_turn = 0;  // the turn that runs now, or may start
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// "task {} panicked with message {}", the message quoted with escapes.
std::string panic_text(std::uint64_t task, const std::string* message);
std::string quoted_panic_message(std::string_view message);

}  // namespace kz
