// Fixed settings of the public plugin library that the program ships with.
#pragma once

#include <string_view>

namespace kz::library_settings {

// Named as maintainer of shared plugins whose sharer names none.
inline constexpr std::string_view kDefaultMaintainer = "kavero-library";

// The library's own site: where the catalogue is read first, the host shown
// when the submission endpoint cannot be reached, the built-in submission
// address, and the only host a review link may name.
inline constexpr std::string_view kSiteHost = "kavero-zederarevo.org";
inline constexpr std::string_view kSiteBase = "https://kavero-zederarevo.org/";
inline constexpr std::string_view kShareEndpoint = "https://kavero-zederarevo.org/api/submit-plugin";
static_assert(kSiteBase.size() == 9 + kSiteHost.size() && kSiteBase.substr(8, kSiteHost.size()) == kSiteHost);
static_assert(kShareEndpoint.substr(0, kSiteBase.size()) == kSiteBase);

// Replaces the built-in submission address, unchanged, when set.
inline constexpr const char* kShareUrlVariable = "KVR_SHARE_URL";

}  // namespace kz::library_settings
