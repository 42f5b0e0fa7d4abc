#include "app/setup.h"

namespace kz {

Result<void> setup_app() { return {}; }

}  // namespace kz
