#include "app/large_buffers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace kz {
namespace {

// Sizes on both sides of the point where buffers leave the heap, and ones
// that are no whole number of huge pages: every byte asked for is usable.
TEST(LargeBuffers, EveryByteAskedForIsUsable) {
    constexpr std::size_t mib = 1024 * 1024;
    for (const std::size_t bytes : {std::size_t{0}, std::size_t{1}, 8 * mib - 1, 8 * mib, 8 * mib + 1, 21 * mib + 7}) {
        auto* p = static_cast<unsigned char*>(allocate_large_buffer(bytes));
        ASSERT_NE(p, nullptr) << bytes;
        if (bytes > 0) {
            std::memset(p, 0xab, bytes);
            EXPECT_EQ(p[bytes - 1], 0xab) << bytes;
        }
        release_large_buffer(p, bytes);
    }
}

// A vector growing through the large sizes keeps its elements across every
// reallocation.
TEST(LargeBuffers, VectorKeepsItsElementsWhileGrowing) {
    std::vector<std::uint64_t, LargeBufferAllocator<std::uint64_t>> values;
    for (std::uint64_t i = 0; i < 3'000'000; ++i) values.push_back(i * 7);
    for (std::uint64_t i = 0; i < values.size(); i += 99'991) ASSERT_EQ(values[i], i * 7);
    EXPECT_EQ(values.back(), 2'999'999u * 7);
}

}  // namespace
}  // namespace kz
