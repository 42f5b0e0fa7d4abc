// Fixed settings of the public plugin library that the program ships with.
#pragma once

#include <string_view>

namespace kz::library_settings {

// Named as maintainer of shared plugins whose sharer names none.
inline constexpr std::string_view kDefaultMaintainer = "kavero-library";

// The library's own site: the host shown when the submission endpoint
// cannot be reached, and the built-in submission address on it.
inline constexpr std::string_view kSiteHost = "plugins.kavero-zederarevo.app";
inline constexpr std::string_view kShareEndpoint = "https://plugins.kavero-zederarevo.app/api/submit-plugin";

// Replaces the built-in submission address, unchanged, when set.
inline constexpr const char* kShareUrlVariable = "KVR_SHARE_URL";

}  // namespace kz::library_settings
