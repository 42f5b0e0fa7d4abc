#pragma once

#include <string>

namespace kz {

// The current local time written with a strftime pattern.
std::string local_time_text(const char* pattern);

}  // namespace kz
