// Who the application is: fixed texts used by the window, the per-user
// folders, message boxes and the app-version header.
#pragma once

namespace kz::identity {

inline constexpr const char* kProductName = "Kavero Zederarevo";
inline constexpr const char* kVersion = "1.0.9";
inline constexpr const char* kIdentifier = "com.znt.kavero-automation";
// Per-user folders left under this name by earlier versions are carried over.
inline constexpr const char* kOlderIdentifier = "com.znt.kvr-automation";
inline constexpr const char* kDescription =
    "Kavero Zederarevo: reads bank and institution statements from email into Kavero";
inline constexpr const char* kPackageName = "kavero-automation";

}  // namespace kz::identity
