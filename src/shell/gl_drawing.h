// Whether WebKit draws the window through GL. It does by default; on a
// machine without a GPU render node that GL is a software rasterizer, and
// setting it up in both of WebKit's processes holds back the first paint by
// a fifth of a second or more, while drawing without GL looks the same.
#pragma once

#include <filesystem>

#include "app/user_folders.h"

namespace kz {

// The variable that turns WebKit's GL drawing off, read as WebKit starts.
inline constexpr const char* kNoGlVariable = "WEBKIT_DISABLE_DMABUF_RENDERER";

// A GPU render node ("renderD" and its number) this process may open.
bool has_gpu_render_node(const std::filesystem::path& dri = "/dev/dri");

// True where the window should draw without GL: the machine has no render
// node, and the user has not set the variable either way.
bool draw_without_gl(const EnvLookup& env, bool render_node);

}  // namespace kz
