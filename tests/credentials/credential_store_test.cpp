/*
 * Checks how Credentials keeps secrets under two service names, first over an in-memory backend
 * and then over the desktop's keyring. A read asks the current service first and falls back to the
 * older one, copying what it finds there, while a delete clears both. The in-memory tests plant
 * entries directly in the backend's map, so they can tell what the store did from what it reports.
 * The keyring test follows the same path from an older entry to its deletion.
 */
#include "credentials/credential_store.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "credentials/memory_backend.h"

namespace kz {
namespace {

TEST(Credentials, LegacyEntriesAreCarriedOver) {
    MemorySecretBackend backend;
    Credentials store(backend);
    backend.entries[{kLegacySecretService, "imap:a"}] = "old secret";
    EXPECT_EQ(store.get_secret("imap:a").value(), "old secret");
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces. Had the read not made the copy, operator[] would give an empty string here and the
    // comparison would fail.
    EXPECT_EQ((backend.entries[{kSecretService, "imap:a"}]), "old secret");
    EXPECT_TRUE(backend.entries.contains({kLegacySecretService, "imap:a"})) << "the older entry stays";
    ASSERT_TRUE(store.delete_secret("imap:a").has_value());
    // Both copies have to go: if the older entry stayed, the next get_secret would find it and
    // bring the deleted secret back.
    EXPECT_TRUE(backend.entries.empty());
}

TEST(Credentials, CurrentWinsAndMissingWritesNothing) {
    MemorySecretBackend backend;
    Credentials store(backend);
    backend.entries[{kSecretService, "imap:a"}] = "new";
    backend.entries[{kLegacySecretService, "imap:a"}] = "old";
    EXPECT_EQ(store.get_secret("imap:a").value(), "new");
    // Forgets the calls of the read above, so that the list compared below holds just those of the
    // missing name.
    backend.calls.clear();
    // A missing secret is a success that holds nothing, hence value() before has_value(); an error
    // is kept for reads that fail.
    EXPECT_FALSE(store.get_secret("imap:none").value().has_value());
    EXPECT_EQ(backend.calls, (std::vector<std::string>{"read kavero-automation imap:none", "read kvr-automation imap:none"}));
    EXPECT_TRUE(store.delete_secret("imap:none").has_value());
}

TEST(Credentials, LimitsAndFailures) {
    MemorySecretBackend backend;
    Credentials store(backend);
    ASSERT_TRUE(store.set_secret("imap:a", "kept").has_value());
    // The limit counts bytes of UTF-16: 1281 characters take 2562 bytes, over 2560, while the 1280
    // tried further down take exactly 2560 and pass.
    auto too_long = store.set_secret("imap:a", std::string(1281, 'x'));
    ASSERT_FALSE(too_long.has_value());
    EXPECT_EQ(too_long.error().text(),
              "keyring error: Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars");
    // A refused write leaves the earlier secret as it was.
    EXPECT_EQ((backend.entries[{kSecretService, "imap:a"}]), "kept");
    EXPECT_TRUE(store.set_secret("imap:a", std::string(1280, 'x')).has_value());
    // Four-byte characters count twice in UTF-16.
    std::string emoji;
    // 641 characters of two UTF-16 units each make 1282 units, or 2564 bytes. Counting characters
    // instead of units would let this one through.
    for (int i = 0; i < 641; ++i) emoji += "\xF0\x9F\x92\xB0";
    EXPECT_FALSE(store.set_secret("imap:a", emoji).has_value());
    // An overlong name is an error even for a read, not a secret that is merely missing.
    EXPECT_FALSE(store.get_secret(std::string(514, 'u')).has_value());

    backend.fail_next = true;
    auto failed = store.delete_secret("imap:a");
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind(), ErrorKind::Keyring);
    // The stored secret is 1280 x's by now, as the emoji write was refused, so a run of x's in the
    // message could only have come from it.
    EXPECT_EQ(failed.error().text().find("xxxx"), std::string::npos) << "no secret in an error text";
}

TEST(Credentials, CollectStoredPasswords) {
    MemorySecretBackend backend;
    Credentials store(backend);
    EmailAccount a;
    a.id = "a";
    // The three senders differ in the flag that decides whether a password is looked up: s1 has it
    // off, s2 and s3 have it on.
    a.senders = {WatchedSender{"s1", "x@y", "X", "", false, {}}, WatchedSender{"s2", "z@y", "Z", "", true, {}},
                 WatchedSender{"s3", "w@y", "W", "", true, {}}};
    // With nothing stored the result is an empty list, not an error.
    EXPECT_TRUE(store.collect_stored_passwords({a}).value().empty());
    backend.entries[{kSecretService, "imap:a"}] = "login";
    backend.entries[{kSecretService, "statement:a:s1"}] = "not flagged";
    backend.entries[{kSecretService, "statement:a:s2"}] = "pdf";
    const auto pairs = store.collect_stored_passwords({a}).value();
    // Two of the possible four: s1 has an entry but no flag, and s3 has the flag but no entry. The
    // account's login comes before its senders' passwords.
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0], (std::pair<std::string, std::string>{"imap:a", "login"}));
    EXPECT_EQ(pairs[1], (std::pair<std::string, std::string>{"statement:a:s2", "pdf"}));
}

// The desktop's Secret Service, as the test command starts it (a throwaway
// gnome-keyring in a private D-Bus session). Older entries are planted and
// checked with secret-tool, independently of our code.
class RealKeyring : public ::testing::Test {
protected:
    // Without a session bus the test is skipped, or fails when KZ_REQUIRE_KEYRING is set, so a run
    // that must cover the keyring can't pass by skipping it. Both macros return at once and gtest
    // then leaves out the test body, which may therefore rely on backend_ being set.
    void SetUp() override {
        if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
            if (std::getenv("KZ_REQUIRE_KEYRING")) FAIL() << "no D-Bus session for the keyring";
            GTEST_SKIP() << "no D-Bus session: run through scripts/test";
        }
        backend_ = make_secret_service_backend();
    }
    // Gives 0 when the command succeeded. The output is thrown away, so a lookup tells whether an
    // entry exists but not what it holds. The arguments reach the shell unquoted.
    static int secret_tool(const std::string& args) { return std::system(("secret-tool " + args + " >/dev/null 2>&1").c_str()); }
    std::unique_ptr<SecretBackend> backend_;
};

TEST_F(RealKeyring, RoundTripWithLegacyEntries) {
    Credentials store(*backend_);
    // The process id keeps runs that share a keyring from meeting each other's entries.
    const std::string user = "imap:kz-test-" + std::to_string(::getpid());
    // printf adds no line break, so the planted secret is exactly the text compared below.
    ASSERT_EQ(std::system(("printf 'older secret' | secret-tool store --label=test service kvr-automation username " + user +
                           " >/dev/null 2>&1").c_str()),
              0);
    auto got = store.get_secret(user);
    ASSERT_TRUE(got.has_value()) << got.error().text();
    EXPECT_EQ(got->value_or(""), "older secret");
    EXPECT_EQ(secret_tool("lookup service kavero-automation username " + user), 0) << "copied to the current service";

    // The euro sign shows that text beyond ASCII comes back byte for byte.
    ASSERT_TRUE(store.set_secret(user, "new secret \xE2\x82\xAC").has_value());
    EXPECT_EQ(store.get_secret(user).value().value_or(""), "new secret \xE2\x82\xAC");
    ASSERT_TRUE(store.delete_secret(user).has_value());
    EXPECT_NE(secret_tool("lookup service kavero-automation username " + user), 0);
    // Asked of the older service too, since an entry left there would make the read below succeed
    // again.
    EXPECT_NE(secret_tool("lookup service kvr-automation username " + user), 0);
    EXPECT_FALSE(store.get_secret(user).value().has_value());
    EXPECT_TRUE(store.delete_secret(user).has_value()) << "deleting nothing succeeds";
}

}  // namespace
}  // namespace kz
