/*
 * Checks content_text_cost, which walks a PDF content stream and adds up the text-showing
 * operators and the decoded bytes they show. For a drawn XObject it calls back with the name and
 * adds the cost returned. The walk ends early once either total exceeds its limit.
 */
#include "reading/pdf_content_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kz {
namespace {

// The largest 64-bit value in both fields, which no count can exceed, so the walk reaches the end
// of the content.
constexpr TextCost kNoLimit{~0ull, ~0ull};

TextCost cost_of(std::string_view content) {
    return content_text_cost(content, kNoLimit, [](std::string_view) { return TextCost{}; });
}

// Bytes are counted after decoding: \101, \102, \10, x and \0 make five, and eleven hex digits
// make six because the odd last one still fills a byte. A show counts even when its operand is no
// string, hence two shows and no bytes for the dictionary and the number.
TEST(PdfContentText, CountsShowsAndTheDecodedBytesTheyShow) {
    struct Case {
        const char* what;
        std::string content;
        std::uint64_t shows;
        std::uint64_t bytes;
    } const cases[] = {
        {"a plain show", "BT /F1 12 Tf (Total) Tj ET", 1, 5},
        {"nested parentheses", "(a(b)c) Tj", 1, 5},
        {"escaped parentheses and backslash", "(a\\(b) Tj (a\\)b\\\\) Tj", 2, 7},
        {"octal escapes of one to three digits", "(\\101\\102\\10x\\0) Tj", 1, 5},
        {"a backslash before a line end joins lines", "(line\\\r\nnext) Tj", 1, 8},
        {"a CR LF inside a string is one byte", "(a\r\nb) Tj (a\rb) Tj", 2, 6},
        {"an operator inside a string is text", "(x Tj y Tj) Tj", 1, 9},
        {"a hex string is half its digits", "<48656C6C6F> Tj", 1, 5},
        {"hex digits with spaces and an odd last one", "<48 65 6C 6C 6F 7> Tj", 1, 6},
        {"a TJ array counts the strings it holds directly", "[(Ab) -120 (cd) [(ef)] <0102>] TJ", 1, 6},
        {"quote operators", "1 2 (q) \" (r) '", 2, 2},
        {"comments show nothing", "% (hidden) Tj\n(s) Tj", 1, 1},
        {"an inline image holding Tj", "BI /W 4 /H 1 /BPC 8 /CS /G ID Tj (x) Tj EI (y) Tj", 1, 1},
        {"a show whose operand is no text", "<< /A (zz) >> Tj 12 Tj", 2, 0},
        {"operators without white space between", "(a)Tj(b)Tj", 2, 2},
        {"a string the stream ends inside", "(a) Tj (unclosed Tj", 1, 1},
        {"a stray close is no operand", "(a) ) Tj", 1, 0},
    };
    for (const auto& c : cases) {
        const TextCost cost = cost_of(c.content);
        EXPECT_EQ(cost.shows, c.shows) << c.what;
        EXPECT_EQ(cost.bytes, c.bytes) << c.what;
    }
}

TEST(PdfContentText, AsksForEachDrawnXObjectByItsDecodedName) {
    std::vector<std::string> asked;
    // #6d is the hex escape for m, so the second name arrives as /Fm2, slash included. A string or
    // an array before Do triggers no call, leaving two calls at 10 shows and 100 bytes each.
    const TextCost cost = content_text_cost("/Fm1 Do q /F#6d2 Do Q (x) Do [/Fm3] Do", kNoLimit, [&](std::string_view name) {
        asked.emplace_back(name);
        return TextCost{10, 100};
    });
    EXPECT_EQ(asked, (std::vector<std::string>{"/Fm1", "/Fm2"}));
    EXPECT_EQ(cost.shows, 20u);
    EXPECT_EQ(cost.bytes, 200u);
}

TEST(PdfContentText, StopsOnceTheLimitIsPassed) {
    std::string content;
    for (int i = 0; i < 1000; ++i) content += "(abc) Tj ";
    int forms = 0;
    content += "/Fm1 Do";
    // Reaching a limit does not stop the walk, passing it does: the sixth show is the first above
    // 5. The form at the end is therefore never asked for.
    const TextCost shows = content_text_cost(content, {5, ~0ull}, [&](std::string_view) {
        ++forms;
        return TextCost{};
    });
    EXPECT_EQ(shows.shows, 6u);
    EXPECT_EQ(forms, 0);
    // Each show adds three bytes, so the totals run 3, 6, 9, 12 and the walk ends at the first one
    // above 10.
    const TextCost bytes = content_text_cost(content, {~0ull, 10}, [](std::string_view) { return TextCost{}; });
    EXPECT_EQ(bytes.bytes, 12u);
}

}  // namespace
}  // namespace kz
