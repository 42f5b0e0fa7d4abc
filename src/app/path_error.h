// Failures on a path the user chose say which path: "I/O error: {path}:
// {reason}", so the message tells what to fix and not only what went wrong.
#pragma once

#include <string_view>
#include <system_error>

#include "app/error.h"

namespace kz {

// An Io error with `path` put before its reason, its system code kept; an
// error of any other kind already says what it is about and comes back
// unchanged, as does one that names `path` already.
AppError error_at_path(const AppError& error, std::string_view path);

// The Io error of a failed operation on `path`.
inline AppError io_error_at(std::string_view path, std::error_code code) {
    return error_at_path(AppError::io(code), path);
}

template <typename T>
Result<T> naming_path(Result<T> result, std::string_view path) {
    if (!result) return std::unexpected(error_at_path(result.error(), path));
    return result;
}

}  // namespace kz
