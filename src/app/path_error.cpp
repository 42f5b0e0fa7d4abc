#include "app/path_error.h"

#include <fmt/format.h>

namespace kz {

AppError error_at_path(const AppError& error, std::string_view path) {
    if (error.kind() != ErrorKind::Io) return error;
    // Named already, by the routine that failed on it.
    if (error.cause().value_or("").starts_with(fmt::format("{}: ", path))) return error;
    return AppError::io_message(fmt::format("{}: {}", path, error.cause().value_or("")), error.io_code());
}

}  // namespace kz
