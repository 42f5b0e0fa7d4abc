#include "app/unicode_text.h"

#include <gtest/gtest.h>

#include "process_locale.h"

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
    EXPECT_EQ(unicode_lower("DATE Überweisung ÇA"), "date überweisung ça");
    EXPECT_EQ(unicode_lower("ΣΑΣ"), "σας") << "full lower-casing, final sigma included";
    EXPECT_EQ(unicode_lower("AB\xFF"), "ab\xFF") << "bytes that are not UTF-8 stay";
}

// Keys (row, goal and account ids) are made of lower-cased names, so a name
// must give the same key whatever locale the program runs under: the
// Unicode mapping, never Turkish dotless i.
class UnicodeLowerInLocale : public testing::InUserLocale {};

TEST_P(UnicodeLowerInLocale, IsTheSameInEveryLocale) {
    const struct {
        const char* text;
        const char* lowered;
    } cases[] = {
        {"KIZILAY Şube", "kizilay şube"},
        {"Kızılay Şube", "kızılay şube"},
        {"İSTANBUL", "i\u0307stanbul"},
        {"IBAN Überweisung", "iban überweisung"},
        {"Miete IMMO", "miete immo"},
        {"ΣΑΣ", "σας"},
    };
    for (const auto& c : cases) EXPECT_EQ(unicode_lower(c.text), c.lowered) << c.text;
    EXPECT_EQ(ascii_lower("INF İ"), "inf İ") << "ASCII letters only";
}

KZ_IN_EVERY_USER_LOCALE(UnicodeLowerInLocale);

TEST(UnicodeTextFolding, TrimsWhiteSpaceOfEveryKind) {
    struct Case {
        const char* text;
        const char* trimmed;
    } const cases[] = {
        {"  Rent \t\n", "Rent"},
        {"\v\f\r Rent", "Rent"},
        {"\xC2\xA0Rent\xE3\x80\x80", "Rent"},           // no-break space, ideographic space
        {"\xC2\x85Rent\xE2\x80\xA8", "Rent"},           // next line, line separator
        {"House  rent", "House  rent"},                 // inside stays
        {"\xE2\x80\x8BRent", "\xE2\x80\x8BRent"},       // zero-width space is not white space
        {"   ", ""},
        {"", ""},
        {" \xFF ", "\xFF"},                             // a stray byte is not white space
        {"Rent\xE2\x80\x80", "Rent"},                    // en quad, read from the end
        {"Rent\xC2\xA0\xA0", "Rent\xC2\xA0\xA0"},          // a stray continuation byte ends it
        {"Rent\xE2\x80\x80\x80 ", "Rent\xE2\x80\x80\x80"},  // so does one past a whole sequence
        {"Rent\xA0 ", "Rent\xA0"},
        {"\xC2 Rent", "\xC2 Rent"},                     // a broken lead byte is not white space
    };
    for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.text), c.trimmed) << c.text;
}

TEST(UnicodeTextFolding, LowerCasesByTheFullMapping) {
    EXPECT_EQ(unicode_lower("Gold COINS"), "gold coins");
    EXPECT_EQ(unicode_lower("\xC3\x84RGER"), "\xC3\xA4rger");                      // ÄRGER
    EXPECT_EQ(unicode_lower("\xCE\x9F\xCE\xA3"), "\xCE\xBF\xCF\x82");              // ΟΣ: final sigma
    EXPECT_EQ(unicode_lower("\xCE\xA3\xCE\x9F"), "\xCF\x83\xCE\xBF");              // ΣΟ: ordinary sigma
    EXPECT_EQ(unicode_lower("\xC4\xB0"), "i\xCC\x87");                             // İ becomes two characters
}

}  // namespace
}  // namespace kz
