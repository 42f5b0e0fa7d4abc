// Work run in a child process of the test, its answer sent back in words.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cstring>
#include <functional>
#include <string>

namespace kz::testing {

// `work` run in a child process and its answer sent back; a child killed by
// a signal answers in words, and one that never answers is ended.
inline std::string answer_in_child(const std::function<std::string()>& work) {
    int answer_pipe[2];
    if (::pipe(answer_pipe) != 0) return "no pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(answer_pipe[0]);
        const std::string answer = work();
        (void)!::write(answer_pipe[1], answer.data(), answer.size());
        ::_exit(0);
    }
    ::close(answer_pipe[1]);
    std::string answer;
    bool ended = false;
    pollfd ready{answer_pipe[0], POLLIN, 0};
    while (!ended && ::poll(&ready, 1, 120'000) == 1) {
        char buffer[4096];
        const ssize_t got = ::read(answer_pipe[0], buffer, sizeof buffer);
        if (got > 0) answer.append(buffer, static_cast<std::size_t>(got));
        ended = got <= 0;
    }
    ::close(answer_pipe[0]);
    if (!ended) ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!ended) return "no answer within two minutes";
    if (WIFSIGNALED(status)) return fmt::format("killed by {}", ::strsignal(WTERMSIG(status)));
    return answer;
}

}  // namespace kz::testing
