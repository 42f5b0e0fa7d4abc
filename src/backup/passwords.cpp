/*
 * Turns the saved passwords into an encrypted record and back. Encrypting draws a fresh salt and
 * nonce, derives a key from the passphrase, writes the list as YAML, seals it and stores the
 * binary parts in base64. Decrypting takes the salt and costs from the record, checks them before
 * deriving the key, and parses the YAML only after the tag has matched. The key, the plaintext and
 * the list sit in objects whose destructors wipe them, so early returns through TRY clear them as
 * well.
 */
#include "backup/passwords.h"

#include <argon2.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

#include "app/base64.h"
#include "backup/utf8_text.h"
#include "records/yaml_read.h"
#include "records/yaml_write.h"

namespace kz {

namespace yaml {

// A pair is written and read as a sequence of two texts: user name, secret.
template <>
struct Writer<SecretPair> {
    // The order is part of the file format: the reader tells user name from secret by position
    // alone.
    static Value write(const SecretPair& pair) {
        Value out = Value::sequence();
        out.items.push_back(Value::of_text(pair.user));
        out.items.push_back(Value::of_text(pair.secret));
        return out;
    }
};

template <>
struct Reader<SecretPair> {
    static Expected<SecretPair> read(const Node& node, ReadContext& ctx) {
        auto texts = TRY(Reader<std::vector<std::string>>::read(node, ctx));
        // Checked before the indexing below; a sequence of three texts fails with "invalid length
        // 3".
        if (texts.size() != 2) {
            return fail(fmt::format("invalid length {}, expected a user name and a secret", texts.size()),
                        resolved(&node)->mark);
        }
        return SecretPair{std::move(texts[0]), std::move(texts[1])};
    }
};

}  // namespace yaml

namespace {

using Cipher = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

constexpr std::size_t kSaltSize = 16;
// The nonce length encrypt_passwords writes and the only one decrypt_passwords accepts.
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;

// Shared by failures that GCM cannot tell apart: a wrong key and altered data both show up as a
// tag that doesn't match.
AppError wrong_passphrase() { return AppError::invalid("Wrong passphrase: the passwords couldn't be unlocked."); }

// A plaintext that wipes itself.
struct WipedText {
    std::string bytes;
    ~WipedText() { wipe(bytes); }
};

Result<std::string> random_bytes(std::size_t count) {
    std::string out(count, '\0');
    // RAND_bytes gives 1 only on success; without this check a failure could pass on the
    // zero-filled string as a salt or nonce.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1) {
        return std::unexpected(AppError::invalid("the system's random source failed"));
    }
    return out;
}

// Tests Argon2's own lower and upper bounds first, then this program's tighter ceilings, so the
// message depends on the order: 20 lanes with 200 KiB pass the early tests and are refused only by
// the last one.
Result<void> check_costs(std::string_view salt, std::uint32_t m_cost, std::uint32_t t_cost, std::uint32_t p_cost) {
    // Argon2 needs 8 KiB per lane, so 4 lanes need at least 32. The product is taken in 64 bits
    // because 536870912 lanes times 8 would wrap to 0 in 32 bits and pass.
    if (m_cost < 8 || std::uint64_t(m_cost) < 8 * std::uint64_t(p_cost)) {
        return std::unexpected(AppError::invalid("memory cost is too small"));
    }
    if (t_cost == 0) return std::unexpected(AppError::invalid("time cost is too small"));
    if (p_cost == 0) return std::unexpected(AppError::invalid("not enough threads"));
    if (p_cost > 16777215) return std::unexpected(AppError::invalid("too many threads"));
    if (salt.size() < 8) return std::unexpected(AppError::invalid("salt is too short"));
    if (m_cost > kMaxMemoryCost) {
        return std::unexpected(AppError::invalid(
            "the backup asks for {} KiB of memory to unlock its passwords; at most {} KiB are allowed", m_cost,
            kMaxMemoryCost));
    }
    if (t_cost > kMaxTimeCost) {
        return std::unexpected(AppError::invalid(
            "the backup asks for {} passes to unlock its passwords; at most {} are allowed", t_cost, kMaxTimeCost));
    }
    if (p_cost > kMaxLanes) {
        return std::unexpected(AppError::invalid(
            "the backup asks for {} lanes to unlock its passwords; at most {} are allowed", p_cost, kMaxLanes));
    }
    return {};
}

// Returns the ciphertext with the tag appended, the layout open_sealed splits again. GCM adds no
// padding, so 100 bytes of plaintext give 116.
Result<std::string> seal(const BackupKey& key, std::string_view nonce, std::string_view plaintext) {
    Cipher cipher(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    std::string out(plaintext.size() + kTagSize, '\0');
    int written = 0, final_written = 0;
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    // The chain stops at the first failing step, a null context included. The nonce length has to
    // be set before the second init call, which reads that many bytes from the nonce.
    const bool ok =
        cipher && EVP_EncryptInit_ex(cipher.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) == 1 &&
        EVP_EncryptInit_ex(cipher.get(), nullptr, nullptr, key.bytes.data(),
                           reinterpret_cast<const unsigned char*>(nonce.data())) == 1 &&
        EVP_EncryptUpdate(cipher.get(), o, &written, reinterpret_cast<const unsigned char*>(plaintext.data()),
                          static_cast<int>(plaintext.size())) == 1 &&
        EVP_EncryptFinal_ex(cipher.get(), o + written, &final_written) == 1 &&
        EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, o + written + final_written) == 1;
    if (!ok) return std::unexpected(AppError::invalid("the passwords could not be encrypted"));
    return out;
}

// GCM checks the tag (in constant time) in the final step; the plaintext is
// handed out only after that.
Result<void> open_sealed(const BackupKey& key, std::string_view nonce, std::string_view sealed, WipedText& plain) {
    // Without this test the subtraction below would wrap around for input shorter than a tag.
    if (sealed.size() < kTagSize) return std::unexpected(wrong_passphrase());
    const std::string_view body = sealed.substr(0, sealed.size() - kTagSize);
    // A copy, because the control call that sets the tag takes a non-const pointer.
    std::string tag(sealed.substr(body.size()));
    Cipher cipher(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    // Sized with 16 spare bytes, which the resize at the end cuts off again.
    plain.bytes.assign(body.size() + 16, '\0');
    int written = 0, final_written = 0;
    auto* o = reinterpret_cast<unsigned char*>(plain.bytes.data());
    const bool ok =
        cipher && EVP_DecryptInit_ex(cipher.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) == 1 &&
        EVP_DecryptInit_ex(cipher.get(), nullptr, nullptr, key.bytes.data(),
                           reinterpret_cast<const unsigned char*>(nonce.data())) == 1 &&
        EVP_DecryptUpdate(cipher.get(), o, &written, reinterpret_cast<const unsigned char*>(body.data()),
                          static_cast<int>(body.size())) == 1 &&
        EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1 &&
        EVP_DecryptFinal_ex(cipher.get(), o + written, &final_written) == 1;
    if (!ok) {
        // The update step has already written decrypted bytes that the tag hasn't confirmed, so
        // they are cleared before the error goes out.
        wipe(plain.bytes);
        return std::unexpected(wrong_passphrase());
    }
    plain.bytes.resize(static_cast<std::size_t>(written + final_written));
    return {};
}

}  // namespace

// Clears the characters but keeps the length, so the string afterwards holds as many zero bytes as
// it had characters.
void wipe(std::string& secret) {
    if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
}

PasswordList::~PasswordList() {
    for (auto& e : entries) {
        wipe(e.user);
        wipe(e.secret);
    }
}

BackupKey::~BackupKey() { OPENSSL_cleanse(bytes.data(), bytes.size()); }

// Fills a key the caller owns, since BackupKey can't be copied. A wrong passphrase still succeeds
// here and yields a different key; it comes to light only when open_sealed checks the tag.
Result<void> derive_backup_key(std::string_view passphrase, std::string_view salt, std::uint32_t m_cost,
                               std::uint32_t t_cost, std::uint32_t p_cost, BackupKey& key) {
    TRY(check_costs(salt, m_cost, t_cost, p_cost));
    // Argon2 takes passes before memory, the reverse of this function's own parameters; all are
    // plain integers, so a swap would compile.
    const int status = argon2id_hash_raw(t_cost, m_cost, p_cost, passphrase.data(), passphrase.size(), salt.data(),
                                         salt.size(), key.bytes.data(), key.bytes.size());
    // Reported apart from the other failures because it depends on the machine's free memory, not
    // on the backup's contents.
    if (status == ARGON2_MEMORY_ALLOCATION_ERROR) {
        return std::unexpected(
            AppError::invalid("not enough memory ({} KiB) to unlock the passwords", m_cost));
    }
    if (status != ARGON2_OK) return std::unexpected(AppError::invalid(argon2_error_message(status)));
    return {};
}

Result<EncryptedPasswords> encrypt_passwords(const std::vector<std::pair<std::string, std::string>>& entries,
                                             std::string_view passphrase) {
    // Drawn anew for each export: GCM must not see the same nonce twice under one key, and a new
    // salt changes the key even when the passphrase stays the same.
    const std::string salt = TRY(random_bytes(kSaltSize));
    const std::string nonce = TRY(random_bytes(kNonceSize));
    BackupKey key;
    TRY(derive_backup_key(passphrase, salt, kBackupMemoryCost, kBackupTimeCost, kBackupLanes, key));
    PasswordList list;
    // Room for all entries up front, as a reallocation would free the old buffer without wiping
    // short strings stored inside it.
    list.entries.reserve(entries.size());
    for (const auto& [user, secret] : entries) list.entries.push_back({user, secret});
    WipedText plain{password_list_to_yaml(list)};
    const std::string sealed = TRY(seal(key, nonce, plain.bytes));
    // Filled by position in the order of the struct's fields; salt, nonce and ciphertext are all
    // strings, so mixing them up would compile.
    return EncryptedPasswords{"argon2id",          kBackupMemoryCost,   kBackupTimeCost,
                              kBackupLanes,        base64_encode(salt), base64_encode(nonce),
                              base64_encode(sealed)};
}

Result<PasswordList> decrypt_passwords(const EncryptedPasswords& encrypted, std::string_view passphrase) {
    if (encrypted.kdf != "argon2id") {
        return std::unexpected(AppError::invalid("unknown key derivation '{}'", encrypted.kdf));
    }
    const std::string salt = TRY(base64_decode_checked(encrypted.salt));
    BackupKey key;
    // Uses the costs stored in the record, not today's export constants, so a backup written with
    // other costs still opens while they stay within the limits.
    TRY(derive_backup_key(passphrase, salt, encrypted.m_cost, encrypted.t_cost, encrypted.p_cost, key));
    const std::string nonce = TRY(base64_decode_checked(encrypted.nonce));
    // Guards the cipher against a nonce of another length, which open_sealed would otherwise
    // accept as its IV length.
    if (nonce.size() != kNonceSize) return std::unexpected(AppError::invalid("damaged passwords file"));
    const std::string sealed = TRY(base64_decode_checked(encrypted.ciphertext));
    WipedText plain;
    TRY(open_sealed(key, nonce, sealed, plain));
    const std::string_view text = TRY(utf8_text(plain.bytes));
    // The returned list owns its strings, so it outlives the plaintext, which is wiped on return.
    return read_password_list_yaml_root(text);
}

std::string write_encrypted_passwords_yaml(const EncryptedPasswords& encrypted) {
    return yaml::write_document(encrypted);
}

// Parses only: the derivation name, costs and base64 fields are checked later, in
// decrypt_passwords.
Result<EncryptedPasswords> read_encrypted_passwords_yaml_root(std::string_view text) {
    return yaml::read_file_text<EncryptedPasswords>(text);
}

// The result holds every secret in the clear and doesn't wipe itself; encrypt_passwords puts it
// straight into a WipedText.
std::string password_list_to_yaml(const PasswordList& list) { return yaml::write_document(list); }

Result<PasswordList> read_password_list_yaml_root(std::string_view text) {
    return yaml::read_file_text<PasswordList>(text);
}

}  // namespace kz
