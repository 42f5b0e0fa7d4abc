// The pause of the pause shims, in the program a test runs: one byte written
// into the FIFO KZ_PAUSE_FIFO tells the test the program stands still, and
// the program waits for one byte from the FIFO KZ_RESUME_FIFO before it goes
// on, so the test can act in that very moment, however short it is.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace kz::shim {

inline void pause_for_the_test() {
    const int told = ::open(std::getenv("KZ_PAUSE_FIFO"), O_WRONLY | O_CLOEXEC);
    const int waited = ::open(std::getenv("KZ_RESUME_FIFO"), O_RDONLY | O_CLOEXEC);
    char byte = 'p';
    (void)!::write(told, &byte, 1);
    (void)!::read(waited, &byte, 1);
    ::close(told);
    ::close(waited);
}

}  // namespace kz::shim
