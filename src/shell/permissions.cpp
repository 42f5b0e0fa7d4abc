/*
 * Decides which of the page's shell calls may go ahead, and refuses whatever it cannot match. A
 * call is first checked by window label and exact name against a fixed table. The opener's targets
 * have checks of their own, since a permitted opener call says nothing about its argument: URLs
 * are matched by scheme, and paths must resolve to something below the home folder. The functions
 * keep no state, so they can be called in any order, but the path check reads the file system and
 * its answer holds only for that moment.
 */
#include "shell/permissions.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace kz {
namespace {

// The granted set: the shell's default sets for path, event, window, web view,
// app, image, resources, menu and tray, the window's destroy, and the dialog
// and opener plugins' calls.
constexpr std::array<std::string_view, 99> kAllowed = {
    "plugin:app|bundle_type", "plugin:app|identifier", "plugin:app|name",
    "plugin:app|register_listener", "plugin:app|remove_listener",
    "plugin:app|supports_multiple_windows", "plugin:app|version", "plugin:app|shell_version",
    "plugin:dialog|message", "plugin:dialog|open", "plugin:dialog|save",
    "plugin:event|emit", "plugin:event|emit_to", "plugin:event|listen", "plugin:event|unlisten",
    "plugin:image|from_bytes", "plugin:image|from_path", "plugin:image|new", "plugin:image|rgba",
    "plugin:image|size",
    "plugin:menu|append", "plugin:menu|create_default", "plugin:menu|get", "plugin:menu|insert",
    "plugin:menu|is_checked", "plugin:menu|is_enabled", "plugin:menu|items", "plugin:menu|new",
    "plugin:menu|popup", "plugin:menu|prepend", "plugin:menu|remove", "plugin:menu|remove_at",
    "plugin:menu|set_accelerator", "plugin:menu|set_as_app_menu",
    "plugin:menu|set_as_help_menu_for_nsapp", "plugin:menu|set_as_window_menu",
    "plugin:menu|set_as_windows_menu_for_nsapp", "plugin:menu|set_checked",
    "plugin:menu|set_enabled", "plugin:menu|set_icon", "plugin:menu|set_text", "plugin:menu|text",
    "plugin:opener|open_path", "plugin:opener|open_url", "plugin:opener|reveal_item_in_dir",
    "plugin:path|basename", "plugin:path|dirname", "plugin:path|extname",
    "plugin:path|is_absolute", "plugin:path|join", "plugin:path|normalize", "plugin:path|resolve",
    "plugin:path|resolve_directory",
    "plugin:resources|close",
    "plugin:tray|get_by_id", "plugin:tray|new", "plugin:tray|remove_by_id", "plugin:tray|set_icon",
    "plugin:tray|set_icon_as_template", "plugin:tray|set_icon_with_as_template",
    "plugin:tray|set_menu", "plugin:tray|set_show_menu_on_left_click",
    "plugin:tray|set_temp_dir_path", "plugin:tray|set_title", "plugin:tray|set_tooltip",
    "plugin:tray|set_visible",
    "plugin:webview|get_all_webviews", "plugin:webview|internal_toggle_devtools",
    "plugin:webview|webview_position", "plugin:webview|webview_size",
    "plugin:window|activity_name", "plugin:window|available_monitors",
    "plugin:window|current_monitor", "plugin:window|cursor_position", "plugin:window|destroy",
    "plugin:window|get_all_windows", "plugin:window|inner_position", "plugin:window|inner_size",
    "plugin:window|internal_toggle_maximize", "plugin:window|is_always_on_top",
    "plugin:window|is_closable", "plugin:window|is_decorated", "plugin:window|is_enabled",
    "plugin:window|is_focused", "plugin:window|is_fullscreen", "plugin:window|is_maximizable",
    "plugin:window|is_maximized", "plugin:window|is_minimizable", "plugin:window|is_minimized",
    "plugin:window|is_resizable", "plugin:window|is_visible", "plugin:window|monitor_from_point",
    "plugin:window|outer_position", "plugin:window|outer_size", "plugin:window|primary_monitor",
    "plugin:window|scale_factor", "plugin:window|scene_identifier", "plugin:window|theme",
    "plugin:window|title",
};

bool starts_with(std::string_view text, std::string_view prefix) {
    // substr cuts at the end of a shorter text, so "tel" against "tel:" compares unequal instead
    // of reading past the end.
    return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

bool shell_call_allowed(std::string_view window_label, std::string_view call) {
    if (window_label != kMainWindowLabel) return false;
    // Whole names are compared, case included. The array's declared size must equal its number of
    // entries: a larger one would leave empty entries, which an empty call would match.
    return std::find(kAllowed.begin(), kAllowed.end(), call) != kAllowed.end();
}

// Does not consult the table: it words whatever call it is given as refused, so it belongs after a
// false from shell_call_allowed.
std::string shell_call_refused_text(std::string_view call) {
    return fmt::format("{} not allowed on window {}", call, kMainWindowLabel);
}

bool opener_url_allowed(std::string_view url) {
    for (std::string_view scheme : {"mailto:", "tel:", "http://", "https://"}) {
        if (starts_with(url, scheme) && url.size() > scheme.size()) return true;
    }
    return false;
}

bool opener_path_allowed(const std::filesystem::path& path, const std::filesystem::path& home) {
    if (!path.is_absolute() || home.empty()) return false;
    std::error_code ec;
    // Resolving links keeps a link under the home folder from opening what
    // lies outside it.
    const auto resolved = std::filesystem::weakly_canonical(path, ec);
    if (ec) return false;
    const auto root = std::filesystem::weakly_canonical(home, ec);
    // A failed resolution returns an empty path. An empty root would skip the loop below and let
    // nearly every path through, so the error must end here.
    if (ec) return false;
    auto r = root.begin();
    auto p = resolved.begin();
    // Walks both paths element by element, not as text: with home /home/a, /home/ab differs at the
    // third element, though its text begins the same. /home runs out first and is refused, and
    // /home/a/../b has already become /home/b.
    for (; r != root.end(); ++r, ++p) {
        if (r->empty()) break;  // trailing separator of the home folder
        if (p == resolved.end() || *p != *r) return false;
    }
    // "$HOME/**": something below the home folder, not the folder itself.
    return p != resolved.end() && !p->empty();
}

}  // namespace kz
