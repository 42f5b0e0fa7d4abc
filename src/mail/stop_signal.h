// A signal one thread raises to end another's waits on its connections: the
// second connection of a download, still opening or reading when the fetch
// is over, is abandoned at once instead of waited for up to its limits.
#pragma once

#include "app/owned_fd.h"

namespace kz {

class StopSignal {
public:
    StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    // False when the system gave no descriptor for it: nothing can then be
    // abandoned, and a caller goes without what would need it.
    bool usable() const { return static_cast<bool>(fd_); }
    // From any thread, any number of times: every wait of a connection made
    // with this signal ends from now on, its operation failing.
    void raise() const noexcept;
    bool raised() const noexcept;
    // Readable once raised: polled beside a connection's socket.
    int fd() const { return fd_.get(); }

private:
    OwnedFd fd_;
};

}  // namespace kz
