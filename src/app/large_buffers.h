// Memory for the few large buffers that a whole store's rows or a big table
// fill at once. Each 4 KiB page of fresh memory costs a fault when first
// written, which on a virtual machine is most of the time of reading 100,000
// rows; buffers of several megabytes are therefore asked for in huge pages
// where the kernel allows it (transparent huge pages on request), and fall
// back to ordinary pages where it does not.
#pragma once

#include <cstddef>
#include <new>

namespace kz {

// At least `bytes` of memory aligned for any type; release with
// release_large_buffer and the same size.
void* allocate_large_buffer(std::size_t bytes);
void release_large_buffer(void* buffer, std::size_t bytes) noexcept;

// Asks for huge pages under the whole pages of a large buffer another
// allocator made (the reserved room of a string of many megabytes); advice
// only, ignored where the kernel does not take it or the buffer is small.
void advise_huge_pages(void* buffer, std::size_t bytes) noexcept;

// A std::allocator that takes large blocks through the functions above and
// small ones from the heap.
template <typename T>
struct LargeBufferAllocator {
    using value_type = T;

    LargeBufferAllocator() = default;
    template <typename U>
    LargeBufferAllocator(const LargeBufferAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(allocate_large_buffer(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { release_large_buffer(p, n * sizeof(T)); }

    template <typename U>
    bool operator==(const LargeBufferAllocator<U>&) const noexcept {
        return true;
    }
};

}  // namespace kz
