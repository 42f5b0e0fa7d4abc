// Work done in a child process as another account of the machine: an
// unprivileged user with its own group and the supplementary groups given,
// under the umask a session gets (022), as two accounts of one household
// are. Only root may become another account: callers skip elsewhere.
#pragma once

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <vector>

namespace kz::testing {

struct SystemAccount {
    uid_t user;
    gid_t group;
    std::vector<gid_t> groups;  // supplementary
};

inline bool can_act_as_accounts() { return ::geteuid() == 0; }

// The child's exit code: 0 when `work` answered true, 1 when false, 2 when
// the account could not be taken. `as_root` runs first, before the account
// is taken (to open what only root may).
inline int run_as_account(const SystemAccount& account, const std::function<bool()>& work,
                          const std::function<void()>& as_root = {}) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (as_root) as_root();
        ::umask(022);
        if (::setgroups(account.groups.size(), account.groups.data()) != 0 || ::setgid(account.group) != 0 ||
            ::setuid(account.user) != 0) {
            ::_exit(2);
        }
        ::_exit(work() ? 0 : 1);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace kz::testing
