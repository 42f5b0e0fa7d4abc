#include "rules/unicode_text.h"

#include <gtest/gtest.h>

namespace kz {
namespace {

TEST(UnicodeText, LowerCase) {
    struct Case {
        const char* text;
        const char* lower;
    } const cases[] = {
        {"Non-Essential", "non-essential"},
        {"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"},        // ÉTÉ
        {"\xC4\xB0", "i\xCC\x87"},                         // İ becomes i and a combining dot
        {"\xCE\xA3\xCE\x9F", "\xCF\x83\xCE\xBF"},          // ΣΟ
        {"\xE2\x84\xAA", "k"},                             // Kelvin sign
        {"a\xFF" "B", "a\xFF" "b"},                        // bytes that are not UTF-8 stay
    };
    for (const auto& c : cases) EXPECT_EQ(lower_case(c.text), c.lower) << c.text;
}

TEST(UnicodeText, Trim) {
    EXPECT_EQ(trim_white_space(" \t\xC2\xA0x y\xE3\x80\x80\r\n"), "x y");  // no-break and ideographic spaces
    EXPECT_EQ(trim_white_space("\xE2\x80\x8B" "x"), "\xE2\x80\x8B" "x");    // a zero-width space is no white space
    EXPECT_EQ(trim_white_space("\xC2\x85\xE2\x80\xA8"), "");
    EXPECT_EQ(trim_white_space(""), "");
}

}  // namespace
}  // namespace kz
