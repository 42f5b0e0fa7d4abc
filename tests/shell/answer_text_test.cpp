/*
 * Checks that ascii_json_text rewrites characters beyond ASCII as JSON escapes without changing
 * what the JSON means, and that it hands some texts back untouched. Each escaped result is
 * compared as text and then parsed beside its source.
 */
#include "shell/answer_text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kz {
namespace {

TEST(AnswerText, EscapesCharactersBeyondAsciiAndMeansTheSame) {
    const struct {
        std::string text;
        std::string sent;
    } cases[] = {
        {R"([{"description":"GROCER MARKET 17","amount":-2.5}])", R"([{"description":"GROCER MARKET 17","amount":-2.5}])"},
        {"[\"Bäckerei Müller\",\"5 €\"]", R"(["B\u00e4ckerei M\u00fcller","5 \u20ac"])"},
        {"{\"note\":\"\xF0\x9F\x98\x80 party\",\"amount\":1}", R"({"note":"\ud83d\ude00 party","amount":1})"},
        {"\"caf\xC3\xA9 \\u00e9\"", R"("caf\u00e9 \u00e9")"},  // an escape already there stays
        {"", ""},
    };
    for (const auto& c : cases) {
        const auto sent = ascii_json_text(c.text);
        EXPECT_EQ(sent, c.sent) << c.text;
        // Empty text is no JSON document, and parsing it would throw.
        if (!c.text.empty()) {
            EXPECT_EQ(nlohmann::json::parse(sent), nlohmann::json::parse(c.text)) << c.text;
        }
    }
}

TEST(AnswerText, LeavesTextThatEscapingWouldNotMakeSmallerAndTextThatIsNotUtf8) {
    // Each of the six letters takes two bytes in UTF-8 and six as an escape, so 12 bytes would
    // become 36.
    const std::string mostly_cyrillic = "[\"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\"]";  // "Привет"
    EXPECT_EQ(ascii_json_text(mostly_cyrillic), mostly_cyrillic);
    // One bad sequence leaves the whole text as it is: even the valid euro sign is not escaped.
    const std::string broken = "[\"a\xC3\",\"\xE2\x82\xAC\"]";  // a cut sequence, then a euro sign
    EXPECT_EQ(ascii_json_text(broken), broken);
}

}  // namespace
}  // namespace kz
