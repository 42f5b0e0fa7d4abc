/*
 * Serves buffers from two sources chosen by size alone: malloc below 8 MiB, an anonymous private
 * mapping from there up. No record is kept of which one was used, so release repeats the size
 * test.
 */
#include "app/large_buffers.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace kz {
namespace {

constexpr std::size_t kHugePage = 2 * 1024 * 1024;

// Below a few huge pages the heap serves as well.
constexpr std::size_t kLargeBytes = 4 * kHugePage;

// Rounds up to whole 2 MiB pages: 9,000,000 bytes become 5 pages, 10,485,760 bytes.
std::size_t rounded_to_huge_pages(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

}  // namespace

void* allocate_large_buffer(std::size_t bytes) {
    if (bytes < kLargeBytes) {
        // malloc(0) may return null, which would look like failure here, so an empty request takes
        // one byte.
        if (void* p = std::malloc(bytes == 0 ? 1 : bytes)) return p;
        throw std::bad_alloc();
    }
    const std::size_t size = rounded_to_huge_pages(bytes);
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    // Advice only: without transparent huge pages the mapping keeps working
    // in ordinary pages.
    (void)::madvise(p, size, MADV_HUGEPAGE);
    return p;
}

void advise_huge_pages(void* buffer, std::size_t bytes) noexcept {
    if (!buffer || bytes < kLargeBytes) return;
    constexpr std::uintptr_t kPage = 4096;
    // madvise needs a page-aligned start. Rounding the start up and the end down keeps the advice
    // off edge pages shared with neighbouring memory.
    const auto start = (reinterpret_cast<std::uintptr_t>(buffer) + kPage - 1) / kPage * kPage;
    const auto end = (reinterpret_cast<std::uintptr_t>(buffer) + bytes) / kPage * kPage;
    if (end > start) (void)::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

void release_large_buffer(void* buffer, std::size_t bytes) noexcept {
    if (!buffer) return;
    if (bytes < kLargeBytes) {
        std::free(buffer);
        return;
    }
    ::munmap(buffer, rounded_to_huge_pages(bytes));
}

}  // namespace kz
