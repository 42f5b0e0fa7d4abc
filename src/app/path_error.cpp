#include "app/path_error.h"

#include <fmt/format.h>

namespace kz {

AppError error_at_path(const AppError& error, std::string_view path) {
    if (error.kind() != ErrorKind::Io) return error;
    return AppError::io_message(fmt::format("{}: {}", path, error.cause().value_or("")), error.io_code());
}

}  // namespace kz
