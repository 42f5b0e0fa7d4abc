// A helper program a test runs beside itself (a mail server, a scripted
// peer): its standard input and output are pipes; closing the input asks it
// to stop, and the destructor waits for it (killing it when it lingers).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace kz::testing {

class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& argv) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        const int rc = ::posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        if (rc != 0) throw std::runtime_error("could not start " + argv[0]);
        to_child_ = in[1];
        from_child_ = ::fdopen(out[0], "r");
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    ~ChildProcess() {
        close_input();
        for (int i = 0; i < 200; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                finish();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        finish();
    }

    // One line of the child's output, without its line end; empty at its end.
    std::string read_line() {
        std::string line;
        for (int c; (c = std::fgetc(from_child_)) != EOF && c != '\n';) line += static_cast<char>(c);
        return line;
    }

    void write_line(const std::string& line) {
        const std::string text = line + "\n";
        if (::write(to_child_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            throw std::runtime_error("the child's input is closed");
        }
    }

    void close_input() {
        if (to_child_ >= 0) ::close(to_child_);
        to_child_ = -1;
    }

    pid_t pid() const { return pid_; }

private:
    void finish() {
        if (from_child_) std::fclose(from_child_);
        from_child_ = nullptr;
    }

    pid_t pid_ = -1;
    int to_child_ = -1;
    std::FILE* from_child_ = nullptr;
};

}  // namespace kz::testing
