// Window `main`: a GTK window holding the web view that shows the embedded
// interface from the app:// scheme, with the named-command channel between
// the page and the back end.
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "app/context.h"
#include "commands/dispatch.h"
#include "shell/shell_calls.h"

namespace kz {

struct MainWindowOptions {
    std::filesystem::path web_data_folder;  // local storage and caches of the web view
    bool automation = false;                // let WebKitWebDriver drive this window
    std::filesystem::path background_file;  // the page's background colour, kept between runs
};

// The back end's handler for program commands (dispatch_command).
using CommandHandler = std::function<bool(const CommandCall&, const Responder&)>;

class MainWindow {
public:
    MainWindow(const ShellContext& context, MainWindowOptions options, CommandHandler handler);
    ~MainWindow();

    // The GtkWindow*, for dialogs that belong to it.
    void* native_window() const;

    // Desktop services for the page's shell calls; set before load().
    void set_desktop(Desktop* desktop);

    // Starts the web view's web process with an empty document of the
    // application's origin, so the process is up by the time load() is called.
    void warm_up();

    // Loads the interface's entry document.
    void load();

    // Sends an event to the page from any thread.
    void emit_event(std::string_view name, const nlohmann::ordered_json& payload);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace kz
