// The desktop services the interface asks for through the shell: file and
// message dialogs and the opener. One interface, two implementations: the
// native GTK one, and a scripted stand-in (chosen with KZ_SHELL_SCRIPT) that
// answers from a file and records what was asked, for tests.
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/error.h"

namespace kz {

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;
};

struct OpenDialogOptions {
    std::string title;
    bool directory = false;
    bool multiple = false;
    std::string default_path;
    std::vector<FileFilter> filters;
};

struct SaveDialogOptions {
    std::string title;
    std::string default_path;
    std::vector<FileFilter> filters;
};

struct MessageOptions {
    std::string title;
    std::string message;
    std::string kind = "info";  // "info", "warning" or "error"
    std::string ok_label = "OK";
    std::optional<std::string> cancel_label;  // a second button when set
};

// Each reads the JSON arguments of its shell call; unknown keys are ignored.
Result<OpenDialogOptions> open_dialog_options(const nlohmann::json& args);
Result<SaveDialogOptions> save_dialog_options(const nlohmann::json& args);
Result<MessageOptions> message_options(const nlohmann::json& args);

// Dialog answers arrive later, on the window's event loop.
using DialogDone = std::function<void(nlohmann::json)>;

class Desktop {
public:
    virtual ~Desktop() = default;
    // null when cancelled; a path text, or a list of them when `multiple`.
    virtual void open_dialog(const OpenDialogOptions& options, DialogDone done) = 0;
    // null when cancelled, else the chosen path.
    virtual void save_dialog(const SaveDialogOptions& options, DialogDone done) = 0;
    // The label of the chosen button, or null when the box was closed.
    virtual void message_box(const MessageOptions& options, DialogDone done) = 0;

    virtual Result<void> open_url(const std::string& url) = 0;
    virtual Result<void> open_path(const std::filesystem::path& path) = 0;
    virtual Result<void> reveal_items(const std::vector<std::filesystem::path>& paths) = 0;

    // A start-up failure the user must see before the process ends.
    virtual void show_fatal(const std::string& text) = 0;
};

// The native dialogs and opener; `parent` is the GtkWindow* of window main.
std::unique_ptr<Desktop> make_gtk_desktop(void* parent_window);

// The stand-in: answers are taken in order from the JSON file at
// `script_path` ({"open": [...], "save": [...], "message": [...]}; an
// exhausted list answers null) and every call is appended to `log_path` as one
// JSON line {"call": ..., "args": ...}.
std::unique_ptr<Desktop> make_scripted_desktop(const std::filesystem::path& script_path,
                                               const std::filesystem::path& log_path);

}  // namespace kz
