#include "app/unicode_text.h"

#include <gtest/gtest.h>

namespace kz {
namespace {

TEST(UnicodeText, WhiteSpace) {
    EXPECT_EQ(collapse_whitespace("\ta\u00A0\u00A0b\nc\u3000 d\u2028"), "a b c d");
    EXPECT_EQ(collapse_whitespace(" \t\u00A0\u0085 "), "");
    EXPECT_EQ(trim_white_space("\u202F x y \u205F"), "x y");
    EXPECT_EQ(trim_white_space("\u200B x"), "\u200B x") << "a zero-width space is not white space";
    EXPECT_EQ(strip_whitespace("2 0\u00A02 6"), "2026");
    EXPECT_TRUE(has_white_space("a\u1680b"));
    EXPECT_FALSE(has_white_space("a\xC2"));  // a broken sequence stands for itself
    EXPECT_EQ(collapse_whitespace("a\xC2 b"), "a\xC2 b");
}

TEST(UnicodeText, LowerCase) {
    EXPECT_EQ(lower_case("DATE Überweisung ÇA"), "date überweisung ça");
    EXPECT_EQ(lower_case("ΣΑΣ"), "σας") << "full lower-casing, final sigma included";
    EXPECT_EQ(lower_case("AB\xFF"), "ab\xFF") << "bytes that are not UTF-8 stay";
}

}  // namespace
}  // namespace kz
