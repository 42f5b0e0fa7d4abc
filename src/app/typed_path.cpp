/*
 * Expands a leading ~ and settles what other path texts mean. typed_path and stored_path share
 * below_home and differ in what they do with a relative text: the first refuses it, the second
 * joins it to base.
 */
#include "app/typed_path.h"

#include <glib.h>

#include <cstdlib>
#include <optional>

#include "app/unicode_text.h"

namespace kz {

namespace fs = std::filesystem;

namespace {

fs::path home_folder() {
    const char* home = std::getenv("HOME");
    // An empty HOME counts as unset, so GLib's answer is used.
    return home && *home ? fs::path(home) : fs::path(g_get_home_dir());
}

// "~" or "~/..." below the home folder; none for any other text, and for a
// home folder that is not absolute itself.
std::optional<fs::path> below_home(std::string_view text) {
    if (text != "~" && !text.starts_with("~/")) return std::nullopt;
    const fs::path home = home_folder();
    if (!home.is_absolute()) return std::nullopt;
    // Capping at the text's size keeps substr from throwing for a lone ~: its length is 1, so rest
    // is empty, while ~/a leaves a.
    const std::string_view rest = text.substr(std::min<std::size_t>(text.size(), 2));
    return rest.empty() ? home : home / fs::path(rest);
}

}  // namespace

Result<std::string> typed_path(std::string_view text, std::string_view what) {
    if (const auto home = below_home(text)) return home->string();
    if (fs::path(text).is_absolute()) return std::string(text);
    return std::unexpected(
        AppError::invalid("Cannot use {}: {} is not a full path (start it with / or ~/)", what, text));
}

std::string stored_path(std::string_view text, const fs::path& base) {
    const std::string_view trimmed = trim_white_space(text);
    if (trimmed.empty() || fs::path(trimmed).is_absolute()) return std::string(text);
    if (const auto home = below_home(trimmed)) return home->string();
    return (base / fs::path(trimmed)).string();
}

}  // namespace kz
