#include "app/percent_decode.h"

#include <gtest/gtest.h>

namespace kz {
namespace {

TEST(PercentDecode, Cases) {
    struct Case {
        const char* in;
        const char* out;
    } const cases[] = {
        {"index%2Ehtml", "index.html"},
        {"a%20b", "a b"},
        {"%41%62", "Ab"},
        {"100%", "100%"},           // lone percent stays
        {"%4", "%4"},               // truncated escape stays
        {"%zz", "%zz"},             // not hex
        {"%C3%A9t%C3%A9", "\xC3\xA9t\xC3\xA9"},
        {"%FF", "\xEF\xBF\xBD"},    // not UTF-8: replacement character
        {"%C3", "\xEF\xBF\xBD"},    // cut short
        {"%E2%82", "\xEF\xBF\xBD"}, // one replacement for the maximal subpart
        {"%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(percent_decode(c.in), c.out) << c.in;
}

TEST(PercentDecode, ValidUtf8IsKept) {
    const std::string text = "plain \xF0\x9F\x92\xB0 money \xE2\x82\xAC";
    EXPECT_EQ(to_valid_utf8(text), text);
}

}  // namespace
}  // namespace kz
