// Bytes that end where readable memory ends: they are copied to the end of
// a mapping whose next page may not be read, so that a reader that goes one
// byte past a file's end faults there instead of finding whatever the heap
// holds after a buffer. Read them in a child (answer_of_child) to tell the
// fault as a failure.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string_view>

namespace kz::testing {

class GuardedBytes {
public:
    explicit GuardedBytes(std::string_view bytes) : size_(bytes.size()) {
        const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        const std::size_t readable = (bytes.size() + page - 1) / page * page;
        mapped_ = readable + page;
        void* base = ::mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) return;
        base_ = static_cast<char*>(base);
        if (::mprotect(base_ + readable, page, PROT_NONE) != 0) return;
        start_ = base_ + readable - bytes.size();
        std::memcpy(start_, bytes.data(), bytes.size());
    }
    ~GuardedBytes() {
        if (base_) ::munmap(base_, mapped_);
    }
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;

    bool ok() const { return start_ != nullptr; }
    std::string_view view() const { return {start_, size_}; }

private:
    std::size_t size_;
    std::size_t mapped_ = 0;
    char* base_ = nullptr;
    char* start_ = nullptr;
};

}  // namespace kz::testing
