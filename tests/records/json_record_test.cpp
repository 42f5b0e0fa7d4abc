/*
 * Tests the generic conversion between records and JSON, using the sample records and the password
 * source. Writing is checked twice: against literal text, and against the dump of a JSON tree
 * built from the same value, since both routes must agree byte for byte. Reading is checked mostly
 * through its error messages, which are compared in full, so a change of wording in the reader
 * breaks these tables.
 */
#include "records/json_record.h"

#include <gtest/gtest.h>

#include "records/password_source.h"
#include "sample_records.h"

namespace kz {
namespace {

using Parsed = nlohmann::json;
using testing::Account;
using testing::Author;

TEST(JsonRecord, WritesEveryKeyInOrder) {
    Account a;
    a.id = "x";
    a.label = "L";
    // JSON has no NaN, so this must come out as null. The count below is 2^64 - 1 and must keep
    // all its digits, which a detour through a double would lose.
    a.limit = std::numeric_limits<double>::quiet_NaN();
    a.count = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(json::to_json_text(a),
              R"({"id":"x","label":"L","signIn":"password","port":993,"enabled":true,"senders":[],"note":null,)"
              R"("month":null,"limit":null,"offset":0,"count":18446744073709551615})");
    // The empty link is left out because its field is marked kOmitWhenEmpty; the Account above
    // writes its empty values.
    EXPECT_EQ(json::to_json_text(Author{"Ana", ""}), R"({"name":"Ana"})");
    // A std::map iterates in byte order, so "B" (0x42) comes before "a" (0x61).
    EXPECT_EQ(json::to_json_text(std::map<std::string, int>{{"b", 1}, {"B", 2}, {"a", 3}}), R"({"B":2,"a":3,"b":1})");
}

// Results are written straight into text; that text must be what the tree
// of the same value dumps, byte for byte, whatever the texts and numbers.
TEST(JsonRecord, TextIsTheTreeDumped) {
    // Covers escapes, UTF-8 sequences of two to four bytes and several kinds of malformed UTF-8.
    // The NUL is appended as a char because a literal passed as a C string would end at it.
    const std::string texts[] = {
        "",
        "plain words",
        "quote \" backslash \\ slash /",
        std::string("controls \b\f\n\r\t \x01\x1f \x7f end") + '\0' + "after nul",
        "two bytes \xc2\xa0 three \xe2\x82\xb9 four \xf0\x9f\x98\x80",
        "lone continuation \x80 here",
        "cut short \xe2\x82",
        "overlong \xc0\xaf and \xe0\x80\xaf",
        "surrogate \xed\xa0\x80 half",
        "past the last \xf4\x90\x80\x80 code point",
        "\xff\xfe invalid leads",
    };
    // Negative zero, very large and very small magnitudes, and an infinity are where two number
    // writers are most likely to differ.
    const double numbers[] = {0.0, -0.0, 1.0, -1.5, 0.1, 123456.789, 1e21, 1e-7, 2.5e-300,
                              std::numeric_limits<double>::max(), std::numeric_limits<double>::infinity()};
    for (const auto& text : texts) {
        EXPECT_EQ(json::to_json_text(text), json::dump(json::to_json(text))) << text;
        // The text serves as key as well as value, because keys need the same escaping.
        const std::map<std::string, std::string> keyed{{text, text}};
        EXPECT_EQ(json::to_json_text(keyed), json::dump(json::to_json(keyed))) << text;
    }
    for (double n : numbers) EXPECT_EQ(json::to_json_text(n), json::dump(json::to_json(n))) << n;
    Account a;
    a.id = texts[3];
    a.label = texts[5];
    a.note = texts[4];
    a.limit = -0.25;
    a.offset = std::numeric_limits<std::int64_t>::min();
    // Puts escapes, malformed bytes and extreme numbers inside a record, next to one with only
    // defaults, so nesting and separators are compared too.
    const std::vector<Account> accounts{a, Account{}};
    EXPECT_EQ(json::to_json_text(accounts), json::dump(json::to_json(accounts)));
    const std::vector<std::optional<std::int32_t>> maybe{std::nullopt, -7, 0};
    EXPECT_EQ(json::to_json_text(maybe), json::dump(json::to_json(maybe)));
}

// Each text has a single fault, so the message does not depend on which check runs first. Port is
// a 16-bit field, so 70000 is past its limit of 65535 and -1 is below zero; both name the type as
// u16.
TEST(JsonRecord, ReadMessages) {
    struct Case {
        const char* what;
        const char* text;
        const char* message;
    } const cases[] = {
        {"missing required", R"({"label":"L"})", "missing field `id`"},
        {"wrong kind", R"({"id":5,"label":"L"})", "invalid type: integer `5`, expected a string"},
        {"null is no default", R"({"id":"x","label":"L","enabled":null})", "invalid type: null, expected a boolean"},
        {"out of range", R"({"id":"x","label":"L","port":70000})", "invalid value: integer `70000`, expected u16"},
        {"negative unsigned", R"({"id":"x","label":"L","port":-1})", "invalid value: integer `-1`, expected u16"},
        {"enum word", R"({"id":"x","label":"L","signIn":"Password"})",
         "unknown variant `Password`, expected `password` or `microsoft`"},
        {"enum kind", R"({"id":"x","label":"L","signIn":1})", "invalid type: integer `1`, expected string or map"},
        {"list", R"({"id":"x","label":"L","senders":"a"})", "invalid type: string \"a\", expected a sequence"},
        {"not an object", R"([1])", "invalid type: sequence, expected struct EmailAccount"},
    };
    for (const auto& c : cases) {
        auto r = json::from_json<Account>(Parsed::parse(c.text));
        ASSERT_FALSE(r.has_value()) << c.what;
        EXPECT_EQ(r.error(), c.message) << c.what;
    }
    // Null is accepted for `note` because the field is optional, unlike `enabled` in the table.
    // The unknown key is passed over, and the port that was left out keeps its default of 993.
    auto ok = json::from_json<Account>(Parsed::parse(R"({"id":"x","label":"L","note":null,"extra":{"deep":[1]}})"));
    ASSERT_TRUE(ok.has_value()) << ok.error();
    EXPECT_FALSE(ok->note.has_value());
    EXPECT_EQ(ok->port, 993);

    // Author sets refuse_unknown, so an extra key is an error here and the message lists the known
    // fields.
    EXPECT_EQ(json::from_json<Author>(Parsed::parse(R"({"name":"a","site":"b"})")).error(),
              "unknown field `site`, expected `name` or `link`");
}

TEST(JsonRecord, ExpectedWords) {
    // Two words are joined by "or"; three switch to the "one of" list. The unknown-variant
    // messages in this file show both forms.
    EXPECT_EQ(json::expected_words({"a", "b"}), "`a` or `b`");
    EXPECT_EQ(json::expected_words({"a", "b", "c"}), "one of `a`, `b`, `c`");
}

// The kind is found by its key wherever it stands in the object, and both the key and its words
// are case-sensitive. With both sender fields absent, accountId is the one reported. An entry the
// chosen kind does not use is ignored, and an empty password still reads.
TEST(PasswordSourceJson, Cases) {
    struct Case {
        const char* what;
        const char* text;
        const char* message;  // empty when it reads
    } const cases[] = {
        {"tag after the field", R"({"password":"x","kind":"typed"})", ""},
        {"sender without senderId", R"({"kind":"sender","accountId":"a"})", "missing field `senderId`"},
        {"sender alone", R"({"kind":"sender"})", "missing field `accountId`"},
        {"auto with an extra entry", R"({"kind":"auto","password":"x"})", ""},
        {"tag in other case", R"({"kind":"Typed","password":"x"})",
         "unknown variant `Typed`, expected one of `none`, `auto`, `sender`, `typed`"},
        {"no tag", R"({"password":"x"})", "missing field `kind`"},
        {"bare word", R"("auto")", "invalid type: string \"auto\", expected internally tagged enum PasswordSource"},
        {"null tag", R"({"kind":null})", "invalid type: null, expected variant identifier"},
        {"typed with empty password", R"({"kind":"typed","password":""})", ""},
        {"sender id not text", R"({"kind":"sender","accountId":"a","senderId":3})",
         "invalid type: integer `3`, expected a string"},
        {"Kind is not the tag", R"({"Kind":"none"})", "missing field `kind`"},
    };
    for (const auto& c : cases) {
        auto r = read_password_source_json(Parsed::parse(c.text));
        if (std::string(c.message).empty()) {
            // The error is only fetched when there is one, since the message is built from a
            // result that may hold a value.
            EXPECT_TRUE(r.has_value()) << c.what << ": " << (r ? "" : r.error());
        } else {
            ASSERT_FALSE(r.has_value()) << c.what;
            EXPECT_EQ(r.error(), c.message) << c.what;
        }
    }
    auto typed = read_password_source_json(Parsed::parse(R"({"password":"x","kind":"typed"})"));
    // std::get throws when the variant holds another alternative, so this line checks the chosen
    // kind as well as the password.
    EXPECT_EQ(std::get<PasswordTyped>(*typed).password, "x");
    auto sender = read_password_source_json(Parsed::parse(R"({"senderId":"s","kind":"sender","accountId":"a"})"));
    EXPECT_EQ(std::get<PasswordFromSender>(*sender).account_id, "a");
    EXPECT_EQ(std::get<PasswordFromSender>(*sender).sender_id, "s");
}

}  // namespace
}  // namespace kz
