// The back end's one error type, carried in std::expected.
//
// Every failure of the program's own operations is an AppError; what the user
// sees of it is text(), which is also the answer of a failed command. The
// kinds only say where the failure came from.
#pragma once

#include <fmt/format.h>

#include <expected>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

namespace kz {

enum class ErrorKind { Io, YamlRead, YamlWrite, Keyring, Mail, Invalid };

class AppError {
public:
    // Wrapping kinds: hold the underlying error as it came.
    static AppError io(std::error_code code);
    static AppError io_errno(int error_number);
    // A read or write failure described by a library rather than the system
    // (a damaged compressed stream, a checksum mismatch): EIO with that text.
    static AppError io_message(std::string message);
    // A system failure told in other words (the path it happened on put
    // before the reason), keeping the system's code for callers that test it.
    static AppError io_message(std::string message, std::error_code code);
    static AppError yaml_read(std::string reader_message);
    static AppError yaml_write(std::string writer_message);
    static AppError keyring(std::string store_message);

    // The program's own messages.
    static AppError mail(std::string text);
    static AppError invalid(std::string text);

    template <typename... Args>
    static AppError mail(fmt::format_string<Args...> f, Args&&... args) {
        return mail(fmt::format(f, std::forward<Args>(args)...));
    }
    template <typename... Args>
    static AppError invalid(fmt::format_string<Args...> f, Args&&... args) {
        return invalid(fmt::format(f, std::forward<Args>(args)...));
    }

    ErrorKind kind() const { return kind_; }

    // The display form: exactly what a failed command answers.
    std::string text() const;

    // The wrapped error's own message; none for Mail and Invalid.
    std::optional<std::string> cause() const;

    // For diagnostics only: the kind's name and what it holds.
    std::string debug() const;

    // The only JSON form: one JSON string holding text().
    std::string to_json() const;

    // The operating system's code behind an Io error (empty for other kinds).
    std::error_code io_code() const { return code_; }

    bool operator==(const AppError&) const = default;

private:
    AppError(ErrorKind kind, std::string held, std::error_code code = {})
        : kind_(kind), held_(std::move(held)), code_(code) {}

    ErrorKind kind_;
    std::string held_;
    std::error_code code_;
};

template <typename T>
using Result = std::expected<T, AppError>;

namespace detail {
template <typename T, typename E>
T try_take(std::expected<T, E>& result) {
    if constexpr (std::is_void_v<T>) {
        return;
    } else {
        return std::move(*result);
    }
}
}  // namespace detail

}  // namespace kz

// Evaluates a Result, returns its error from the calling function, and
// otherwise yields its value:  auto text = TRY(read_text_file(path));
#define TRY(...)                                                          \
    ({                                                                    \
        auto kz_try_result_ = (__VA_ARGS__);                              \
        if (!kz_try_result_) [[unlikely]]                                 \
            return std::unexpected(std::move(kz_try_result_).error());    \
        ::kz::detail::try_take(kz_try_result_);                           \
    })
