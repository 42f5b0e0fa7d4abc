/*
 * Builds the one sentence in which decode_argument reports any failure of an argument.
 */
#include "commands/arguments.h"

namespace kz {

std::string wrap_argument_failure(std::string_view key, std::string_view command, std::string_view message) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, message);
}

}  // namespace kz
