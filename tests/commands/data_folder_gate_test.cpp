#include "commands/data_folder_gate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <thread>

namespace kz {
namespace {

using namespace std::chrono_literals;

// Generous: only a wrong gate makes a test wait this long.
constexpr auto kWait = 30s;

bool ready(const std::future<void>& f) { return f.wait_for(0s) == std::future_status::ready; }

// Until the close has begun to wait, bounded.
bool wait_for_close(const DataFolderGate& gate) {
    const auto until = std::chrono::steady_clock::now() + kWait;
    while (!gate.close_waiting()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::yield();
    }
    return true;
}

// One import's move as the commands around it see the gate: the window's
// commands go on while a job keeps the import waiting, jobs that come
// meanwhile wait, and once the last job has left, the commands wait too
// until the move is over.
TEST(DataFolderGate, ACloseWaitsForThoseInsideAndKeepsLaterJobsOut) {
    DataFolderGate gate;
    std::optional<DataFolderGate::Pass> command(gate.enter_command());
    std::optional<DataFolderGate::Pass> job(gate.enter_job());
    auto closing = std::async(std::launch::async, [&] { return gate.close(kWait); });
    ASSERT_TRUE(wait_for_close(gate));

    auto later_job = std::async(std::launch::async, [&] { const auto pass = gate.enter_job(); });
    auto command_beside_the_job = std::async(std::launch::async, [&] { const auto pass = gate.enter_command(); });
    ASSERT_EQ(command_beside_the_job.wait_for(kWait), std::future_status::ready);

    job.reset();
    auto command_before_the_move = std::async(std::launch::async, [&] { const auto pass = gate.enter_command(); });
    command.reset();
    auto closed = closing.get();
    ASSERT_TRUE(closed.has_value());
    EXPECT_FALSE(ready(later_job));
    EXPECT_FALSE(ready(command_before_the_move));

    closed.reset();
    EXPECT_EQ(later_job.wait_for(kWait), std::future_status::ready);
    EXPECT_EQ(command_before_the_move.wait_for(kWait), std::future_status::ready);
}

TEST(DataFolderGate, ACloseThatTimesOutLeavesTheGateOpen) {
    DataFolderGate gate;
    const auto job = gate.enter_job();
    auto closing = std::async(std::launch::async, [&] { return gate.close(200ms); });
    ASSERT_TRUE(wait_for_close(gate));
    auto later_job = std::async(std::launch::async, [&] { const auto pass = gate.enter_job(); });
    EXPECT_FALSE(closing.get().has_value());
    EXPECT_EQ(later_job.wait_for(kWait), std::future_status::ready);
    const auto command = gate.enter_command();
}

TEST(DataFolderGate, AnEmptyGateClosesAtOnceAndOpensWhenTheMoveIsOver) {
    DataFolderGate gate;
    auto closed = gate.close(0s);
    ASSERT_TRUE(closed.has_value());
    auto command = std::async(std::launch::async, [&] { const auto pass = gate.enter_command(); });
    EXPECT_FALSE(ready(command));
    closed.reset();
    EXPECT_EQ(command.wait_for(kWait), std::future_status::ready);
}

}  // namespace
}  // namespace kz
