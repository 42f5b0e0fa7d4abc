// Many short texts owned together: each is copied into one of a few large
// blocks, so a table of a million cells or the columns of a whole store cost
// an allocation per block rather than one per text. Views handed out stay
// valid while the arena lives, also when it grows or is moved.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kz {

class TextArena {
public:
    TextArena() = default;
    TextArena(TextArena&&) noexcept = default;
    TextArena& operator=(TextArena&&) noexcept = default;
    TextArena(const TextArena&) = delete;
    TextArena& operator=(const TextArena&) = delete;

    // A copy of `text` that lives as long as the arena.
    std::string_view keep(std::string_view text);

    // The same, but one copy per distinct text: for columns that repeat a
    // few values (file names, categories, rule labels).
    std::string_view keep_shared(std::string_view text);

    // Takes over every text of `other`; the views `other` handed out stay
    // valid, now as texts of this arena.
    void absorb(TextArena&& other);

    // Bytes held in blocks, used or not.
    std::size_t capacity() const { return capacity_; }

private:
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* next_ = nullptr;
    std::size_t left_ = 0;
    std::size_t capacity_ = 0;
    std::unordered_set<std::string_view> shared_;
};

}  // namespace kz
