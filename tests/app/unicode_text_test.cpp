#include "app/unicode_text.h"

#include <gtest/gtest.h>

namespace kz {
namespace {

TEST(UnicodeText, TrimsWhiteSpaceOfEveryKind) {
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
    };
    for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.text), c.trimmed) << c.text;
}

TEST(UnicodeText, LowerCasesByTheFullMapping) {
    EXPECT_EQ(unicode_lower("Gold COINS"), "gold coins");
    EXPECT_EQ(unicode_lower("\xC3\x84RGER"), "\xC3\xA4rger");                      // ÄRGER
    EXPECT_EQ(unicode_lower("\xCE\x9F\xCE\xA3"), "\xCE\xBF\xCF\x82");              // ΟΣ: final sigma
    EXPECT_EQ(unicode_lower("\xCE\xA3\xCE\x9F"), "\xCF\x83\xCE\xBF");              // ΣΟ: ordinary sigma
    EXPECT_EQ(unicode_lower("\xC4\xB0"), "i\xCC\x87");                             // İ becomes two characters
}

}  // namespace
}  // namespace kz
