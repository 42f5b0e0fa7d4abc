/*
 * Tests how a backup's passwords are locked with a passphrase and opened again. derive_backup_key
 * turns passphrase, salt and three costs into a 32-byte Argon2id key; encrypt_passwords seals a
 * list of user and secret pairs into a record that also carries the salt, nonce and costs, and
 * decrypt_passwords needs those same values to rebuild the key. The key and the sealed format are
 * compared with Python's libraries, so that both sides can't share one mistake. The other tests
 * pin the refusal messages, their order and the rules for reading the YAML.
 */
#include "backup/passwords.h"

#include <argon2.h>
#include <gtest/gtest.h>

#include "app/base64.h"
#include "zip/outside_tools.h"

namespace kz {
namespace {

// The loop variable is unsigned so that bytes from 0x80 up don't turn negative, and the width of
// two keeps leading zeros: 0x0a gives "0a".
std::string hex(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) out += fmt::format("{:02x}", c);
    return out;
}

using Entries = std::vector<std::pair<std::string, std::string>>;

TEST(BackupKey, Rfc9106Argon2idVector) {
    // RFC 9106, section 5.3: the library we link computes Argon2id v0x13.
    std::string password(32, '\x01'), salt(16, '\x02'), secret(8, '\x03'), ad(12, '\x04');
    std::array<unsigned char, 32> tag{};
    argon2_context context{};
    // The context only points at these buffers, so they must outlive the argon2_ctx call. The
    // secret and associated data of this vector are why the context is filled by hand: the
    // library's simpler hash functions don't take them.
    context.out = tag.data();
    context.outlen = tag.size();
    context.pwd = reinterpret_cast<std::uint8_t*>(password.data());
    context.pwdlen = password.size();
    context.salt = reinterpret_cast<std::uint8_t*>(salt.data());
    context.saltlen = salt.size();
    context.secret = reinterpret_cast<std::uint8_t*>(secret.data());
    context.secretlen = secret.size();
    context.ad = reinterpret_cast<std::uint8_t*>(ad.data());
    context.adlen = ad.size();
    context.t_cost = 3;
    // Memory is in KiB, and 32 is the least that 4 lanes allow, at 8 per lane.
    context.m_cost = 32;
    context.lanes = 4;
    context.threads = 4;
    context.version = ARGON2_VERSION_13;
    ASSERT_EQ(argon2_ctx(&context, Argon2_id), ARGON2_OK);
    EXPECT_EQ(hex({reinterpret_cast<const char*>(tag.data()), tag.size()}),
              "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659");
}

TEST(BackupKey, MatchesAnIndependentArgon2id) {
    BackupKey key;
    // The costs go in as memory, passes, lanes: 64 KiB, 3 and 2, the same as in the script. The
    // "ä" checks that the passphrase is hashed as its UTF-8 bytes, as Python's encode() yields.
    ASSERT_TRUE(derive_backup_key("pässword phrase", "0123456789abcdef", 64, 3, 2, key));
    const auto python = testing::run_python(R"(
from argon2.low_level import hash_secret_raw, Type
print(hash_secret_raw("pässword phrase".encode(), b"0123456789abcdef", time_cost=3, memory_cost=64,
                      parallelism=2, hash_len=32, type=Type.ID, version=19).hex())
)");
    ASSERT_EQ(python.status, 0) << python.output;
    EXPECT_EQ(hex({reinterpret_cast<const char*>(key.bytes.data()), 32}) + "\n", python.output);
}

TEST(BackupKey, CostChecksInOrderAndBoundsOnWhatAFileMayAsk) {
    // Rows that break several rules fix which one is reported. {7, 0, 0, "salt"} breaks four and
    // must name memory. Memory needs 8 KiB per lane, so 15 is too small for 2 lanes, which need
    // 16. With 16777216 lanes the minimum is 134217728 KiB, which 0xFFFFFFFF meets, so the lane
    // count is named, ahead of the limit on memory. The last four rows exceed the bounds of
    // 1048576 KiB, 16 passes and 16 lanes.
    struct Case {
        std::uint32_t m, t, p;
        std::string_view salt;
        const char* message;  // nullptr: derives
    } cases[] = {
        {7, 2, 1, "saltsalt", "memory cost is too small"},
        {15, 2, 2, "saltsalt", "memory cost is too small"},
        {7, 0, 0, "salt", "memory cost is too small"},
        {19456, 0, 1, "saltsalt", "time cost is too small"},
        {19456, 2, 0, "saltsalt", "not enough threads"},
        {0xFFFFFFFF, 2, 16777216, "saltsalt", "too many threads"},
        {19456, 2, 1, "salt", "salt is too short"},
        {19456, 2, 1, "saltsalt", nullptr},
        {64, 1, 1, std::string_view("0123456789abcdef0123456789abcdef"), nullptr},
        {(1u << 20) + 1, 2, 1, "saltsalt", "the backup asks for 1048577 KiB of memory to unlock its passwords; at most 1048576 KiB are allowed"},
        {0xFFFFFFFF, 2, 1, "saltsalt", "the backup asks for 4294967295 KiB of memory to unlock its passwords; at most 1048576 KiB are allowed"},
        {64, 17, 1, "saltsalt", "the backup asks for 17 passes to unlock its passwords; at most 16 are allowed"},
        {1024, 1, 17, "saltsalt", "the backup asks for 17 lanes to unlock its passwords; at most 16 are allowed"},
    };
    for (const auto& c : cases) {
        BackupKey key;
        const auto derived = derive_backup_key("passphrase", c.salt, c.m, c.t, c.p, key);
        if (!c.message) {
            EXPECT_TRUE(derived) << c.m << " " << derived.error().text();
        } else {
            ASSERT_FALSE(derived) << c.message;
            EXPECT_EQ(derived.error().text(), c.message);
            // Argon2's own limits and the tighter bounds for backups share one error kind; only
            // the text tells them apart.
            EXPECT_EQ(derived.error().kind(), ErrorKind::Invalid);
        }
    }
}

TEST(BackupPasswords, TrickyTextsComeBackAndEveryExportDrawsAnew) {
    // The secrets hold YAML syntax, outer spaces, a line break, a tab, an empty text and non-ASCII
    // characters, which a careless writer or reader would alter.
    const Entries entries = {{"imap:a1", "p: w # \"q' x"}, {"statement:a1:s1", "  leading and trailing  "},
                             {"imap:a2", "- [flow], {map}: *alias &anchor !tag |\n>"}, {"imap:a3", ""},
                             {"statement:a:b", "ünïcödé 🔑\ttab"}};
    const auto first = encrypt_passwords(entries, "correct horse");
    const auto second = encrypt_passwords(entries, "correct horse");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->kdf, "argon2id");
    // These are the costs for new exports. They travel in the record, so backups made with other
    // costs still open, as the Python test shows.
    EXPECT_EQ(std::tuple(first->m_cost, first->t_cost, first->p_cost), std::tuple(19456u, 2u, 1u));
    // Base64 turns 16 salt bytes into 24 characters ending in "==", and 12 nonce bytes into 16
    // characters without padding.
    EXPECT_EQ(first->salt.size(), 24u);
    EXPECT_TRUE(first->salt.ends_with("=="));
    EXPECT_EQ(first->nonce.size(), 16u);
    EXPECT_EQ(first->nonce.find('='), std::string::npos);
    // AES-GCM must not use a nonce twice under one key, so the same entries and passphrase still
    // have to give a new salt and nonce.
    EXPECT_NE(first->salt, second->salt);
    EXPECT_NE(first->nonce, second->nonce);
    EXPECT_NE(first->ciphertext, second->ciphertext);
    for (const auto* encrypted : {&*first, &*second}) {
        // Through the YAML text, as a backup carries it.
        const auto read = read_encrypted_passwords_yaml_root(write_encrypted_passwords_yaml(*encrypted));
        ASSERT_TRUE(read);
        const auto list = decrypt_passwords(*read, "correct horse");
        ASSERT_TRUE(list) << list.error().text();
        ASSERT_EQ(list->entries.size(), entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(list->entries[i].user, entries[i].first);
            EXPECT_EQ(list->entries[i].secret, entries[i].second);
        }
    }
    // An empty list still makes a complete record, which opens to no entries and not to an error.
    const auto empty = encrypt_passwords({}, "correct horse");
    ASSERT_TRUE(empty);
    const auto none = decrypt_passwords(*empty, "correct horse");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->entries.empty());
}

// What another implementation of the format writes: Argon2id and AES-GCM
// from python's own libraries, with costs other than ours.
TEST(BackupPasswords, OpensPasswordsEncryptedByPython) {
    const auto python = testing::run_python(R"(
import base64, os, yaml
from argon2.low_level import hash_secret_raw, Type
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
plain = yaml.safe_dump({"entries": [["imap:acc", "s3cr3t: #1"], ["statement:acc:snd", " pdf "]]}).encode()
salt, nonce = os.urandom(16), os.urandom(12)
key = hash_secret_raw(b"python passphrase", salt, time_cost=1, memory_cost=256, parallelism=2, hash_len=32, type=Type.ID)
sealed = AESGCM(key).encrypt(nonce, plain, None)
b = lambda x: base64.b64encode(x).decode()
print(f"kdf: argon2id\nmCost: 256\ntCost: 1\npCost: 2\nsalt: {b(salt)}\nnonce: {b(nonce)}\nciphertext: {b(sealed)}")
)");
    ASSERT_EQ(python.status, 0) << python.output;
    const auto encrypted = read_encrypted_passwords_yaml_root(python.output);
    ASSERT_TRUE(encrypted) << encrypted.error().text();
    // Python's AESGCM appends the 16-byte tag to the ciphertext, and None means no associated
    // data, so this opens only if decrypt_passwords assumes the same layout.
    const auto list = decrypt_passwords(*encrypted, "python passphrase");
    ASSERT_TRUE(list) << list.error().text();
    ASSERT_EQ(list->entries.size(), 2u);
    EXPECT_EQ(list->entries[0].secret, "s3cr3t: #1");
    EXPECT_EQ(list->entries[1].user, "statement:acc:snd");
    EXPECT_EQ(list->entries[1].secret, " pdf ");

    auto changed = *encrypted;
    changed.t_cost = 2;  // still valid, but not what the key was made with
    // Another pass count derives another key, and the failed tag check can't tell that from a
    // mistyped passphrase, so both give this message.
    EXPECT_EQ(decrypt_passwords(changed, "python passphrase").error().text(),
              "Wrong passphrase: the passwords couldn't be unlocked.");
}

TEST(BackupPasswords, DecryptionFailures) {
    const auto good = *encrypt_passwords({{"imap:a", "secret"}}, "right passphrase");
    const std::string wrong = "Wrong passphrase: the passwords couldn't be unlocked.";
    struct Case {
        const char* what;
        std::function<void(EncryptedPasswords&)> change;
        std::string passphrase;
        std::string message;
    };
    // Input that can't be used gets its own message; input that is usable but wrong only shows
    // when the tag fails, so it reads as a wrong passphrase. An 8-byte salt is long enough to
    // derive a key, just not the right one. Cutting the salt to 22 characters drops its "==".
    // "Invalid symbol 10" is the code of the line break put in at offset 7. An mCost of 19457
    // fills no more memory than 19456 with one lane, but Argon2 hashes the number itself, so the
    // key differs.
    const std::vector<Case> cases = {
        {"trailing space", [](auto&) {}, "right passphrase ", wrong},
        {"letter case", [](auto&) {}, "Right passphrase", wrong},
        {"capital kdf", [](auto& e) { e.kdf = "Argon2id"; }, "right passphrase", "unknown key derivation 'Argon2id'"},
        {"tCost 0", [](auto& e) { e.t_cost = 0; }, "right passphrase", "time cost is too small"},
        {"pCost 0", [](auto& e) { e.p_cost = 0; }, "right passphrase", "not enough threads"},
        {"mCost 7", [](auto& e) { e.m_cost = 7; }, "right passphrase", "memory cost is too small"},
        {"4-byte salt", [](auto& e) { e.salt = base64_encode("abcd"); }, "right passphrase", "salt is too short"},
        {"8-byte salt runs", [](auto& e) { e.salt = base64_encode("abcdefgh"); }, "right passphrase", wrong},
        {"salt without padding", [](auto& e) { e.salt.resize(22); }, "right passphrase", "Invalid padding"},
        {"line break in salt", [](auto& e) { e.salt.insert(7, "\n"); }, "right passphrase", "Invalid symbol 10, offset 7."},
        {"11-byte nonce", [](auto& e) { e.nonce = base64_encode(std::string(11, 'n')); }, "right passphrase", "damaged passwords file"},
        {"13-byte nonce", [](auto& e) { e.nonce = base64_encode(std::string(13, 'n')); }, "right passphrase", "damaged passwords file"},
        {"empty ciphertext", [](auto& e) { e.ciphertext = ""; }, "right passphrase", wrong},
        {"short ciphertext", [](auto& e) { e.ciphertext = base64_encode("short"); }, "right passphrase", wrong},
        {"changed ciphertext", [](auto& e) { e.ciphertext[3] = e.ciphertext[3] == 'A' ? 'B' : 'A'; }, "right passphrase", wrong},
        {"mCost changed", [](auto& e) { e.m_cost = 19457; }, "right passphrase", wrong},
        {"huge mCost", [](auto& e) { e.m_cost = 0xFFFFFFFF; }, "right passphrase",
         "the backup asks for 4294967295 KiB of memory to unlock its passwords; at most 1048576 KiB are allowed"},
    };
    for (const auto& c : cases) {
        // Each row changes its own copy, so no change carries over to the next.
        auto encrypted = good;
        c.change(encrypted);
        const auto list = decrypt_passwords(encrypted, c.passphrase);
        ASSERT_FALSE(list) << c.what;
        EXPECT_EQ(list.error().text(), c.message) << c.what;
    }
}

TEST(BackupPasswords, RecordReadingRules) {
    const std::string all = "kdf: argon2id\nmCost: 19456\ntCost: 2\npCost: 1\nsalt: c2FsdA==\nnonce: bm9uY2U=\nciphertext: eA==\n";
    // Unknown keys are skipped, but a repeated one is refused even with the same value. A bare
    // null counts as a record without fields, so the first one, kdf, is named as missing.
    // 4294967296 is one more than a u32 can hold.
    struct Case {
        std::string text;
        std::string found;  // part of the error, empty: reads
    } cases[] = {
        {all, ""},
        {all + "note: extra\n", ""},
        {"kdf: argon2id\nmCost: 19456\ntCost: 2\npCost: 1\nsalt: c2FsdA==\nciphertext: eA==\n", "missing field `nonce`"},
        {"~\n", "missing field `kdf`"},
        {all + "salt: c2FsdA==\n", "salt"},
        {"kdf: argon2id\nmCost: -1\ntCost: 2\npCost: 1\nsalt: a\nnonce: b\nciphertext: c\n", "mCost"},
        {"kdf: argon2id\nmCost: 4294967296\ntCost: 2\npCost: 1\nsalt: a\nnonce: b\nciphertext: c\n", "u32"},
    };
    for (const auto& c : cases) {
        const auto read = read_encrypted_passwords_yaml_root(c.text);
        if (c.found.empty()) {
            EXPECT_TRUE(read) << c.text;
            continue;
        }
        ASSERT_FALSE(read) << c.text;
        EXPECT_EQ(read.error().kind(), ErrorKind::YamlRead);
        EXPECT_TRUE(read.error().text().starts_with("could not read YAML: ")) << read.error().text();
        EXPECT_NE(read.error().text().find(c.found), std::string::npos) << read.error().text();
    }
    // The decrypted list follows the same rules: an unknown key is skipped whatever its value, and
    // `entries` may be empty but not absent.
    const auto list = read_password_list_yaml_root("other: [1, 2]\nentries: []\n");
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->entries.empty());
    EXPECT_NE(read_password_list_yaml_root("other: 1\n").error().text().find("missing field `entries`"), std::string::npos);
}

}  // namespace
}  // namespace kz
