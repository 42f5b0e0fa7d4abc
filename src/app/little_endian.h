// Little-endian integers read from byte buffers of binary file formats. The
// caller has checked that the bytes are there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kz {

inline std::uint16_t read_u16le(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      static_cast<unsigned char>(bytes[at + 1]) << 8);
}

inline std::uint32_t read_u32le(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint32_t>(read_u16le(bytes, at)) |
           static_cast<std::uint32_t>(read_u16le(bytes, at + 2)) << 16;
}

inline std::uint64_t read_u64le(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint64_t>(read_u32le(bytes, at)) | static_cast<std::uint64_t>(read_u32le(bytes, at + 4))
                                                                   << 32;
}

}  // namespace kz
