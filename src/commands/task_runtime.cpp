/*
 * Runs each job on a detached thread and counts the running ones so that others can wait for them.
 * Counters and condition variables sit in one State, which each thread keeps alive through its own
 * shared_ptr. spawn_in_turn builds on spawn: its jobs get their threads right away and wait there
 * for their turn number.
 */
#include "commands/task_runtime.h"

#include <pthread.h>

#include <fmt/format.h>

#include <thread>

namespace kz {

TaskRuntime::~TaskRuntime() {
    // Jobs own everything they use; one still blocked on the network is left
    // to the end of the process rather than holding it up.
    wait_idle(std::chrono::milliseconds(2000));
}

void TaskRuntime::spawn(std::function<void(std::uint64_t)> job) {
    std::uint64_t task;
    {
        std::lock_guard lock(state_->mutex);
        task = ++state_->next_task;
        // Counted before the thread exists, so that a wait_idle right after spawn cannot miss the
        // job.
        ++state_->running;
    }
    std::thread([state = state_, task, job = std::move(job)] {
        pthread_setname_np(pthread_self(), "kz-job");
        job(task);
        std::lock_guard lock(state->mutex);
        if (--state->running == 0) state->idle.notify_all();
    }).detach();
}

void TaskRuntime::spawn_in_turn(std::function<void(std::uint64_t)> job) {
    std::uint64_t turn;
    {
        std::lock_guard lock(state_->mutex);
        // Taken on the caller's thread, so the order is that of the calls, whichever thread starts
        // first.
        turn = state_->next_turn++;
    }
    spawn([state = state_, turn, job = std::move(job)](std::uint64_t task) {
        {
            std::unique_lock lock(state->mutex);
            state->turn_over.wait(lock, [&] { return state->serving_turn == turn; });
        }
        // The next turn comes also when the job throws.
        struct PassTurn {
            State& state;
            ~PassTurn() {
                {
                    std::lock_guard lock(state.mutex);
                    ++state.serving_turn;
                }
                // Wakes all waiters, as each waits for a different number and a single wake-up
                // could reach the wrong one.
                state.turn_over.notify_all();
            }
        } pass{*state};
        job(task);
    });
}

bool TaskRuntime::wait_idle(std::chrono::milliseconds limit) {
    std::unique_lock lock(state_->mutex);
    return state_->idle.wait_for(lock, limit, [this] { return state_->running == 0; });
}

void TaskRuntime::wait_turns_over() {
    std::unique_lock lock(state_->mutex);
    // After three spawns next_turn is 3, and the wait ends once serving_turn has reached 3 as
    // well.
    state_->turn_over.wait(lock, [this] { return state_->serving_turn == state_->next_turn; });
}

std::size_t TaskRuntime::running() const {
    std::lock_guard lock(state_->mutex);
    return state_->running;
}

std::string quoted_panic_message(std::string_view message) {
    std::string out = "\"";
    for (unsigned char c : message) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += fmt::format("\\u{{{:x}}}", c);
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

std::string panic_text(std::uint64_t task, const std::string* message) {
    if (!message) return fmt::format("task {} panicked", task);
    return fmt::format("task {} panicked with message {}", task, quoted_panic_message(*message));
}

}  // namespace kz
