/*
 * Builds errors through one factory per origin and renders them in several forms. The factories
 * store a kind, a message without its prefix and, for Io, a system code. text() adds the prefix
 * when asked, and to_json() wraps that result, while cause() and debug() work from the bare
 * message.
 */
#include "app/error.h"

#include <nlohmann/json.hpp>

namespace kz {
namespace {
// Texts from the system or from files may hold bytes that are not UTF-8; they
// are replaced rather than let the JSON writer throw.
std::string json_string(const std::string& text) {
    // No indentation, and non-ASCII text stays as UTF-8; the result includes its quotes, with
    // inner quotes and line breaks escaped.
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
}  // namespace

AppError AppError::io(std::error_code code) {
    return AppError(ErrorKind::Io, code.message(), code);
}

AppError AppError::io_errno(int error_number) {
    // The generic category's values are errno numbers, so io_code() can be compared with
    // std::errc.
    return io(std::error_code(error_number, std::generic_category()));
}

AppError AppError::io_message(std::string message) {
    return AppError(ErrorKind::Io, std::move(message), std::make_error_code(std::errc::io_error));
}

AppError AppError::io_message(std::string message, std::error_code code) {
    return AppError(ErrorKind::Io, std::move(message), code);
}

AppError AppError::yaml_read(std::string reader_message) {
    return AppError(ErrorKind::YamlRead, std::move(reader_message));
}

AppError AppError::yaml_write(std::string writer_message) {
    return AppError(ErrorKind::YamlWrite, std::move(writer_message));
}

AppError AppError::keyring(std::string store_message) {
    return AppError(ErrorKind::Keyring, std::move(store_message));
}

AppError AppError::mail(std::string text) { return AppError(ErrorKind::Mail, std::move(text)); }

AppError AppError::invalid(std::string text) {
    return AppError(ErrorKind::Invalid, std::move(text));
}

std::string AppError::text() const {
    switch (kind_) {
        case ErrorKind::Io: return "I/O error: " + held_;
        case ErrorKind::YamlRead: return "could not read YAML: " + held_;
        case ErrorKind::YamlWrite: return "could not write YAML: " + held_;
        case ErrorKind::Keyring: return "keyring error: " + held_;
        case ErrorKind::Mail: return "mail error: " + held_;
        // Invalid messages are complete sentences for the user and get no prefix.
        case ErrorKind::Invalid: return held_;
    }
    return held_;
}

std::optional<std::string> AppError::cause() const {
    if (kind_ == ErrorKind::Mail || kind_ == ErrorKind::Invalid) return std::nullopt;
    return held_;
}

std::string AppError::debug() const {
    // Indexed by the enum's value, so the order must follow ErrorKind; a new kind needs its name
    // at the same position.
    static constexpr const char* names[] = {"Io", "YamlRead", "YamlWrite",
                                            "Keyring", "Mail", "Invalid"};
    const std::string quoted = json_string(held_);
    // Only Io shows a code: code 5 gives Io({ code: 5, message: "..." }), while an Invalid holding
    // x gives Invalid("x").
    if (kind_ == ErrorKind::Io) {
        return fmt::format("Io({{ code: {}, message: {} }})", code_.value(), quoted);
    }
    return fmt::format("{}({})", names[static_cast<int>(kind_)], quoted);
}

std::string AppError::to_json() const {
    return json_string(text());
}

}  // namespace kz
