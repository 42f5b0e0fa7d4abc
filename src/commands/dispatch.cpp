#include "commands/dispatch.h"

#include <fmt/format.h>

namespace kz {

CommandAnswer CommandAnswer::error(std::string_view text) {
    return {Kind::Error, nlohmann::json(std::string(text))
                             .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

std::string command_not_found_text(std::string_view name) {
    return fmt::format("Command {} not found", name);
}

bool dispatch_command(const CommandCall& call, const Responder& respond) {
    (void)call;
    (void)respond;
    return false;
}

}  // namespace kz
