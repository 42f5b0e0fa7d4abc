// Finding and reading manual-items.yaml in the plugins folder, telling a
// missing file (no items) from one that is there but cannot be read (state
// unknown: nothing may be concluded from it).
#pragma once

#include <filesystem>
#include <string>

namespace kz {

struct ManualFileText {
    enum class State { Missing, Unreadable, Read };
    State state = State::Missing;
    std::string text;  // Read: the file's text; Unreadable: the problem, worded for the user
};

// A list typed by hand: even years of items stay far below this.
inline constexpr std::size_t kMaxManualItemsBytes = std::size_t{16} << 20;

std::filesystem::path manual_items_path(const std::filesystem::path& plugins_dir);

// Whether the file system reports anything at the path.
bool manual_items_exist(const std::filesystem::path& file);

// Only a regular file is read (no link followed, a FIFO never waited on) of
// at most kMaxManualItemsBytes; anything else is Unreadable, named.
ManualFileText read_manual_items_text(const std::filesystem::path& file);

}  // namespace kz
