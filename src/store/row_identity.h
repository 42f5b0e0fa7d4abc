// The two identities the store builds on: a statement is its file's SHA-256,
// a row is a name-based UUID of its statement and sequence number, so reading
// the same file again gives every row the identity it had before.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kz {

// Two lower-case hexadecimal digits per byte, in byte order.
std::string hex_lower(std::string_view bytes);

// The version-5 UUID of "tx:{statement}:{seq}" under the store's fixed
// namespace, in the hyphenated lower-case form.
std::string transaction_uuid(std::string_view statement_identity, std::uint64_t seq);

}  // namespace kz
