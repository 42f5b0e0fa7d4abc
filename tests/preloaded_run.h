// This test binary run again in a process of its own with a shim preloaded
// (LD_PRELOAD), for the tests a gtest filter names: a shim changes how the
// system answers (a file system without locks, a log of calls), which only
// a process of its own may have.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace kz::testing {

// This test binary run again for the tests `filter` names, a process that
// starts afresh: none of this process's state, nor any library's, comes
// with it. Its process id is answered (-1 when it could not start).
// `variables` ("NAME=value") are set in it beside this process's own, over
// those of the same names; its output goes to /dev/null.
inline pid_t spawn_self(const std::string& filter, const std::vector<std::string>& variables) {
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry(*e);
        const auto same_name = [&](const std::string& v) { return entry.starts_with(v.substr(0, v.find('=') + 1)); };
        if (std::none_of(variables.begin(), variables.end(), same_name)) environment.emplace_back(entry);
    }
    environment.insert(environment.end(), variables.begin(), variables.end());
    std::vector<std::string> args{"/proc/self/exe", "--gtest_filter=" + filter};
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

// The run started with `shim` preloaded, as spawn_self starts it.
inline pid_t spawn_preloaded(const std::string& shim, const std::string& filter, std::vector<std::string> variables) {
    variables.push_back("LD_PRELOAD=" + shim);
    return spawn_self(filter, variables);
}

// The wait status of the run, or -1 when it had not ended `within`: it is
// then killed.
inline int wait_for_exit(pid_t pid, std::chrono::seconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return status;
}

// The run's wait status.
inline int run_preloaded(const std::string& shim, const std::string& filter, std::vector<std::string> variables) {
    const pid_t pid = spawn_preloaded(shim, filter, std::move(variables));
    if (pid < 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

}  // namespace kz::testing
