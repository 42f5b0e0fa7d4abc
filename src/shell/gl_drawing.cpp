/*
 * Looks for a render node this process may both read and write, and weighs such an answer against
 * the user's environment.
 */
#include "shell/gl_drawing.h"

#include <unistd.h>

#include <system_error>

namespace kz {

bool has_gpu_render_node(const std::filesystem::path& dri) {
    // A missing or unreadable folder sets ec and counts as no node.
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dri, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with("renderD") && ::access(it->path().c_str(), R_OK | W_OK) == 0) return true;
    }
    return false;
}

bool draw_without_gl(const EnvLookup& env, bool render_node) {
    return !render_node && !env(kNoGlVariable).has_value();
}

}  // namespace kz
