/*
 * Pins down what an AppError says of itself (its text, its JSON form, its cause and its debug
 * form) and how TRY carries one out of a function. The factory functions add the prefix, so the
 * tests build errors through them and mostly compare whole strings. The three small functions near
 * the end give TRY failing steps to pass on.
 */
#include "app/error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace kz {
namespace {

struct TextCase {
    const char* what;
    AppError error;
    std::string text;
};

TEST(AppError, TextsOfEveryKind) {
    const TextCase cases[] = {
        {"invalid is the message alone", AppError::invalid("Email account not found"),
         "Email account not found"},
        {"invalid may be empty", AppError::invalid(""), ""},
        {"mail is prefixed", AppError::mail("login refused"), "mail error: login refused"},
        {"yaml read", AppError::yaml_read("duplicate key at line 3"),
         "could not read YAML: duplicate key at line 3"},
        {"yaml write", AppError::yaml_write("bad text"), "could not write YAML: bad text"},
        {"keyring", AppError::keyring("locked"), "keyring error: locked"},
        {"io carries the system's text", AppError::io_errno(ENOENT),
         std::string("I/O error: ") + std::strerror(ENOENT)},
        {"formatted invalid", AppError::invalid("database: {}", "locked"), "database: locked"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.text(), c.text) << c.what;
}

TEST(AppError, JsonFormIsOneStringOfTheText) {
    EXPECT_EQ(AppError::invalid("Email account not found").to_json(),
              "\"Email account not found\"");
    EXPECT_EQ(AppError::invalid("").to_json(), "\"\"");
    // The inner quotes and the line feed come out as escapes; in the raw string the last \n is a
    // backslash and an n, not a line break.
    EXPECT_EQ(AppError::mail("say \"hi\"\n").to_json(), R"("mail error: say \"hi\"\n")");
    // Bytes that are not UTF-8 (a file name from disk) never make the answer fail.
    EXPECT_EQ(AppError::invalid("bad \xff name").to_json(), "\"bad \xEF\xBF\xBD name\"");
}

TEST(AppError, CauseOnlyForWrappedErrors) {
    EXPECT_FALSE(AppError::mail("x").cause().has_value());
    EXPECT_FALSE(AppError::invalid("x").cause().has_value());
    // The cause is the wrapped text without the prefix: "locked", where text() gives "keyring
    // error: locked".
    EXPECT_EQ(AppError::keyring("locked").cause(), "locked");
    const auto io = AppError::io_errno(ENOENT);
    EXPECT_EQ(io.cause(), std::strerror(ENOENT));
    EXPECT_EQ(io.io_code(), std::errc::no_such_file_or_directory);
}

TEST(AppError, DebugFormNamesTheKind) {
    EXPECT_EQ(AppError::invalid("a \"b\"").debug(), R"(Invalid("a \"b\""))");
    EXPECT_EQ(AppError::mail("m").debug(), R"(Mail("m"))");
    EXPECT_NE(AppError::io_errno(ENOENT).debug().find("Io({ code: 2"), std::string::npos);
}

Result<int> parse_positive(int v) {
    if (v <= 0) return std::unexpected(AppError::invalid("not positive: {}", v));
    return v;
}

Result<void> check(bool ok) {
    if (!ok) return std::unexpected(AppError::invalid("check failed"));
    return {};
}

Result<int> doubled(int v) {
    // 13 is positive, so only this step can refuse it; -1 passes here and fails in parse_positive,
    // and 4 passes both and gives 8.
    TRY(check(v != 13));
    const int p = TRY(parse_positive(v));
    return p * 2;
}

TEST(AppError, TryPropagatesTheFirstError) {
    EXPECT_EQ(doubled(4), 8);
    EXPECT_EQ(doubled(-1).error().text(), "not positive: -1");
    EXPECT_EQ(doubled(13).error().text(), "check failed");
}

}  // namespace
}  // namespace kz
