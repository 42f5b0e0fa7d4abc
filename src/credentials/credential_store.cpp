/*
 * Names, checks and routes secrets between the accounts and a SecretBackend. Reads, writes and
 * deletions pass check_entry_limits before the backend is called, so an oversized entry fails
 * without touching it. The account and statement methods only build a user name and delegate to
 * get_secret, set_secret or delete_secret. Reading can also write: a secret found only under the
 * older service is copied to the current one.
 */
#include "credentials/credential_store.h"

#include <fmt/format.h>

namespace kz {
namespace {

constexpr std::size_t kMaxUserBytes = 513;
constexpr std::size_t kMaxTargetBytes = 32'767;
constexpr std::size_t kMaxSecretUtf16Bytes = 2'560;

// Counts the UTF-16 units of UTF-8 text without converting it. Code points of one to three bytes
// count one and those of four bytes count two, so "a€😀" gives 1 + 1 + 2 = 4 units, or 8 bytes. The
// input is taken to be valid UTF-8.
std::size_t utf16_units(std::string_view text) {
    std::size_t units = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) != 0x80) ++units;  // a lead byte starts a code point
        if ((c & 0xF8) == 0xF0) ++units;  // four-byte sequences need a surrogate pair
    }
    return units;
}

AppError too_long(std::string_view attribute, std::size_t limit) {
    return AppError::keyring(fmt::format("Attribute '{}' is longer than platform limit of {} chars", attribute, limit));
}

}  // namespace

std::string imap_secret_name(std::string_view account_id) { return fmt::format("imap:{}", account_id); }

std::string statement_secret_name(std::string_view account_id, std::string_view sender_id) {
    return fmt::format("statement:{}:{}", account_id, sender_id);
}

Result<void> check_entry_limits(std::string_view service, std::string_view user, std::optional<std::string_view> secret) {
    if (user.size() > kMaxUserBytes) return std::unexpected(too_long("username", kMaxUserBytes));
    // The 1 leaves room for a separator between user and service: a user of 513 bytes with the
    // 17-byte current service needs 531.
    if (user.size() + 1 + service.size() > kMaxTargetBytes) return std::unexpected(too_long("target", kMaxTargetBytes));
    // Two bytes per unit: 1,280 ASCII characters make exactly 2,560 and pass, while 1,281 make
    // 2,562 and are refused.
    if (secret && utf16_units(*secret) * 2 > kMaxSecretUtf16Bytes) {
        return std::unexpected(too_long("password encoded as UTF-16", kMaxSecretUtf16Bytes));
    }
    return {};
}

Result<std::optional<std::string>> Credentials::read_secret_entry(std::string_view service, std::string_view user) {
    TRY(check_entry_limits(service, user));
    return backend_.read(service, user);
}

Result<std::optional<std::string>> Credentials::get_secret(std::string_view user) {
    auto current = TRY(read_secret_entry(kSecretService, user));
    // An entry holding an empty string still counts as found; only a missing one leads to the
    // older service.
    if (current) return current;
    auto legacy = TRY(read_secret_entry(kLegacySecretService, user));
    if (!legacy) return std::optional<std::string>{};
    // Carried over to the current service; the older entry stays until deleted.
    TRY(set_secret(user, *legacy));
    return legacy;
}

Result<void> Credentials::set_secret(std::string_view user, std::string_view secret) {
    TRY(check_entry_limits(kSecretService, user, secret));
    return backend_.write(kSecretService, user, secret);
}

Result<void> Credentials::delete_secret(std::string_view user) {
    // One check covers both removals, since the older service name is shorter than the current
    // one.
    TRY(check_entry_limits(kSecretService, user));
    TRY(backend_.remove(kSecretService, user));
    // Without this removal the next get_secret would find the older entry and write the deleted
    // secret back.
    return backend_.remove(kLegacySecretService, user);
}

Result<std::optional<std::string>> Credentials::get_statement_password(std::string_view account_id,
                                                                       std::string_view sender_id) {
    return get_secret(statement_secret_name(account_id, sender_id));
}

Result<void> Credentials::delete_statement_password(std::string_view account_id, std::string_view sender_id) {
    return delete_secret(statement_secret_name(account_id, sender_id));
}

Result<void> Credentials::set_account_password(std::string_view account_id, std::string_view secret) {
    return set_secret(imap_secret_name(account_id), secret);
}

Result<std::vector<std::pair<std::string, std::string>>> Credentials::collect_stored_passwords(
    const std::vector<EmailAccount>& accounts) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& account : accounts) {
        const std::string login = imap_secret_name(account.id);
        // A missing secret is skipped, but a failed read ends the collection and drops the pairs
        // gathered so far.
        if (auto secret = TRY(get_secret(login))) pairs.emplace_back(login, std::move(*secret));
        for (const auto& sender : account.senders) {
            if (!sender.has_file_password) continue;
            const std::string name = statement_secret_name(account.id, sender.id);
            if (auto secret = TRY(get_secret(name))) pairs.emplace_back(name, std::move(*secret));
        }
    }
    return pairs;
}

}  // namespace kz
