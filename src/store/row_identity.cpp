#include "store/row_identity.h"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <array>
#include <iterator>

namespace kz {

namespace {

// Every stored row id, staged row id and row id exported to the ledger
// derives from this namespace; changing it would orphan them all.
constexpr std::array<unsigned char, 16> kRowNamespace{0x6f, 0x2c, 0x1d, 0x8e, 0x3b, 0x5a,
                                                      0x4c, 0x7e, 0x9a, 0x41, 0x2d, 0x9b,
                                                      0x8e, 0x7f, 0x0c, 0x13};

std::array<unsigned char, EVP_MAX_MD_SIZE> sha1_of(std::string_view name) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    // Fetched once: looking the digest up again for every row costs more
    // than hashing the row's short name.
    static EVP_MD* const sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, sha1, nullptr);
    EVP_DigestUpdate(context, kRowNamespace.data(), kRowNamespace.size());
    EVP_DigestUpdate(context, name.data(), name.size());
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, digest.data(), &length);
    EVP_MD_CTX_free(context);
    return digest;
}

}  // namespace

std::string hex_lower(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0f]);
    }
    return text;
}

std::string transaction_uuid(std::string_view statement_identity, std::uint64_t seq) {
    // Called for every row stored: the name is built on the stack and the
    // text written in place, one allocation per identity.
    fmt::memory_buffer name;
    fmt::format_to(std::back_inserter(name), "tx:{}:{}", statement_identity, seq);
    auto digest = sha1_of(std::string_view(name.data(), name.size()));
    digest[6] = static_cast<unsigned char>((digest[6] & 0x0f) | 0x50);
    digest[8] = static_cast<unsigned char>((digest[8] & 0x3f) | 0x80);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string uuid(36, '-');
    std::size_t at = 0;
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) ++at;  // the dashes between the groups
        uuid[at++] = kDigits[digest[i] >> 4];
        uuid[at++] = kDigits[digest[i] & 0x0f];
    }
    return uuid;
}

}  // namespace kz
