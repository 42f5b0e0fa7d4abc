// Builds small ZIP archives in memory so the reader's tests can show each
// method and each kind of damage without binary fixtures.
#pragma once

#include <zlib.h>
#include <zstd.h>

#include <cstdint>
#include <initializer_list>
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
    std::uint16_t flags = 0;  // bit 11: the name is UTF-8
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

inline void put64(std::string& out, std::uint64_t v) {
    put32(out, static_cast<std::uint32_t>(v));
    put32(out, static_cast<std::uint32_t>(v >> 32));
}

// The archive's form. With `zip64` every size and offset stands in the
// ZIP64 fields (0xFFFFFFFF in the classic ones), as tools write past 4 GiB,
// and the ZIP64 end record and its locator precede the end record. With
// `descriptors` the sizes and checksum follow each entry's data in a data
// descriptor (with 8-byte sizes in the ZIP64 form), the local header's all
// zero, as a writer that streams (Java's ZipOutputStream) leaves them.
struct ZipForm {
    bool zip64 = false;
    bool descriptors = false;
};

// The local header's and the central record's fields that both carry.
inline void put_shared(std::string& out, std::uint16_t flags, std::uint16_t method, std::uint32_t crc,
                       std::uint32_t compressed, std::uint32_t size, std::size_t name_size, std::size_t extra_size) {
    put16(out, 45); put16(out, flags); put16(out, method); put16(out, 0); put16(out, 0x21);
    put32(out, crc); put32(out, compressed); put32(out, size);
    put16(out, static_cast<std::uint32_t>(name_size)); put16(out, static_cast<std::uint32_t>(extra_size));
}

inline std::string zip64_extra(std::initializer_list<std::uint64_t> values) {
    std::string out;
    put16(out, 1);
    put16(out, static_cast<std::uint32_t>(8 * values.size()));
    for (const std::uint64_t v : values) put64(out, v);
    return out;
}

inline std::string build_zip(const std::vector<BuiltEntry>& entries, ZipForm form = {}) {
    std::string out, directory;
    for (const BuiltEntry& entry : entries) {
        const std::string packed = compress(entry);
        std::uint32_t crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(entry.data.data()), static_cast<uInt>(entry.data.size())));
        if (entry.wrong_crc) crc ^= 1;
        // Modular, so a ZIP64 entry can claim up to 2^64 - 1 bytes.
        const std::uint64_t size = entry.data.size() + static_cast<std::uint64_t>(entry.size_delta);
        const std::uint64_t offset = out.size();
        if (!form.zip64) {
            const std::uint16_t flags = entry.flags | (form.descriptors ? 0x8 : 0);
            const auto local = [&](std::uint32_t value) { return form.descriptors ? 0 : value; };
            put32(out, 0x04034b50); put16(out, 20); put16(out, flags); put16(out, entry.method);
            put16(out, 0); put16(out, 0x21); put32(out, local(crc));
            put32(out, local(static_cast<std::uint32_t>(packed.size())));
            put32(out, local(static_cast<std::uint32_t>(size))); put16(out, static_cast<std::uint32_t>(entry.name.size()));
            put16(out, 0);
            out += entry.name;
            out += packed;
            if (form.descriptors) {
                put32(out, 0x08074b50); put32(out, crc); put32(out, static_cast<std::uint32_t>(packed.size()));
                put32(out, static_cast<std::uint32_t>(size));
            }
            put32(directory, 0x02014b50); put16(directory, 20); put16(directory, 20); put16(directory, flags);
            put16(directory, entry.method); put16(directory, 0); put16(directory, 0x21); put32(directory, crc);
            put32(directory, static_cast<std::uint32_t>(packed.size())); put32(directory, static_cast<std::uint32_t>(size));
            put16(directory, static_cast<std::uint32_t>(entry.name.size())); put16(directory, 0); put16(directory, 0);
            put16(directory, 0); put16(directory, 0); put32(directory, 0); put32(directory, static_cast<std::uint32_t>(offset));
            directory += entry.name;
            continue;
        }
        // The local header tells the true sizes; a lie stands in the directory.
        const std::uint16_t flags = form.descriptors ? 0x8 : 0;
        const std::string local_extra = form.descriptors ? zip64_extra({0, 0})
                                                         : zip64_extra({entry.data.size(), packed.size()});
        put32(out, 0x04034b50);
        put_shared(out, flags, entry.method, form.descriptors ? 0 : crc, 0xFFFFFFFF, 0xFFFFFFFF, entry.name.size(),
                   local_extra.size());
        out += entry.name + local_extra + packed;
        if (form.descriptors) {
            put32(out, 0x08074b50); put32(out, crc); put64(out, packed.size()); put64(out, size);
        }
        const std::string central_extra = zip64_extra({size, packed.size(), offset});
        put32(directory, 0x02014b50); put16(directory, 0x031e);
        put_shared(directory, flags, entry.method, crc, 0xFFFFFFFF, 0xFFFFFFFF, entry.name.size(), central_extra.size());
        put16(directory, 0); put16(directory, 0); put16(directory, 0); put32(directory, 0100644u << 16);
        put32(directory, 0xFFFFFFFF);
        directory += entry.name + central_extra;
    }
    const std::uint64_t directory_offset = out.size();
    out += directory;
    if (form.zip64) {
        const std::uint64_t record = out.size();
        put32(out, 0x06064b50); put64(out, 44); put16(out, 0x031e); put16(out, 45); put32(out, 0); put32(out, 0);
        put64(out, entries.size()); put64(out, entries.size()); put64(out, directory.size());
        put64(out, directory_offset);
        put32(out, 0x07064b50); put32(out, 0); put64(out, record); put32(out, 1);
    }
    const auto classic = [&](std::uint64_t v, std::uint64_t most) { return form.zip64 ? most : v; };
    put32(out, 0x06054b50); put16(out, 0); put16(out, 0);
    put16(out, static_cast<std::uint32_t>(classic(entries.size(), 0xFFFF)));
    put16(out, static_cast<std::uint32_t>(classic(entries.size(), 0xFFFF)));
    put32(out, static_cast<std::uint32_t>(classic(directory.size(), 0xFFFFFFFF)));
    put32(out, static_cast<std::uint32_t>(classic(directory_offset, 0xFFFFFFFF))); put16(out, 0);
    return out;
}

}  // namespace kz::testing
