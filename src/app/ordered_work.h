// Work on many items spread over a few threads while one thread takes the
// results in the items' own order: statement files are read and parsed in
// parallel, yet stored by one writer in the order they were listed.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace kz {

// One worker per core, at least one.
inline unsigned worker_count() { return std::max(1u, std::thread::hardware_concurrency()); }

// Runs `work(i)` for every i below `count` on up to `workers` threads, each
// taking the next i as it is free, and returns once all are done. For many
// small items whose results can wait for the last: nothing is handed over
// item by item, so no thread waits for or wakes another.
inline void run_in_parallel(std::size_t count, unsigned workers, const std::function<void(std::size_t)>& work) {
    std::atomic<std::size_t> next{0};
    auto run_worker = [&] {
        for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) work(i);
    };
    workers = static_cast<unsigned>(std::min<std::size_t>(std::max(1u, workers), count));
    if (workers <= 1) return run_worker();
    std::vector<std::jthread> threads;
    for (unsigned t = 0; t < workers; ++t) threads.emplace_back(run_worker);
}

// Runs `work(i)` for every i below `count` on up to `workers` threads and
// hands each result to `take(i, result, more_ready)` on the calling thread,
// in order of i. `more_ready` tells whether the next result is already
// waiting, so the taker can finish a batch before it would wait. At most
// `ahead` results wait at any time, which bounds memory. `work` must not
// touch what `take` uses.
template <typename Result>
void run_in_order(std::size_t count, unsigned workers, std::size_t ahead,
                  const std::function<Result(std::size_t)>& work,
                  const std::function<void(std::size_t, Result&, bool)>& take) {
    if (count == 0) return;
    workers = static_cast<unsigned>(std::min<std::size_t>(std::max(1u, workers), count));
    ahead = std::max<std::size_t>(ahead, workers);
    std::vector<std::optional<Result>> results(count);
    std::mutex mutex;
    // Two conditions, so that a result wakes only the taker and a taken
    // result only one worker: with every thread woken for every item the
    // threads spend longer fighting over the lock than reading small files.
    std::condition_variable result_ready;
    std::condition_variable slot_free;
    std::size_t next = 0;   // the next item a worker picks up
    std::size_t taken = 0;  // items handed to `take`
    bool stopping = false;  // the taker left early: workers pick up nothing more
    auto run_worker = [&] {
        std::unique_lock lock(mutex);
        while (true) {
            slot_free.wait(lock, [&] { return stopping || next >= count || next < taken + ahead; });
            if (stopping || next >= count) return;
            const std::size_t i = next++;
            lock.unlock();
            Result result = work(i);
            lock.lock();
            results[i].emplace(std::move(result));
            if (i == taken) result_ready.notify_one();  // the one result the taker may wait for
        }
    };
    struct StopOnExit {
        std::mutex& mutex;
        std::condition_variable& slot_free;
        bool& stopping;
        ~StopOnExit() {
            std::lock_guard lock(mutex);
            stopping = true;
            slot_free.notify_all();
        }
    };
    // Declared after the threads, so it runs before they are joined.
    std::vector<std::jthread> threads;
    StopOnExit stop_on_exit{mutex, slot_free, stopping};
    for (unsigned t = 0; t < workers; ++t) threads.emplace_back(run_worker);
    for (std::size_t i = 0; i < count; ++i) {
        std::optional<Result> result;
        bool more_ready = false;
        {
            std::unique_lock lock(mutex);
            result_ready.wait(lock, [&] { return results[i].has_value(); });
            result = std::move(results[i]);
            results[i].reset();
            more_ready = i + 1 < count && results[i + 1].has_value();
            ++taken;
        }
        slot_free.notify_one();
        take(i, *result, more_ready);
    }
}

}  // namespace kz
