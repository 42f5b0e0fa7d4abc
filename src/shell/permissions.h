// What the window's interface may ask of the shell itself. The program's own
// commands are outside this: the window may call every one of them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kz {

inline constexpr const char* kMainWindowLabel = "main";

// True for the shell calls ("plugin:<plugin>|<command>") granted to window
// `main`; every other shell call is refused and runs nothing.
bool shell_call_allowed(std::string_view window_label, std::string_view call);

// The refusal text of a shell call outside the granted set.
std::string shell_call_refused_text(std::string_view call);

// The opener's address scope: mailto:, tel:, http:// and https:// only.
bool opener_url_allowed(std::string_view url);

// The opener's path scope: an absolute path that, with "." and ".." resolved
// and links followed as far as the path exists, lies below the home folder.
bool opener_path_allowed(const std::filesystem::path& path, const std::filesystem::path& home);

}  // namespace kz
