#include "mail/stop_signal.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace kz {

StopSignal::StopSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void StopSignal::raise() const noexcept {
    if (!fd_) return;
    const std::uint64_t one = 1;
    // The counter only grows, so the descriptor stays readable; a full
    // counter (EAGAIN) is readable already.
    (void)!::write(fd_.get(), &one, sizeof one);
}

bool StopSignal::raised() const noexcept {
    if (!fd_) return false;
    pollfd p{fd_.get(), POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

}  // namespace kz
