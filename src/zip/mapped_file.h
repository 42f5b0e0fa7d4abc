// A file mapped read-only into memory, for reading archives that may be far
// larger than what should be copied into the heap.
#pragma once

#include <filesystem>
#include <string_view>

#include "app/error.h"

namespace kz {

class MappedFile {
public:
    static Result<MappedFile> open(const std::filesystem::path& path);

    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&&) = delete;
    MappedFile(const MappedFile&) = delete;
    ~MappedFile();

    // Valid while this object lives; empty for an empty file.
    std::string_view bytes() const { return {static_cast<const char*>(data_), size_}; }

private:
    MappedFile(void* data, std::size_t size) : data_(data), size_(size) {}

    void* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace kz
