// The page's background colour, kept by the shell between runs: the window
// paints it from its first frame, before the web view has drawn anything,
// so a dark look does not open with a light flash.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/error.h"

namespace kz {

// The light look's page background, for a first run or an unreadable file.
inline constexpr std::string_view kDefaultBackground = "#f6f7f9";

// A colour as "#rrggbb" in lower case, or none for any other text.
std::optional<std::string> background_colour(std::string_view text);

// The colour kept in `file`, else the default.
std::string stored_background(const std::filesystem::path& file);

// Keeps `colour` ("#rrggbb") in `file`, replacing it whole; writes nothing
// when the file already holds it.
Result<void> store_background(const std::filesystem::path& file, std::string_view colour);

}  // namespace kz
