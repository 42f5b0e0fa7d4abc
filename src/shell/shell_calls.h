// The shell's own calls from the interface ("plugin:<plugin>|<command>"),
// checked against the window's permissions and carried out.
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "commands/dispatch.h"
#include "shell/desktop.h"

namespace kz {

// What the shell calls may do with the window itself.
class ShellWindow {
public:
    virtual ~ShellWindow() = default;
    virtual std::string label() const = 0;
    virtual std::string title() const = 0;
    virtual void destroy() = 0;
};

struct ShellCallContext {
    Desktop& desktop;
    ShellWindow& window;
    std::filesystem::path home;  // the opener's path scope
};

bool is_shell_call(std::string_view name);

// Answers exactly once through `answer`, at once or when a dialog closes.
void handle_shell_call(ShellCallContext& context, std::string_view call, const nlohmann::json& args,
                       const Responder& answer);

}  // namespace kz
