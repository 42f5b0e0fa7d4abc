#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace kz {

// The current local time written with a strftime pattern.
std::string local_time_text(const char* pattern);

// The instants at which this zone's clock showed `clock`, a local time of
// the form "YYYY-MM-DD HH:MM:SS" (any one character between the fields),
// earliest first: one as a rule, two in the hour that is repeated when summer
// time ends, none for a time the clock skipped or a text of another form.
std::vector<std::time_t> instants_of_local_time(std::string_view clock);

}  // namespace kz
