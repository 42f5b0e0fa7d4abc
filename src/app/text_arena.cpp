#include "app/text_arena.h"

#include <algorithm>
#include <cstring>

namespace kz {
namespace {

// Large enough that blocks are few, small enough that a handful of texts
// does not cost much more than the texts.
constexpr std::size_t kBlockBytes = 64 * 1024;

}  // namespace

std::string_view TextArena::keep(std::string_view text) {
    if (text.empty()) return std::string_view("", 0);
    if (text.size() > left_) {
        // A text longer than a block gets a block of its own; the rest of the
        // current block is then kept for the texts that follow.
        const std::size_t size = std::max(text.size(), kBlockBytes);
        auto block = std::make_unique_for_overwrite<char[]>(size);
        capacity_ += size;
        if (text.size() >= kBlockBytes && left_ > 0) {
            char* own = block.get();
            blocks_.push_back(std::move(block));
            std::memcpy(own, text.data(), text.size());
            return {own, text.size()};
        }
        next_ = block.get();
        left_ = size;
        blocks_.push_back(std::move(block));
    }
    char* at = next_;
    std::memcpy(at, text.data(), text.size());
    next_ += text.size();
    left_ -= text.size();
    return {at, text.size()};
}

std::string_view TextArena::keep_shared(std::string_view text) {
    if (const auto found = shared_.find(text); found != shared_.end()) return *found;
    const std::string_view kept = keep(text);
    shared_.insert(kept);
    return kept;
}

void TextArena::absorb(TextArena&& other) {
    // Blocks are never moved or freed while their arena lives, so handing
    // them over keeps every view valid. This arena goes on filling its own
    // current block.
    blocks_.reserve(blocks_.size() + other.blocks_.size());
    for (auto& block : other.blocks_) blocks_.push_back(std::move(block));
    capacity_ += other.capacity_;
    shared_.insert(other.shared_.begin(), other.shared_.end());
    other = TextArena();
}

}  // namespace kz
