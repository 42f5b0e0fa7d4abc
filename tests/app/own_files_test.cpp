/*
 * Checks how temporaries left by writers are recognised, kept and swept, and how the program's own
 * files and folders are opened. A temporary's name carries its writer's pid, first in a fresh form
 * and then in the plain form; remove_stale_temporaries reads that name and weighs it with the
 * file's type and its lock. The sweep tests lay out a folder, sweep it and compare both the
 * returned count and the names left. Two of them put the writer in a child process, since a lock
 * must be seen from another process and must end when its holder is killed.
 */
#include "app/own_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>

#include "app/atomic_file.h"
#include "stopped_child.h"
#include "temp_folder.h"

namespace kz {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// Names built with this pid have no running writer, so when such a file survives a sweep,
// something else kept it: its lock or its type.
constexpr pid_t kDeadPid = 2147483646;  // above any pid_max

TEST(OwnFiles, ReadsTheWriterOnlyFromTheNamesTemporariesAreGiven) {
    const struct {
        const char* name;
        std::optional<pid_t> writer;
    } cases[] = {
        {"config.yaml.tmp-42-00ff", 42},  {".income_x.csv.was.tmp-7-abc", 7}, {"config.yaml", std::nullopt},
        {"a.tmp-42", std::nullopt},       {"a.tmp-42-", std::nullopt},         {"a.tmp--00ff", std::nullopt},
        {"a.tmp-x2-00ff", std::nullopt}, {"a.tmp-42-00fg", std::nullopt},     {"a.tmp-0-00ff", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(temporary_writer(c.name), c.writer) << c.name;
        // Turning a name into its fresh form must lose nothing: the pid comes back the same, and a
        // name with no valid writer still has none.
        EXPECT_EQ(fresh_temporary_writer(fresh_name_of(c.name)), c.writer) << c.name;
        // The plain name must not pass for a fresh one, because the sweep applies different rules
        // to the two forms.
        EXPECT_EQ(fresh_temporary_writer(c.name), std::nullopt) << c.name;
    }
    // The stem has to match right up to the dash before the pid. In the second name ".was" stands
    // between "csv" and ".tmp", so it belongs to another stem although it starts alike.
    EXPECT_TRUE(is_temporary_of(".income_x.csv.tmp-1-01", ".income_x.csv.tmp"));
    EXPECT_FALSE(is_temporary_of(".income_x.csv.was.tmp-1-01", ".income_x.csv.tmp"));
    EXPECT_FALSE(is_temporary_of("income_x.csv", ".income_x.csv.tmp"));
}

// Whether a writer runs is told by the lock it holds, not by its pid.
TEST(OwnFiles, ASweepRemovesOnlyRegularTemporariesWhoseLockIsFree) {
    TempFolder dir;
    dir.write("outside/kept", "outside");
    const std::string dead = fmt::format("a.yaml.tmp-{}-00ff", kDeadPid);
    // The parent process is alive for the whole test but holds no lock on this file, so its pid
    // alone must not save it.
    const std::string other_live_pid = fmt::format("b.yaml.tmp-{}-00ff", ::getppid());
    const std::string locked = fmt::format("c.yaml.tmp-{}-00ff", kDeadPid);
    const std::string own = fmt::format("d.yaml.tmp-{}-00ff", ::getpid());
    const std::string link = fmt::format("e.yaml.tmp-{}-00ff", kDeadPid);
    const std::string fifo = fmt::format("f.yaml.tmp-{}-00ff", kDeadPid);
    const std::string folder = fmt::format("g.yaml.tmp-{}-00ff", kDeadPid);
    // The last name lacks the part after the pid, so it is no temporary's name and has to stay.
    for (const auto& name : {dead, other_live_pid, locked, own, std::string("h.yaml.tmp-1")}) dir.write("in/" + name, "x");
    fs::create_symlink(dir / "outside/kept", dir / "in" / link);
    ASSERT_EQ(::mkfifo((dir / "in" / fifo).c_str(), 0600), 0);
    fs::create_directories(dir / "in" / folder);
    // flock belongs to the open file description, so this lock also stands against a sweep that
    // opens the file anew within this same process. The holder has to live until the sweep is
    // done.
    const OwnedFd holder(::open((dir / "in" / locked).c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(holder.get(), LOCK_EX), 0);

    // The two are dead and other_live_pid. The file named after this very process stays even
    // though nothing locks it.
    EXPECT_EQ(remove_stale_temporaries(dir / "in"), 2u);
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(dir / "in")) left.insert(e.path().filename());
    EXPECT_EQ(left, (std::set<std::string>{locked, own, link, fifo, folder, "h.yaml.tmp-1"}));
    // The link's name fits a stale temporary, so this shows that its target was not touched
    // through it.
    EXPECT_EQ(dir.read("outside/kept"), "outside");
}

// Under its fresh name a temporary is not locked yet: it goes only once its
// writer's process is gone as well, whoever holds its pid.
TEST(OwnFiles, AFreshTemporaryGoesOnlyOnceItsWritersProcessIsGone) {
    TempFolder dir;
    const std::string dead = fresh_name_of(fmt::format("a.yaml.tmp-{}-00ff", kDeadPid));
    const std::string live_pid = fresh_name_of(fmt::format("b.yaml.tmp-{}-00ff", ::getppid()));
    const std::string own = fresh_name_of(fmt::format("c.yaml.tmp-{}-00ff", ::getpid()));
    const std::string locked = fresh_name_of(fmt::format("d.yaml.tmp-{}-00ff", kDeadPid));
    for (const auto& name : {dead, live_pid, own, locked}) dir.write("in/" + name, "x");
    const OwnedFd holder(::open((dir / "in" / locked).c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(holder.get(), LOCK_EX), 0);

    // Only dead goes. Unlike in the test above, the parent's pid now keeps its unlocked file,
    // while a lock still keeps a file whose pid is gone.
    EXPECT_EQ(remove_stale_temporaries(dir / "in"), 1u);
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(dir / "in")) left.insert(e.path().filename());
    EXPECT_EQ(left, (std::set<std::string>{live_pid, own, locked}));
}

// Each writer's temporary, once it has the name a sweep looks for, stays
// locked until the writer lets it go: another process's sweep leaves it.
TEST(OwnFiles, AWrittenTemporaryStaysLockedUntilItsWriterLetsItGo) {
    // Both ways of writing a temporary go through one table. Each entry makes a file for the stem
    // and parks the object that owns it in keep, since a local would end when the lambda returns.
    const std::function<bool(const fs::path&, std::function<void()>&)> writers[] = {
        [](const fs::path& stem, std::function<void()>& keep) {
            auto held = write_temporary_file(stem, "bytes");
            if (!held) return false;
            // std::function needs a callable that can be copied, so the moved object sits behind a
            // shared_ptr. The lambda does nothing when called; its capture is what keeps the
            // object alive.
            keep = [held = std::make_shared<HeldTemporary>(std::move(*held))] {};
            return true;
        },
        [](const fs::path& stem, std::function<void()>& keep) {
            // The descriptor is released and closed at once, so the expectations below also
            // require that the lock outlasts that descriptor.
            auto pending = PendingFile::create(stem);
            if (!pending) return false;
            ::close(pending->release_descriptor());
            keep = [pending = std::make_shared<PendingFile>(std::move(*pending))] {};
            return true;
        },
    };
    for (const auto& write : writers) {
        TempFolder dir;
        fs::create_directories(dir / "in");
        std::function<void()> kept;  // in the child, until the kill
        testing::StoppedChild writer([&] { return write(dir / "in/table.csv.tmp", kept); });
        ASSERT_TRUE(writer.started());
        // The child still holds its file here, so the sweep must find nothing to remove.
        EXPECT_EQ(remove_stale_temporaries(dir / "in"), 0u);
        ASSERT_EQ(std::distance(fs::directory_iterator(dir / "in"), fs::directory_iterator()), 1);
        // The file must already bear its plain name. Under a fresh name the living process would
        // have kept it, and the zero above would say nothing about the lock.
        EXPECT_TRUE(temporary_writer(fs::directory_iterator(dir / "in")->path().filename().native()));
        writer.kill();
        // The kernel drops a killed process's locks, so the same sweep that removed nothing before
        // now takes the file.
        EXPECT_EQ(remove_stale_temporaries(dir / "in"), 1u);
    }
}

// A file in flight in another process stays while that process lives, and
// goes once it is killed.
TEST(OwnFiles, AKilledWritersFileGoesAtTheNextSweepAndOnlyThen) {
    TempFolder dir;
    fs::create_directories(dir / "in");
    // Declared outside the lambda so that the pending file lives on in the child after the lambda
    // has returned.
    std::optional<PendingFile> kept;  // in the child, until the kill
    testing::StoppedChild writer([&] {
        auto pending = PendingFile::create(dir / "in/archive.zip.tmp");
        if (!pending) return false;
        ::close(pending->release_descriptor());  // the writer is done with it; the rename is still to come
        kept.emplace(std::move(*pending));
        return true;
    });
    ASSERT_TRUE(writer.started());
    EXPECT_EQ(remove_stale_temporaries(dir / "in"), 0u);
    writer.kill();
    EXPECT_EQ(remove_stale_temporaries(dir / "in"), 1u);
    EXPECT_TRUE(fs::is_empty(dir / "in"));
}

TEST(OwnFiles, OpensOnlyARegularFileOfBoundedSizeWithoutWaiting) {
    TempFolder dir;
    // With the limit of 4096 used below, the 5 bytes of small pass and the 5000 of large do not.
    dir.write("small", "12345");
    dir.write("large", std::string(5000, 'x'));
    fs::create_symlink("/dev/zero", dir / "zero");
    // The target would be accepted under its own name, so a refusal here can only come from the
    // link.
    fs::create_symlink(dir / "small", dir / "link");
    // Nobody writes to this FIFO, so a plain blocking open for reading would hang the test instead
    // of failing it.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    // An empty relative path gives the base folder itself.
    const auto folder = open_folder_below(dir.path(), {});
    ASSERT_TRUE(folder);
    const auto small = open_own_file(folder->get(), "small", 4096);
    ASSERT_TRUE(small);
    for (const char* name : {"large", "zero", "link", "fifo"}) {
        EXPECT_FALSE(open_own_file(folder->get(), name, 4096)) << name;
    }
    // A missing file keeps its own error code, so callers can tell it from other failures.
    const auto missing = open_own_file(folder->get(), "missing", 4096);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().io_code(), std::errc::no_such_file_or_directory);
}

TEST(OwnFiles, OpensAFolderBelowOnlyThroughRealFolders) {
    TempFolder dir;
    fs::create_directories(dir / "base/Statements/Archive");
    fs::create_directories(dir / "outside/Archive");
    // Both links lead to folders that exist, so an ordinary open would succeed. One stands in the
    // middle of the path asked for, the other at its end, and each must be refused.
    fs::create_directory_symlink(dir / "outside", dir / "base/Linked");
    fs::create_directory_symlink(dir / "outside/Archive", dir / "base/Statements/LinkedArchive");
    EXPECT_TRUE(open_folder_below(dir / "base", "Statements/Archive"));
    EXPECT_FALSE(open_folder_below(dir / "base", "Linked/Archive"));
    EXPECT_FALSE(open_folder_below(dir / "base", "Statements/LinkedArchive"));
}

}  // namespace
}  // namespace kz
