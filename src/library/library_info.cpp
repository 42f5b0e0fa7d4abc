#include "library/library_info.h"

namespace kz {

// Stands in until the library subsystem's checks of the block are merged.
std::vector<std::string> validate_library_section(const LibraryInfo&) { return {}; }

}  // namespace kz
