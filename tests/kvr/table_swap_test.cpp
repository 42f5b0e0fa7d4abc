#include "kvr/table_swap.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "preloaded_run.h"
#include "temp_folder.h"

namespace kz {
namespace {

using testing::TempFolder;

// Whether this process's file system calls exchange two names in one step.
bool exchanges(const TempFolder& folder) {
    folder.write("a", "a");
    folder.write("b", "b");
    return ::renameat2(AT_FDCWD, (folder / "a").c_str(), AT_FDCWD, (folder / "b").c_str(), RENAME_EXCHANGE) == 0;
}

// Without an exchange the target is judged first and renamed over after:
// Kavero's save landing while the old bytes are judged is seen by the look
// just before the rename, and kept; the incoming file keeps its own name.
TEST(TableSwapChild, ATargetSavedWhileItIsJudgedIsKept) {
    if (!std::getenv("KZ_TEST_WITHOUT_EXCHANGE")) GTEST_SKIP() << "run by TableSwap under the shim without exchange";
    TempFolder folder;
    ASSERT_FALSE(exchanges(folder)) << "the shim did not take the exchange away";
    folder.write("income_x.csv", "id\n2\n");
    folder.write(".income_x.csv.tmp", "id\n2\n3\n");
    const auto kavero_saves_meanwhile = [&](const std::optional<std::string>& bytes) {
        folder.write("income_x.csv", "id\n2\n5\n");
        return bytes == "id\n2\n";
    };
    const auto swapped = swap_in_if(folder / ".income_x.csv.tmp", folder / "income_x.csv", kavero_saves_meanwhile);
    ASSERT_TRUE(swapped.has_value()) << swapped.error().text();
    EXPECT_FALSE(*swapped);
    EXPECT_EQ(folder.read("income_x.csv"), "id\n2\n5\n");
    EXPECT_EQ(folder.read(".income_x.csv.tmp"), "id\n2\n3\n");
}

TEST(TableSwap, WithoutExchangeASaveWhileJudgedIsKept) {
    const int status = testing::run_preloaded(KZ_NO_RENAME_FLAGS_SHIM, "TableSwapChild.*",
                                              {"KZ_TEST_WITHOUT_EXCHANGE=1"});
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace kz
