// The saved passwords in a backup: a list of (user name, secret) pairs,
// carried only encrypted under the user's passphrase with Argon2id and
// AES-256-GCM. Keys and plaintexts are wiped from memory once used.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/error.h"
#include "records/record.h"

namespace kz {

// Overwrites the bytes in place; the compiler may not drop it.
void wipe(std::string& secret);

struct SecretPair {
    std::string user;
    std::string secret;
};

struct PasswordList {
    std::vector<SecretPair> entries;

    PasswordList() = default;
    PasswordList(const PasswordList&) = default;
    PasswordList(PasswordList&&) = default;
    PasswordList& operator=(const PasswordList&) = default;
    PasswordList& operator=(PasswordList&&) = default;
    ~PasswordList();
};

template <>
struct RecordTraits<PasswordList> {
    static constexpr std::string_view name = "PasswordList";
    static constexpr auto fields = std::make_tuple(field("entries", &PasswordList::entries, kRequired));
};

struct EncryptedPasswords {
    std::string kdf;
    std::uint32_t m_cost = 0;
    std::uint32_t t_cost = 0;
    std::uint32_t p_cost = 0;
    std::string salt;
    std::string nonce;
    std::string ciphertext;
};

template <>
struct RecordTraits<EncryptedPasswords> {
    static constexpr std::string_view name = "EncryptedPasswords";
    static constexpr auto fields = std::make_tuple(
        field("kdf", &EncryptedPasswords::kdf, kRequired), field("mCost", &EncryptedPasswords::m_cost, kRequired),
        field("tCost", &EncryptedPasswords::t_cost, kRequired), field("pCost", &EncryptedPasswords::p_cost, kRequired),
        field("salt", &EncryptedPasswords::salt, kRequired), field("nonce", &EncryptedPasswords::nonce, kRequired),
        field("ciphertext", &EncryptedPasswords::ciphertext, kRequired));
};

// The costs every export writes: 19 MiB, 2 passes, 1 lane.
inline constexpr std::uint32_t kBackupMemoryCost = 19456;
inline constexpr std::uint32_t kBackupTimeCost = 2;
inline constexpr std::uint32_t kBackupLanes = 1;

// What a backup file may ask of the key derivation: a crafted file could
// otherwise demand terabytes of memory or hours of work.
inline constexpr std::uint32_t kMaxMemoryCost = 1u << 20;  // KiB: 1 GiB
inline constexpr std::uint32_t kMaxTimeCost = 16;
inline constexpr std::uint32_t kMaxLanes = 16;

// A 32-byte key that wipes itself.
struct BackupKey {
    std::array<unsigned char, 32> bytes{};
    BackupKey() = default;
    BackupKey(const BackupKey&) = delete;
    BackupKey& operator=(const BackupKey&) = delete;
    ~BackupKey();
};

Result<void> derive_backup_key(std::string_view passphrase, std::string_view salt, std::uint32_t m_cost,
                               std::uint32_t t_cost, std::uint32_t p_cost, BackupKey& key);

Result<EncryptedPasswords> encrypt_passwords(const std::vector<std::pair<std::string, std::string>>& entries,
                                             std::string_view passphrase);
Result<PasswordList> decrypt_passwords(const EncryptedPasswords& encrypted, std::string_view passphrase);

std::string write_encrypted_passwords_yaml(const EncryptedPasswords& encrypted);
Result<EncryptedPasswords> read_encrypted_passwords_yaml_root(std::string_view text);
std::string password_list_to_yaml(const PasswordList& list);
Result<PasswordList> read_password_list_yaml_root(std::string_view text);

}  // namespace kz
