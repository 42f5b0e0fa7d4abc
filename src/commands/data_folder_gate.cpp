/*
 * Counts the commands and jobs at work and lets a close through only when both counts are zero.
 * Entering hands out a Pass and closing a Closed, whose destructors undo the step. One mutex
 * guards the state, and one condition variable wakes the waiters to check it again.
 */
#include "commands/data_folder_gate.h"

#include <utility>

namespace kz {

// The source's pointer is emptied, so only the last holder calls leave() and the count drops once
// per entry.
DataFolderGate::Pass::Pass(Pass&& other) noexcept
    : gate_(std::exchange(other.gate_, nullptr)), job_(other.job_) {}

DataFolderGate::Pass::~Pass() {
    if (gate_) gate_->leave(job_);
}

DataFolderGate::Closed::Closed(Closed&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)) {}

DataFolderGate::Closed::~Closed() {
    if (gate_) gate_->reopen();
}

DataFolderGate::Pass DataFolderGate::enter_command() {
    std::unique_lock lock(mutex_);
    // While jobs run a close cannot happen yet: the window's commands go on.
    changed_.wait(lock, [this] { return !closed_ && (closing_ == 0 || jobs_ > 0); });
    ++commands_;
    return Pass(*this, false);
}

DataFolderGate::Pass DataFolderGate::enter_job() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !closed_ && closing_ == 0; });
    ++jobs_;
    return Pass(*this, true);
}

std::optional<DataFolderGate::Closed> DataFolderGate::close(std::chrono::steady_clock::duration limit) {
    std::unique_lock lock(mutex_);
    // Counted before the wait, since this is what keeps new jobs out while those inside finish.
    ++closing_;
    const bool empty = changed_.wait_for(lock, limit, [this] { return !closed_ && commands_ == 0 && jobs_ == 0; });
    --closing_;
    if (!empty) {
        lock.unlock();
        changed_.notify_all();  // those kept out meanwhile go in
        return std::nullopt;
    }
    // Set under the same hold of the lock that saw both counts at zero, so nothing enters in
    // between.
    closed_ = true;
    return Closed(*this);
}

bool DataFolderGate::close_waiting() const {
    const std::lock_guard lock(mutex_);
    return closing_ > 0;
}

std::size_t DataFolderGate::jobs_inside() const {
    const std::lock_guard lock(mutex_);
    return jobs_;
}

void DataFolderGate::leave(bool job) {
    {
        const std::lock_guard lock(mutex_);
        --(job ? jobs_ : commands_);
    }
    // Waiters wait for different conditions: waking just one could pick one that still cannot go
    // on.
    changed_.notify_all();
}

void DataFolderGate::reopen() {
    {
        const std::lock_guard lock(mutex_);
        closed_ = false;
    }
    changed_.notify_all();
}

}  // namespace kz
