// A statements folder on a file system without unnamed files (O_TMPFILE),
// as a FUSE or network folder is: bindfs stands in for one. Mounting needs
// root and FUSE; without them the test is skipped.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/atomic_file.h"
#include "bind_mount.h"
#include "mail/statement_files.h"
#include "stopped_child.h"
#include "temp_folder.h"

namespace kz {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(StatementFilesWithoutUnnamedFiles, AKilledSavesTemporaryGoesAtTheNextSaveIntoItsFolder) {
    testing::TempFolder dir;
    fs::create_directories(dir / "disk");
    fs::create_directories(dir / "mounted");
    const testing::BindMount mount(dir / "disk", dir / "mounted");
    if (!mount.mounted()) GTEST_SKIP() << "bindfs over FUSE is not available here";
    const int unnamed = ::open((dir / "mounted").c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
    if (unnamed >= 0) ::close(unnamed);
    ASSERT_LT(unnamed, 0) << "this file system has unnamed files: the test shows nothing here";

    const fs::path month = dir / "mounted/Bank/2024-01";
    fs::create_directories(month);
    // A fetch with a statement written but not yet named, killed there.
    std::optional<UnnamedFile> written;
    testing::StoppedChild fetch([&] {
        auto file = UnnamedFile::write(month / "stmt-01.pdf", std::string(100000, 'p'));
        if (!file) return false;
        written.emplace(std::move(*file));
        return true;
    });
    ASSERT_TRUE(fetch.started());
    fetch.kill();
    const auto left = names_in(month);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_NE(left[0].find("stmt-01.pdf.tmp-"), std::string::npos) << left[0];

    ASSERT_TRUE(save_attachment(month, "stmt-02.pdf", "statement"));
    EXPECT_EQ(names_in(month), (std::vector<std::string>{"stmt-02.pdf"}));
}

}  // namespace
}  // namespace kz
