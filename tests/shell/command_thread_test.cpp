#include "shell/command_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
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
            thread.post([&, i] {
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
    thread.post([] { throw std::runtime_error("boom"); });
    std::promise<bool> later;
    thread.post([&] { later.set_value(true); });
    EXPECT_TRUE(later.get_future().get());
}

}  // namespace
}  // namespace kz
