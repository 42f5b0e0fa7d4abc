/*
 * Checks how CommandThread schedules posted calls: exclusive ones, the default, run alone and in
 * order, while shared ones may run beside each other up to the number given to the constructor.
 * Most tests post inside a block and check after it, because the destructor finishes the queue and
 * so makes the results complete. Where calls may overlap, they write start and end events to a
 * Journal, and the positions of those events prove the order. Other tests wait on a promise that
 * the posted call fulfils.
 */
#include "shell/command_thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace kz {
namespace {

TEST(CommandThread, RunsCallsOneAtATimeInOrder) {
    std::vector<int> order;
    std::atomic<int> running{0};
    bool overlapped = false;
    {
        CommandThread thread;
        for (int i = 0; i < 50; ++i) {
            // The index is captured by value because the loop moves on before the call runs. The
            // rest is captured by reference and is declared outside the block, so it outlives the
            // thread.
            thread.post([&, i] {
                // fetch_add returns the count before adding, so anything but 0 means that another
                // call was still running.
                if (running.fetch_add(1) != 0) overlapped = true;
                order.push_back(i);
                running.fetch_sub(1);
            });
        }
    }  // the destructor finishes what was queued
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
    EXPECT_FALSE(overlapped);
}

TEST(CommandThread, RunsOffTheCallersThread) {
    CommandThread thread;
    std::promise<std::thread::id> ran_on;
    thread.post([&] { ran_on.set_value(std::this_thread::get_id()); });
    EXPECT_NE(ran_on.get_future().get(), std::this_thread::get_id());
}

TEST(CommandThread, AThrowingCallDoesNotStopTheThread) {
    CommandThread thread;
    // An exception that leaves a std::thread's function ends the process, so the call's exception
    // has to be caught on the way. The second call proves that the queue still moves.
    thread.post([] { throw std::runtime_error("boom"); });
    std::promise<bool> later;
    thread.post([&] { later.set_value(true); });
    EXPECT_TRUE(later.get_future().get());
}

// What the calls did, in the order they did it ("name+" on starting, "name-"
// on ending).
class Journal {
public:
    void note(const std::string& event) {
        std::lock_guard lock(mutex_);
        events_.push_back(event);
        changed_.notify_all();
    }
    // Waits (bounded) until `count` events of the form "name+" are noted.
    bool wait_for_starts(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] {
            return static_cast<std::size_t>(std::count_if(events_.begin(), events_.end(), [](const std::string& e) {
                       return e.back() == '+';
                   })) >= count;
        });
    }
    // Position of the event in the journal. An event that was never noted gives the number of
    // events, which compares as later than all of them; the test checks the total first for that
    // reason.
    std::size_t at(const std::string& event) const {
        return static_cast<std::size_t>(std::find(events_.begin(), events_.end(), event) - events_.begin());
    }
    // For use after the CommandThread is destroyed, when no call can add events any more.
    std::vector<std::string> events() const { return events_; }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
};

TEST(CommandThread, SharedCallsPostedTogetherRunBesideEachOther) {
    Journal journal;
    std::atomic<int> all_seen{0};
    {
        // Three calls have to be open at once for the wait below to succeed, so the thread is
        // given room for three.
        CommandThread thread(3);
        for (const char* name : {"a", "b", "c"}) {
            thread.post(
                [&, name = std::string(name)] {
                    journal.note(name + "+");
                    // Only calls that run at the same time all see three starts.
                    if (journal.wait_for_starts(3)) ++all_seen;
                    journal.note(name + "-");
                },
                CommandAccess::Shared);
        }
    }
    EXPECT_EQ(all_seen.load(), 3);
}

TEST(CommandThread, AnExclusiveCallWaitsForEarlierSharedOnesAndHoldsBackLaterOnes) {
    Journal journal;
    {
        CommandThread thread(3);
        const auto call = [&](std::string name) {
            // The name is copied into the call, as the parameter is gone by the time the call
            // runs.
            return [&journal, name] {
                journal.note(name + "+");
                // Keeps each call open for a while, so that a call wrongly let in beside it would
                // note its event between the two.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                journal.note(name + "-");
            };
        };
        thread.post(call("s1"), CommandAccess::Shared);
        thread.post(call("s2"), CommandAccess::Shared);
        // No access is given, so this call is exclusive.
        thread.post(call("write"));
        thread.post(call("s3"), CommandAccess::Shared);
        thread.post(call("write2"));
    }
    const auto events = journal.events();
    ASSERT_EQ(events.size(), 10u);
    EXPECT_GT(journal.at("write+"), journal.at("s1-"));
    EXPECT_GT(journal.at("write+"), journal.at("s2-"));
    // Neighbouring positions mean that nothing else started or ended during the exclusive call.
    EXPECT_EQ(journal.at("write-"), journal.at("write+") + 1);
    EXPECT_GT(journal.at("s3+"), journal.at("write-"));
    EXPECT_GT(journal.at("write2+"), journal.at("s3-"));
    EXPECT_EQ(journal.at("write2-"), journal.at("write2+") + 1);
}

TEST(CommandThread, AThrowingSharedCallDoesNotHoldBackTheNextExclusiveOne) {
    CommandThread thread(2);
    thread.post([] { throw std::runtime_error("boom"); }, CommandAccess::Shared);
    std::promise<bool> later;
    thread.post([&] { later.set_value(true); });
    auto done = later.get_future();
    // If the failed call still counted as running, the exclusive one would never start; the time
    // limit turns that into a failed assertion before get() could block.
    ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(done.get());
}

}  // namespace
}  // namespace kz
