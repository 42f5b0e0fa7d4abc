/*
 * Checks, reads and stores the window's background colour. Reading and storing share one
 * validator, so a damaged file falls back to the default and an invalid colour never reaches the
 * disk.
 */
#include "shell/window_look.h"

#include <cctype>

#include "app/atomic_file.h"
#include "app/private_folders.h"
#include "app/regular_file.h"
#include "app/unicode_text.h"

namespace kz {

std::optional<std::string> background_colour(std::string_view text) {
    // The exact length also refuses a trailing line break: "#F6F7F9" passes, the same text with a
    // newline has 8 characters and does not.
    if (text.size() != 7 || text[0] != '#') return std::nullopt;
    std::string colour(text);
    for (std::size_t i = 1; i < colour.size(); ++i) {
        // isxdigit is undefined for negative values, which a plain char may hold for non-ASCII
        // bytes.
        const auto c = static_cast<unsigned char>(colour[i]);
        if (!std::isxdigit(c)) return std::nullopt;
        colour[i] = ascii_lower(static_cast<char>(c));
    }
    return colour;
}

namespace {

// The file holds one colour: "#rrggbb".
constexpr std::size_t kMaxLookBytes = std::size_t{1} << 20;

}  // namespace

std::string stored_background(const std::filesystem::path& file) {
    auto text = read_own_file(file, kMaxLookBytes);
    if (!text) return std::string(kDefaultBackground);
    return background_colour(*text).value_or(std::string(kDefaultBackground));
}

Result<void> store_background(const std::filesystem::path& file, std::string_view colour) {
    auto valid = background_colour(colour);
    if (!valid) return std::unexpected(AppError::invalid("not a colour: {}", colour));
    auto current = read_own_file(file, kMaxLookBytes);
    // Compares with the lower-case form, so storing "#FFFFFF" over "#ffffff" writes nothing.
    if (current && *current == *valid) return {};
    std::error_code ec;
    create_private_directories(file.parent_path(), ec);
    return write_file_atomically(file, *valid);
}

}  // namespace kz
