// The first pages a process draws, drawn on several threads at once: the
// text extractor sets up state of its own for the whole process on its
// first page, which must be whole before threads share it.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "preloaded_run.h"
#include "reading/statement_document.h"
#include "reading_test_support.h"

namespace kz {
namespace {

constexpr int kStatementsAtOnce = 64;

// One fresh process's reading: many statements, each on a thread of its
// own, set off together. The first pages meet rarely (on the old extractor
// set-up about one fresh process in sixty ended by a signal), hence the
// many threads and rounds.
TEST(PdfFirstPagesChild, ManyStatementsAtOnce) {
    if (std::getenv("KZ_PDF_FIRST_PAGES") == nullptr) GTEST_SKIP() << "run by PdfFirstPages in a fresh process";
    const std::vector<std::string> files{testing::fixture_bytes("statement.pdf"),
                                         testing::fixture_bytes("three-pages.pdf")};
    std::vector<std::string> failures(kStatementsAtOnce);
    std::latch set_off(kStatementsAtOnce);
    {
        std::vector<std::jthread> readers;
        for (int i = 0; i < kStatementsAtOnce; ++i) {
            readers.emplace_back([&, i] {
                const std::string& bytes = files[i % files.size()];
                set_off.arrive_and_wait();
                const auto document = read_statement_file("statement.pdf", bytes, std::nullopt, std::nullopt);
                if (!document) failures[i] = document.error();
            });
        }
    }
    for (const std::string& failure : failures) EXPECT_EQ(failure, "");
}

TEST(PdfFirstPages, ManyStatementsReadAtOnceFromAFreshStart) {
    for (int round = 0; round < 60; ++round) {
        const pid_t child = testing::spawn_self("PdfFirstPagesChild.*", {"KZ_PDF_FIRST_PAGES=1"});
        ASSERT_GT(child, 0);
        const int status = testing::wait_for_exit(child, std::chrono::seconds(120));
        ASSERT_NE(status, -1) << "round " << round << " did not end within two minutes";
        ASSERT_FALSE(WIFSIGNALED(status)) << "round " << round << " was killed by " << ::strsignal(WTERMSIG(status));
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round << " failed";
    }
}

}  // namespace
}  // namespace kz
