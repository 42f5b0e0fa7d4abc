/*
 * Locates the manual items file and loads its text, sorting the outcome into missing, unreadable
 * or read so that callers can treat an absent file differently from a broken one.
 */
#include "manual/manual_file.h"

#include <fmt/format.h>

#include "app/regular_file.h"
#include "manual/manual_items.h"
#include "reading/utf8.h"

namespace kz {

namespace fs = std::filesystem;

fs::path manual_items_path(const fs::path& plugins_dir) { return plugins_dir / kManualItemsFile; }

// Links are followed here, so one whose target is gone counts as absent. A path that cannot be
// examined does too, since the error code form reports instead of throwing.
bool manual_items_exist(const fs::path& file) {
    std::error_code ec;
    const auto status = fs::status(file, ec);
    return !ec && fs::exists(status);
}

ManualFileText read_manual_items_text(const fs::path& file) {
    using State = ManualFileText::State;
    auto text = read_own_file(file, kMaxManualItemsBytes);
    if (!text) {
        const std::error_code code = text.error().io_code();
        // If a parent in the path is not a folder, no file can be there either, so both codes mean
        // missing.
        if (code == std::errc::no_such_file_or_directory || code == std::errc::not_a_directory) {
            return {State::Missing, {}};
        }
        return {State::Unreadable, fmt::format("the file could not be read: {}", text.error().text())};
    }
    if (first_invalid_utf8(*text)) return {State::Unreadable, "the file is not valid UTF-8 text"};
    return {State::Read, std::move(*text)};
}

}  // namespace kz
