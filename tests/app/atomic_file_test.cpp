/*
 * Exercises the atomic file functions against a real file system, with a fresh TempFolder for each
 * test that touches the disk. The tests cover writing under new names, reading and comparing
 * contents, files that get their name last, and the naming and removal of temporaries. Expected
 * refusals, such as a name already taken, come back as the value false, while failures of the
 * system come back as errors of kind Io. patterned() supplies contents in which a lost, repeated
 * or shifted block shows.
 */
#include "app/atomic_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <thread>

#include "temp_folder.h"

namespace kz {
namespace {

namespace fs = std::filesystem;

// `size` bytes that repeat only every 251.
std::string patterned(std::size_t size) {
    std::string bytes(size, '\0');
    // 251 is prime, so each run of 251 bytes holds every value from 0 to 250 once. It divides
    // neither 4096 nor 32768: a block of 4096 bytes ends 80 places into the pattern, and swapped
    // blocks cannot look alike.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 % 251);
    return bytes;
}

TEST(AtomicFile, NewFileIsWrittenOnceAndNeverReplaced) {
    testing::TempFolder folder;
    const fs::path target = folder / "new.yaml";
    EXPECT_EQ(write_new_file_atomically(target, "first\n").value(), true);
    EXPECT_EQ(folder.read("new.yaml"), "first\n");
    // A taken name is no error: the call succeeds with false and leaves the first content alone.
    EXPECT_EQ(write_new_file_atomically(target, "second\n").value(), false);
    EXPECT_EQ(folder.read("new.yaml"), "first\n");
    EXPECT_FALSE(fs::exists(folder / "new.yaml.tmp"));
}

// Sizes around the first read's buffer, and a pipe, whose length is not known
// beforehand and which hands its bytes over in pieces.
TEST(AtomicFile, ReadFileReturnsEveryByte) {
    testing::TempFolder folder;
    for (const std::size_t size : {0, 1, 4095, 4096, 4097, 100'000}) {
        const std::string bytes = patterned(size);
        ASSERT_TRUE(write_file_atomically(folder / "file", bytes));
        EXPECT_EQ(read_file(folder / "file").value(), bytes) << size;
    }
    const fs::path fifo = folder / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for writing blocks until someone opens it for reading, so the writer needs
    // its own thread.
    std::thread writer([&] {
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(::write(fd, "piece ", 6), 6);
            // The pause makes it likely that the reader gets one piece at a time and must go on
            // after a short read.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::close(fd);
    });
    // The end of the data is seen only when the writer closes its side.
    EXPECT_EQ(read_file(fifo).value(), "piece piece piece ");
    writer.join();
    EXPECT_EQ(read_file(folder / "missing").error().kind(), ErrorKind::Io);
}

// Lengths around the comparison's piece (32 KiB), equal and differing in
// their first byte, last byte or length; a folder and a missing file fail
// as they do for read_file.
TEST(AtomicFile, FileHoldsComparesTheLengthAndEveryByte) {
    testing::TempFolder folder;
    for (const std::size_t size : {0, 1, 32767, 32768, 32769, 100'000}) {
        const std::string bytes = patterned(size);
        ASSERT_TRUE(write_file_atomically(folder / "file", bytes));
        EXPECT_EQ(file_holds(folder / "file", bytes).value(), true) << size;
        // Here the file is a proper prefix of the expected bytes; further down it is one byte
        // longer than them.
        EXPECT_EQ(file_holds(folder / "file", bytes + "x").value(), false) << size;
        // An empty file has no byte to alter, and size - 1 would wrap around.
        if (size == 0) continue;
        EXPECT_EQ(file_holds(folder / "file", bytes.substr(0, size - 1)).value(), false) << size;
        for (const std::size_t at : {std::size_t{0}, size - 1}) {
            std::string other = bytes;
            // Flipping the lowest bit gives a different byte whatever the value was.
            other[at] = static_cast<char>(other[at] ^ 1);
            EXPECT_EQ(file_holds(folder / "file", other).value(), false) << size << " at " << at;
        }
    }
    fs::create_directories(folder / "dir");
    // Compared with empty text, so a failed read taken for "no bytes" would wrongly count as a
    // match.
    EXPECT_EQ(file_holds(folder / "dir", "").error().kind(), ErrorKind::Io);
    EXPECT_EQ(file_holds(folder / "missing", "").error().kind(), ErrorKind::Io);
}

TEST(AtomicFile, NewFileInAMissingFolderFails) {
    testing::TempFolder folder;
    auto written = write_new_file_atomically(folder / "no" / "such" / "file", "x");
    // Asserted rather than expected, since error() may not be called on a result that holds a
    // value.
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().kind(), ErrorKind::Io);
}

// Written, flushed and only then named: no name shows the content before
// link(), a taken name is left as it is, and nothing stays when it goes.
TEST(AtomicFile, AnUnnamedFileGetsOnlyANewName) {
    testing::TempFolder folder;
    const std::string bytes = patterned(200'000);
    folder.write("taken.pdf", "other");
    // A fresh listing at each call, so the folder can be compared before linking and after the
    // file object is gone.
    const auto names = [&] {
        std::set<std::string> out;
        for (const auto& entry : fs::directory_iterator(folder.path())) out.insert(entry.path().filename().string());
        return out;
    };
    {
        auto file = UnnamedFile::write(folder / "a.pdf", bytes);
        ASSERT_TRUE(file) << file.error().text();
        // Either no new name at all or a temporary one is accepted here; the final name must not
        // show yet.
        for (const auto& name : names()) EXPECT_TRUE(name == "taken.pdf" || name.starts_with("a.pdf.tmp-")) << name;
        ASSERT_TRUE(file->flush());
        // The refused link leaves the object usable: its content is read back and linked under
        // another name below.
        EXPECT_EQ(file->link(folder / "taken.pdf").value(), false);
        EXPECT_EQ(folder.read("taken.pdf"), "other");
        EXPECT_EQ(file->read_back().value(), bytes);
        EXPECT_EQ(file->link(folder / "a.pdf").value(), true);
        EXPECT_EQ(folder.read("a.pdf"), bytes);
    }
    // The object has gone out of scope, so any temporary name it used must be gone too.
    EXPECT_EQ(names(), (std::set<std::string>{"a.pdf", "taken.pdf"}));
    EXPECT_FALSE(UnnamedFile::write(folder / "no" / "such" / "file", "x"));
}

// Only names are computed, so the folder need not exist. Two calls with one stem in one process
// must differ, which the pid alone could not achieve.
TEST(AtomicFile, TemporaryNamesAreUniqueAndBesideTheTarget) {
    const fs::path stem = "/some/folder/config.yaml.tmp";
    const fs::path first = unique_temporary_path(stem);
    EXPECT_NE(first, unique_temporary_path(stem));
    EXPECT_EQ(first.parent_path(), stem.parent_path());
    EXPECT_TRUE(first.filename().string().starts_with("config.yaml.tmp-" + std::to_string(::getpid()) + "-"));
}

TEST(AtomicFile, OnlyTheLeftoversOfDeadWritersAreRemoved) {
    testing::TempFolder folder;
    const pid_t child = ::fork();
    // _exit skips the exit handlers and buffered output the child inherited from the test program.
    // Once the parent has waited for it, its pid stands for a dead writer.
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    ::waitpid(child, nullptr, 0);
    const std::string dead = std::to_string(child), alive = std::to_string(::getpid());
    // Each name misses one condition for removal: no temporary suffix, a suffix without a pid, the
    // pid of this running process, "zz" which is not hexadecimal, nothing after the last dash, and
    // a lock still held.
    const std::string kept[] = {"config.yaml", "config.yaml.tmp", "config.yaml.tmp-" + alive + "-00ff",
                                "notes.tmp-" + dead + "-zz", "x.tmp-" + dead + "-", "held.yaml.tmp-" + dead + "-00ff"};
    for (const auto& name : kept) folder.write(name, "kept");
    folder.write("config.yaml.tmp-" + dead + "-0123abcd", "left by a kill");
    folder.write("x-parser.yaml.tmp-" + dead + "-ff", "left by a kill");
    // Its pid now belongs to another process, but no writer holds its lock.
    folder.write("config.yaml.tmp-1-00ff", "left before a reboot");
    // Named like a dead writer's leftover, but a folder, so it must stay.
    fs::create_directories(folder / ("folder.tmp-" + dead + "-ab"));
    // A writer still at work holds the lock on its temporary.
    const int writer = ::open((folder / ("held.yaml.tmp-" + dead + "-00ff")).c_str(), O_RDONLY | O_CLOEXEC);
    // A flock belongs to the open file description, so it also stands against another open() in
    // this same process, and the test can play the writer itself.
    ASSERT_EQ(::flock(writer, LOCK_EX), 0);
    // The three are the two leftovers of the dead child and the one carrying pid 1.
    EXPECT_EQ(remove_stale_temporaries(folder.path()), 3u);
    ::close(writer);
    for (const auto& name : kept) EXPECT_TRUE(fs::exists(folder / name)) << name;
    EXPECT_TRUE(fs::is_directory(folder / ("folder.tmp-" + dead + "-ab")));
    EXPECT_FALSE(fs::exists(folder / ("config.yaml.tmp-" + dead + "-0123abcd")));
}

}  // namespace
}  // namespace kz
