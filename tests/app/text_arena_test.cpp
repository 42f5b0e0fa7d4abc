#include "app/text_arena.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kz {
namespace {

// Views handed out earlier stay valid and unchanged while later texts fill
// blocks, take blocks of their own, and after the arena is moved.
TEST(TextArena, ViewsOutliveGrowthAndMoves) {
    TextArena arena;
    std::vector<std::pair<std::string_view, std::string>> kept;
    const std::string large(200 * 1024, 'x');
    for (int i = 0; i < 5000; ++i) {
        std::string text = "text " + std::to_string(i);
        if (i % 1000 == 500) text = large + std::to_string(i);  // longer than a block
        kept.emplace_back(arena.keep(text), text);
    }
    TextArena moved = std::move(arena);
    for (const auto& [view, text] : kept) ASSERT_EQ(view, text);
    EXPECT_EQ(moved.keep(""), "");
}

TEST(TextArena, SharedTextsAreKeptOnce) {
    TextArena arena;
    const std::string_view first = arena.keep_shared("Groceries");
    const std::string_view again = arena.keep_shared(std::string("Groceries"));
    EXPECT_EQ(first.data(), again.data());
    EXPECT_NE(arena.keep_shared("Rent").data(), first.data());
    EXPECT_NE(arena.keep("Groceries").data(), first.data()) << "keep always copies";
}

// Texts of arenas filled side by side end up in one: every view stays valid
// once its arena is gone, and a shared text is found again.
TEST(TextArena, AbsorbedTextsStayValid) {
    TextArena whole;
    const std::string_view own = whole.keep("own text");
    std::vector<std::pair<std::string_view, std::string>> kept;
    std::string_view shared;
    {
        TextArena part;
        for (int i = 0; i < 20000; ++i) {
            std::string text = "part text " + std::to_string(i);
            kept.emplace_back(part.keep(text), text);
        }
        shared = part.keep_shared("Groceries");
        const std::size_t capacity = whole.capacity() + part.capacity();
        whole.absorb(std::move(part));
        EXPECT_EQ(whole.capacity(), capacity);
    }
    for (const auto& [view, text] : kept) ASSERT_EQ(view, text);
    EXPECT_EQ(own, "own text");
    EXPECT_EQ(whole.keep_shared("Groceries").data(), shared.data());
    EXPECT_EQ(whole.keep("after"), "after");
}

}  // namespace
}  // namespace kz
