// The setup hook: runs once on the window's event loop, after window `main`
// exists and before any command call is handled.
#pragma once

#include "app/error.h"

namespace kz {

Result<void> setup_app();

}  // namespace kz
