// The process from its first instruction to the running event loop.
#pragma once

namespace kz {

// Builds the shell's context, carries older per-user folders over, opens
// window `main`, runs the setup hook and the event loop. Returns the exit status.
int run(int argc, char** argv);

}  // namespace kz
