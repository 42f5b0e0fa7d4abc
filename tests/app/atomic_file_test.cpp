#include "app/atomic_file.h"

#include <gtest/gtest.h>

#include "temp_folder.h"

namespace kz {
namespace {

namespace fs = std::filesystem;

TEST(AtomicFile, NewFileIsWrittenOnceAndNeverReplaced) {
    testing::TempFolder folder;
    const fs::path target = folder / "new.yaml";
    EXPECT_EQ(write_new_file_atomically(target, "first\n").value(), true);
    EXPECT_EQ(folder.read("new.yaml"), "first\n");
    EXPECT_EQ(write_new_file_atomically(target, "second\n").value(), false);
    EXPECT_EQ(folder.read("new.yaml"), "first\n");
    EXPECT_FALSE(fs::exists(folder / "new.yaml.tmp"));
}

TEST(AtomicFile, NewFileInAMissingFolderFails) {
    testing::TempFolder folder;
    auto written = write_new_file_atomically(folder / "no" / "such" / "file", "x");
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().kind(), ErrorKind::Io);
}

}  // namespace
}  // namespace kz
