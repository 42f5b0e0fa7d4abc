// The shell's context: who the application is, its one window and the
// interface files it serves. Built once at start-up and never changed.
#pragma once

#include <span>
#include <string>

#include "app/embedded_assets.h"

namespace kz {

struct WindowConfig {
    std::string label = "main";
    std::string page = "index.html";
    std::string title;
    int width = 1100;
    int height = 760;
    int min_width = 760;
    int min_height = 520;
    bool resizable = true;
    bool decorated = true;
    bool file_drop = true;
};

struct ShellContext {
    std::string product_name;
    std::string version;
    std::string identifier;
    WindowConfig window;
    AssetTable assets;
};

ShellContext build_context(std::span<const EmbeddedFile> files);

}  // namespace kz
