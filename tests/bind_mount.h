// A folder mounted over another by bindfs: a folder on a FUSE or network
// file system. Mounting needs root, /dev/fuse and bindfs; without them
// mounted() is false and the test skips. stall() stops the file system's
// process, so every access below the mount waits until resume(), as on a
// disk that stalls; the test then knows where the program it drives is held.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <fmt/format.h>

extern char** environ;

namespace kz::testing {

class BindMount {
public:
    BindMount(const std::filesystem::path& from, const std::filesystem::path& to) : at_(to) {
        if (::geteuid() != 0 || ::access("/dev/fuse", R_OK | W_OK) != 0) return;
        if (std::system("command -v bindfs >/dev/null 2>&1") != 0) return;
        // In the foreground, so the process that serves the mount is known.
        const std::string source = from.string(), target = to.string();
        char* argv[] = {const_cast<char*>("bindfs"), const_cast<char*>("-f"), const_cast<char*>(source.c_str()),
                        const_cast<char*>(target.c_str()), nullptr};
        if (::posix_spawnp(&pid_, "bindfs", nullptr, nullptr, argv, environ) != 0) {
            pid_ = -1;
            return;
        }
        // A mount under load may take a while to appear; bounded all the same.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!is_fuse(to) && std::chrono::steady_clock::now() < until) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        mounted_ = is_fuse(to);
    }
    ~BindMount() {
        if (pid_ <= 0) return;
        resume();
        if (mounted_ && std::system(fmt::format("umount '{}' 2>/dev/null", at_.string()).c_str()) != 0) {
            (void)std::system(fmt::format("umount -l '{}' 2>/dev/null", at_.string()).c_str());
        }
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    BindMount(const BindMount&) = delete;
    BindMount& operator=(const BindMount&) = delete;

    bool mounted() const { return mounted_; }
    void stall() {
        if (pid_ > 0) ::kill(pid_, SIGSTOP);
    }
    void resume() {
        if (pid_ > 0) ::kill(pid_, SIGCONT);
    }

private:
    static bool is_fuse(const std::filesystem::path& folder) {
        struct statfs info {};
        return ::statfs(folder.c_str(), &info) == 0 && info.f_type == 0x65735546;  // FUSE_SUPER_MAGIC
    }

    std::filesystem::path at_;
    pid_t pid_ = -1;
    bool mounted_ = false;
};

// Lets a stalled mount go on when it goes: declared after what waits on the
// mount (a command thread, say), it runs before their destructors wait.
struct ResumeOnExit {
    BindMount& mount;
    ~ResumeOnExit() { mount.resume(); }
};

}  // namespace kz::testing
