/*
 * Pins the exact error texts of the base64 and UTF-8 checks, offsets included, besides what they
 * accept. Each table runs through one loop, and a wrong number in a message fails as surely as a
 * wrong verdict.
 */
#include <gtest/gtest.h>

#include "app/base64.h"
#include "backup/utf8_text.h"

namespace kz {
namespace {

TEST(Base64, EncodesPaddedAndDecodesStrictly) {
    struct Case {
        std::string bytes, text;
    } round[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {std::string("\xff\xfe\x00", 3), "//4A"}};
    for (const auto& c : round) {
        EXPECT_EQ(base64_encode(c.bytes), c.text);
        EXPECT_EQ(base64_decode_checked(c.text).value(), c.bytes);
    }
    // Symbols are reported as decimal byte values and offsets count from zero. In Zh== the h (104)
    // stands for 33, binary 100001, whose low four bits belong to no byte and must be zero, as in
    // Zg==.
    struct Bad {
        std::string text, message;
    } bad[] = {
        {"Zg", "Invalid padding"},
        {"Zg=", "Invalid padding"},
        {"Zm9v Zg==", "Invalid symbol 32, offset 4."},
        {"Zm9\nv", "Invalid symbol 10, offset 3."},
        {"Zh==", "Invalid last symbol 104, offset 1."},
        {"Zm9=", "Invalid last symbol 57, offset 2."},
        {"Zm9vZ", "Invalid input length: 5"},
        {"Zg==Zg==", "Invalid symbol 61, offset 2."},
        {"Zm9v====", "Invalid padding"},
    };
    for (const auto& c : bad) {
        const auto decoded = base64_decode_checked(c.text);
        ASSERT_FALSE(decoded) << c.text;
        EXPECT_EQ(decoded.error().text(), c.message) << c.text;
    }
}

// The length counts the lead byte and the continuation bytes that fit before the break: E2 82
// followed by ( gives 2, and ED A0 gives 1 because A0 may not follow ED.
TEST(Utf8Text, NamesTheFirstBadSequence) {
    struct Case {
        std::string bytes, message;
    } cases[] = {
        {"plain ü €", ""},
        {"ab\xff", "invalid utf-8 sequence of 1 bytes from index 2"},
        {"a\xc3(", "invalid utf-8 sequence of 1 bytes from index 1"},
        {"a\xe2\x82(", "invalid utf-8 sequence of 2 bytes from index 1"},
        {"\xf0\x9f\x94(", "invalid utf-8 sequence of 3 bytes from index 0"},
        {"\xed\xa0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // a surrogate
        {"\xc0\xaf", "invalid utf-8 sequence of 1 bytes from index 0"},      // overlong
        {"ok\xe2\x82", "incomplete utf-8 byte sequence from index 2"},
    };
    for (const auto& c : cases) {
        const auto text = utf8_text(c.bytes);
        if (c.message.empty()) {
            EXPECT_TRUE(text);
        } else {
            ASSERT_FALSE(text) << c.message;
            EXPECT_EQ(text.error().text(), c.message);
        }
    }
}

}  // namespace
}  // namespace kz
