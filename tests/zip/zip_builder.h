// Builds small ZIP archives in memory so the reader's tests can show each
// method and each kind of damage without binary fixtures.
#pragma once

#include <zlib.h>
#include <zstd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kz::testing {

struct BuiltEntry {
    std::string name;
    std::string data;
    std::uint16_t method = 8;  // 0 stored, 8 deflate, 93 zstd
    // Damage for the tests: a wrong checksum, or a header size that lies.
    bool wrong_crc = false;
    std::int64_t size_delta = 0;
};

inline void put16(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
inline void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// Bytes that deflate cannot shrink, the same for the same seed.
inline std::string incompressible(std::size_t size, std::uint32_t seed = 1) {
    std::string out(size, '\0');
    for (char& c : out) c = static_cast<char>((seed = seed * 1664525u + 1013904223u) >> 24);
    return out;
}

inline std::string compress(const BuiltEntry& entry) {
    if (entry.method == 0) return entry.data;
    if (entry.method == 93) {
        std::string out(ZSTD_compressBound(entry.data.size()), '\0');
        out.resize(ZSTD_compress(out.data(), out.size(), entry.data.data(), entry.data.size(), 3));
        return out;
    }
    z_stream s{};
    deflateInit2(&s, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&s, entry.data.size()), '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(entry.data.data()));
    s.avail_in = static_cast<uInt>(entry.data.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

inline std::string build_zip(const std::vector<BuiltEntry>& entries) {
    std::string out, directory;
    for (const BuiltEntry& entry : entries) {
        const std::string packed = compress(entry);
        std::uint32_t crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(entry.data.data()), static_cast<uInt>(entry.data.size())));
        if (entry.wrong_crc) crc ^= 1;
        const auto size = static_cast<std::uint32_t>(static_cast<std::int64_t>(entry.data.size()) + entry.size_delta);
        const auto offset = static_cast<std::uint32_t>(out.size());
        put32(out, 0x04034b50); put16(out, 20); put16(out, 0); put16(out, entry.method);
        put16(out, 0); put16(out, 0x21); put32(out, crc); put32(out, static_cast<std::uint32_t>(packed.size()));
        put32(out, size); put16(out, static_cast<std::uint32_t>(entry.name.size())); put16(out, 0);
        out += entry.name;
        out += packed;
        put32(directory, 0x02014b50); put16(directory, 20); put16(directory, 20); put16(directory, 0);
        put16(directory, entry.method); put16(directory, 0); put16(directory, 0x21); put32(directory, crc);
        put32(directory, static_cast<std::uint32_t>(packed.size())); put32(directory, size);
        put16(directory, static_cast<std::uint32_t>(entry.name.size())); put16(directory, 0); put16(directory, 0);
        put16(directory, 0); put16(directory, 0); put32(directory, 0); put32(directory, offset);
        directory += entry.name;
    }
    const auto directory_offset = static_cast<std::uint32_t>(out.size());
    out += directory;
    put32(out, 0x06054b50); put16(out, 0); put16(out, 0);
    put16(out, static_cast<std::uint32_t>(entries.size())); put16(out, static_cast<std::uint32_t>(entries.size()));
    put32(out, static_cast<std::uint32_t>(directory.size())); put32(out, directory_offset); put16(out, 0);
    return out;
}

}  // namespace kz::testing
