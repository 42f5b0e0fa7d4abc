// A folder on a FUSE file system of the test's own (failing_disk_fs.cpp)
// over a backing folder: its reads can be made to fail from one moment on,
// as those of a pulled USB disk or a dropped network home do, or it can map
// no file shared, as FUSE with direct_io and some network mounts cannot.
// Mounting needs root, /dev/fuse and the file system's program; without
// them mounted() is false and why_not() says why.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace kz::testing {

class FailingDisk {
public:
    // None: no file is mapped shared. PowerCut: only what was flushed
    // survives cut_power().
    enum class Maps { Shared, None, PowerCut };

    FailingDisk(const std::filesystem::path& backing, const std::filesystem::path& at, Maps maps = Maps::Shared)
        : at_(at) {
#ifndef KZ_FAILING_DISK_FS
        why_not_ = "the failing-disk file system was not built (libfuse3-dev missing)";
        (void)backing;
        (void)maps;
#else
        if (::geteuid() != 0 || ::access("/dev/fuse", R_OK | W_OK) != 0) {
            why_not_ = "mounting a FUSE file system needs root and /dev/fuse";
            return;
        }
        std::filesystem::create_directories(backing);
        std::filesystem::create_directories(at);
        // The program returns once the file system is mounted, leaving it
        // served by a process of its own until it is unmounted.
        std::vector<std::string> args{KZ_FAILING_DISK_FS, backing.string(), at.string()};
        if (maps == Maps::None) args.emplace_back("direct_io");
        if (maps == Maps::PowerCut) args.emplace_back("power_cut");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        int status = 0;
        if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0 ||
            ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            why_not_ = "the failing-disk file system could not be mounted";
            return;
        }
        mounted_ = true;
#endif
    }
    ~FailingDisk() {
        if (!mounted_) return;
        heal();
        if (::umount2(at_.c_str(), 0) != 0) (void)::umount2(at_.c_str(), MNT_DETACH);
    }
    FailingDisk(const FailingDisk&) = delete;
    FailingDisk& operator=(const FailingDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why_not() const { return why_not_; }
    const std::filesystem::path& path() const { return at_; }

    // Every read of a file's bytes fails with EIO from when this returns,
    // until heal().
    void fail_reads() const { ::close(::open(switch_path().c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600)); }
    void heal() const { ::unlink(switch_path().c_str()); }

    // With Maps::PowerCut: everything not flushed is gone when this returns,
    // as after a power cut. Nothing may be open on the disk meanwhile.
    void cut_power() const { ::close(::open((at_ / ".cut-power").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600)); }

private:
    std::filesystem::path switch_path() const { return at_ / ".fail-reads"; }

    std::filesystem::path at_;
    bool mounted_ = false;
    std::string why_not_;
};

}  // namespace kz::testing
