// What others may leave where the program reads its own files: a FIFO, a
// link to an endless device, a file far past any bound. And a forked child
// to read them in, bounded in time and memory, so that a test of such input
// fails when the work waits for ever (a FIFO opened for reading) or reads
// without end (a link to /dev/zero), instead of hanging the suite or taking
// the machine's memory.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "memory_cap.h"

namespace kz::testing {

enum class Planted { Fifo, LinkToZero, Oversized };

inline constexpr Planted kEveryPlanted[] = {Planted::Fifo, Planted::LinkToZero, Planted::Oversized};

inline const char* name_of(Planted planted) {
    switch (planted) {
        case Planted::Fifo: return "a FIFO";
        case Planted::LinkToZero: return "a link to /dev/zero";
        case Planted::Oversized: return "a file past its bound";
    }
    return "";
}

// Puts it at `file`; an oversized file is one byte past `bound`, sparse, so
// it takes no disk.
inline void plant(Planted planted, const std::filesystem::path& file, std::size_t bound) {
    std::filesystem::create_directories(file.parent_path());
    switch (planted) {
        case Planted::Fifo: ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); break;
        case Planted::LinkToZero: std::filesystem::create_symlink("/dev/zero", file); break;
        case Planted::Oversized:
            std::ofstream(file).put('a');
            std::filesystem::resize_file(file, bound + 1);
            break;
    }
}

// Far more than any such work takes, even on a loaded machine.
inline constexpr std::chrono::seconds kChildTimeLimit{120};
inline constexpr std::size_t kChildMemoryBudget = std::size_t{1} << 30;

// The text `work` answered in the child; none when the child did not answer
// within the bounds (it hung, ran out of memory or died).
inline std::optional<std::string> answer_of_child(const std::function<std::string()>& work,
                                                  std::chrono::milliseconds limit = kChildTimeLimit) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_fds[0]);
        int code = 0;
        try {
            rlimit memory{};
            memory.rlim_cur = memory.rlim_max = address_space_bytes() + kChildMemoryBudget;
            ::setrlimit(RLIMIT_AS, &memory);
            const std::string text = work();
            for (std::size_t at = 0; at < text.size();) {
                const ssize_t n = ::write(pipe_fds[1], text.data() + at, text.size() - at);
                if (n <= 0) ::_exit(2);
                at += static_cast<std::size_t>(n);
            }
        } catch (...) {
            code = 1;
        }
        ::_exit(code);
    }
    ::close(pipe_fds[1]);
    if (child < 0) {
        ::close(pipe_fds[0]);
        return std::nullopt;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string text;
    bool ended = false;
    while (!ended) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd wait{pipe_fds[0], POLLIN, 0};
        if (::poll(&wait, 1, static_cast<int>(left.count())) <= 0) continue;
        char chunk[4096];
        const ssize_t n = ::read(pipe_fds[0], chunk, sizeof chunk);
        if (n > 0) {
            text.append(chunk, static_cast<std::size_t>(n));
        } else {
            ended = true;
        }
    }
    ::close(pipe_fds[0]);
    if (!ended) ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return text;
}

}  // namespace kz::testing
