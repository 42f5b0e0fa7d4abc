/*
 * Checks the path from a password choice to an opened statement. candidate_passwords turns the
 * choice, the known senders and a secret reader into an ordered list; resolve_pdf_password and
 * first_opening_password then try such a list on a file's bytes. The list tests read from an
 * in-memory store, while the opening tests use fixture files and lists written by hand. Order
 * matters throughout, because the first candidate that opens the file wins.
 */
#include "reading/passwords.h"

#include <gtest/gtest.h>

#include <map>

#include "reading_test_support.h"

namespace kz {
namespace {

using testing::fixture_bytes;

struct MemoryStore {
    // The transparent comparator lets find take a string_view without building a string first.
    std::map<std::string, std::string, std::less<>> secrets;
    std::vector<std::string> asked;
    bool failing = false;

    SecretReader reader() {
        // Captures this, so the store must outlive the reader and stay where it is. The lookup is
        // recorded before the failure check, so failed reads are in asked too.
        return [this](std::string_view user) -> Result<std::optional<std::string>> {
            asked.emplace_back(user);
            if (failing) return std::unexpected(AppError::keyring("store locked"));
            const auto found = secrets.find(user);
            // A secret that isn't saved is a success holding nothing, distinct from the error
            // above.
            if (found == secrets.end()) return std::optional<std::string>();
            return std::optional<std::string>(found->second);
        };
    }
};

PasswordCandidates candidates(const PasswordChoice& choice, MemoryStore& store,
                              const std::vector<PasswordSender>& senders = {},
                              const std::string& file = "") {
    auto list = candidate_passwords(choice, senders, file, store.reader());
    EXPECT_TRUE(list) << list.error().text();
    // On an error this gives an empty list, so the caller's comparison runs without reading a
    // missing value.
    return list.value_or(PasswordCandidates{});
}

// Stands for opening without a password, which is a real entry in a list and not a gap.
const PasswordCandidate absent;

TEST(CandidatePasswords, NoneTypedAndSender) {
    MemoryStore store;
    store.secrets["statement:acc:bank"] = "p";
    EXPECT_EQ(candidates(PasswordNone{}, store), PasswordCandidates{absent});
    // Empty typed text means no password, but two spaces are a password and aren't trimmed.
    EXPECT_EQ(candidates(PasswordTyped{""}, store), PasswordCandidates{absent});
    EXPECT_EQ(candidates(PasswordTyped{"  "}, store), PasswordCandidates{"  "});
    EXPECT_EQ(candidates(PasswordFromSender{"acc", "bank"}, store), PasswordCandidates{"p"});
    // With nothing saved for the sender, the list still holds one attempt without a password.
    EXPECT_EQ(candidates(PasswordFromSender{"acc", "other"}, store), PasswordCandidates{absent});
}

TEST(CandidatePasswords, AutoPutsFittingSendersFirstThenNoneThenTheRest) {
    MemoryStore store;
    store.secrets = {{"statement:a1:s1", "p"}, {"statement:a2:s2", "q"}, {"statement:a1:s3", "p"},
                     {"statement:a1:off", "never"}, {"statement:a2:s4", "p"}};
    const std::vector<PasswordSender> senders = {
        {"a1", "s1", true, "Me - Bank A - "},   {"a1", "off", false, "Me - Bank A - "},
        {"a1", "s3", true, "Me - Bank A - "},   {"a1", "missing", true, "Me - Bank A - "},
        {"a2", "s2", true, "Work - Bank B - "}, {"a2", "s4", true, "Work - Bank C - "},
    };
    // s1 and s3 fit the file name and both give p, which is listed once; `missing` adds nothing.
    // Then comes the attempt without a password, then q and p from the a2 senders. Only
    // neighbouring repeats are merged, so p returns at the end.
    EXPECT_EQ(candidates(PasswordAuto{}, store, senders, "/x/Me - Bank A - 2024-01.pdf"),
              (PasswordCandidates{"p", absent, "q", "p"}));
    // A sender whose flag is false is skipped before the store is asked, not filtered out
    // afterwards.
    EXPECT_EQ(std::count(store.asked.begin(), store.asked.end(), "statement:a1:off"), 0);
    // The match is case-sensitive, so no sender fits and all of them follow the attempt without a
    // password: p, p, q, p becomes p, q, p.
    EXPECT_EQ(candidates(PasswordAuto{}, store, senders, "/x/me - bank a - 2024-01.pdf"),
              (PasswordCandidates{absent, "p", "q", "p"}));
    EXPECT_EQ(candidates(PasswordAuto{}, store, {}, "/x/y.pdf"), PasswordCandidates{absent});
    EXPECT_EQ(candidates(PasswordAuto{}, store, senders, ""), (PasswordCandidates{absent, "p", "q", "p"}));
}

TEST(CandidatePasswords, StoreFailuresAreReturnedUnchanged) {
    MemoryStore store;
    store.failing = true;
    const std::vector<PasswordSender> senders = {{"a", "s", true, "x"}};
    // Covers both choices that read the store. A failed read must surface as an error and not pass
    // for a missing secret.
    for (const PasswordChoice& choice : {PasswordChoice(PasswordFromSender{"a", "s"}), PasswordChoice(PasswordAuto{})}) {
        const auto list = candidate_passwords(choice, senders, "x.pdf", store.reader());
        ASSERT_FALSE(list);
        EXPECT_EQ(list.error(), AppError::keyring("store locked"));
    }
}

TEST(ResolvePdfPassword, TriesCandidatesUntilOneOpens) {
    const std::string bytes = fixture_bytes("aes-256-r6.pdf");
    const auto opened = resolve_pdf_password("s.pdf", bytes, {"wrong", absent, "userr6"}, std::nullopt);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(opened->pages.size(), 1u);

    // The message depends on what was tried: passwords and none, passwords only, or none only.
    EXPECT_EQ(resolve_pdf_password("s.pdf", bytes, {"p", absent}, std::nullopt).error(),
              "none of the saved statement file passwords open this PDF; link its sender's password on "
              "Watched senders or type it");
    EXPECT_EQ(resolve_pdf_password("s.pdf", bytes, {"p"}, std::nullopt).error(), read_failure::wrong_password);
    EXPECT_EQ(resolve_pdf_password("s.pdf", bytes, {absent}, std::nullopt).error(), read_failure::password_needed);
}

TEST(ResolvePdfPassword, PasswordsWithLettersOutsideAsciiOpenRc4AndAesFiles) {
    // The literal is split because a hex escape takes every hex digit that follows, and the e
    // after \x9F would be read as one.
    const std::string umlauts = "Gr\xC3\xBC\xC3\x9F" "e-M\xC3\xA4rz";  // Grüße-März
    // PDF's older RC4 and AES-128 schemes use a single-byte password encoding and AES-256 uses
    // UTF-8, so one UTF-8 text has to work for both.
    for (const char* file :
         {"rc4-40-umlaut.pdf", "rc4-128-umlaut.pdf", "aes-128-umlaut.pdf", "aes-256-r6-umlaut.pdf"}) {
        const std::string bytes = fixture_bytes(file);
        const auto opened = resolve_pdf_password("s.pdf", bytes, {"wrong", absent, umlauts}, std::nullopt);
        ASSERT_TRUE(opened) << file << ": " << opened.error();
        EXPECT_EQ(opened->pages.size(), 1u) << file;
        // The candidate that opens it is named as the user gave it.
        EXPECT_EQ(first_opening_password({"wrong", absent, umlauts}, bytes), PasswordCandidate(umlauts)) << file;
    }
}

TEST(ResolvePdfPassword, OtherFailuresEndAtOnceAndTablesIgnoreThePassword) {
    // Damage isn't a password problem, so the read error is returned instead of a wrong-password
    // message.
    const auto damaged = resolve_pdf_password("s.pdf", fixture_bytes("truncated.pdf"), {"a", "b"}, std::nullopt);
    EXPECT_TRUE(damaged.error().starts_with("could not read PDF: ")) << damaged.error();
    const auto table = resolve_pdf_password("s.csv", "a,b\n", {"a", "b"}, std::nullopt);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->rows(), (std::vector<std::vector<std::string>>{{"a", "b"}}));
}

TEST(FirstOpeningPassword, FindsTheFirstCandidateThatLoads) {
    const std::string bytes = fixture_bytes("rc4-128.pdf");
    // The owner and user passwords both open this file; list order decides which is returned.
    EXPECT_EQ(first_opening_password({"x", "owner128", "user128"}, bytes), PasswordCandidate("owner128"));
    EXPECT_EQ(first_opening_password({"x", absent}, bytes), std::nullopt);
    // This file loads with whatever comes first, even a password it doesn't need.
    EXPECT_EQ(first_opening_password({"first", absent}, fixture_bytes("statement.pdf")),
              PasswordCandidate("first"));
    EXPECT_EQ(first_opening_password({absent, "x"}, fixture_bytes("statement.pdf")),
              std::optional<PasswordCandidate>(absent));
    EXPECT_EQ(first_opening_password({absent, "x"}, "not a pdf"), std::nullopt);
}

}  // namespace
}  // namespace kz
