/*
 * Compiles patterns through Pattern::compile and checks what found_in and first_match make of a
 * text. One group of tests fixes what the character classes match, partly by comparing results
 * with RE2 run on the output of unicode_pattern_text. The others cover refused patterns, error
 * wording, captured groups and long lines that do not match.
 */
#include "reading/pattern.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <string>

namespace kz {
namespace {

// A pattern that fails to compile counts as not found, so a row expecting false could pass by
// accident; the expectation inside records the failure anyway. gtest evaluates the streamed
// p.error() only when that expectation fails.
bool found(std::string_view pattern, std::string_view text) {
    auto p = Pattern::compile(pattern);
    EXPECT_TRUE(p) << pattern << ": " << p.error();
    return p && p->found_in(text);
}

// Anchored rows judge the whole text by characters, not bytes: U+24B6 takes three bytes in UTF-8,
// yet a single \w between ^ and $ must cover it.
TEST(Pattern, ClassesHaveTheirUnicodeMeaning) {
    struct Case {
        const char* pattern;
        const char* text;
        bool matches;
    } const cases[] = {
        {"^a\\sb$", "a\u00A0b", true},       // no-break space is white space
        {"^a\\sb$", "a\u3000b", true},
        {"^a\\sb$", "a\vb", true},
        {"^a\\Sb$", "a\u00A0b", false},
        {"^\\d+$", "\u0661\u0662", true},    // Arabic-Indic digits
        {"^\\D$", "\u0661", false},
        {"^\\w+$", "Caf\u00E9_1", true},
        {"^\\W$", "\u00E9", false},
        {"^\\w+$", "\u0915\u094D\u200D\u0937", true},  // a joiner inside a Devanagari word
        {"^\\w$", "\u24B6", true},                      // a circled letter is alphabetic
        {"^\\w$", "\u20AC", false},
        {"^[\\d,]+$", "1,\u0662", true},
        {"^[^\\s]+$", "a\u00A0b", false},
        {"^[\\w-]+$", "\u00E9t\u00E9-x", true},
        {"\\Q\\d\\E", "\\d", true},          // quoted text stays literal
        {"\\p{Greek}", "\u03B1", true},
        {"\\x{20AC}\\d", "\u20AC5", true},
        {"[[:digit:]]", "5", true},
        {"(?i)cafÉ", "CAFé", true},
        {"^$", "", true},
    };
    for (const auto& c : cases) EXPECT_EQ(found(c.pattern, c.text), c.matches) << c.pattern << " on " << c.text;
}

// A text of ASCII characters only is matched by a smaller program; every
// ASCII character must still fall in or out of each class as the Unicode
// meaning says.
TEST(Pattern, AsciiTextsMatchAsTheUnicodeClassesSay) {
    RE2::Options options;
    options.set_log_errors(false);
    for (const char* pattern : {"\\d", "\\D", "\\s", "\\S", "\\w", "\\W", "[\\d]", "[\\D]", "[\\s]", "[\\w]",
                                "[^\\d]", "[^\\D]", "[^\\s]", "[^\\w]", "[\\d,.]", "(?i)[\\w-]"}) {
        auto p = Pattern::compile(std::string("^") + pattern + "$");
        ASSERT_TRUE(p) << pattern;
        const RE2 unicode(unicode_pattern_text(std::string("^") + pattern + "$").value(), options);
        // Stops at 127 because a larger byte alone is not valid UTF-8. The count-and-character
        // constructor keeps character 0 as a text of length one.
        for (int c = 0; c < 128; ++c) {
            const std::string text(1, static_cast<char>(c));
            EXPECT_EQ(p->found_in(text), RE2::FullMatch(text, unicode)) << pattern << " on character " << c;
        }
    }
    const char* row = "^(?P<date>\\S+) (?P<description>.+?) (?P<amount>-?[\\d,]+\\.\\d\\d)\\s+(?P<balance>\\w+)$";
    auto p = Pattern::compile(row);
    ASSERT_TRUE(p);
    // The lazy description first tries "CARD" with 12.50 as the amount, but the balance would then
    // be GROCER, with more text before the end, so it grows to the last amount. The \v before the
    // balance must count as \s.
    const auto m = p->first_match("03/01/2024 CARD 12.50 GROCER -42.10\v 1_157");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->group("description"), "CARD 12.50 GROCER");
    EXPECT_EQ(m->group("amount"), "-42.10");
    EXPECT_EQ(m->group("balance"), "1_157");
}

TEST(Pattern, WordBoundariesAreAsciiOnes) {
    EXPECT_TRUE(found("\\bUPI\\b", "PAID UPI 1234"));
    EXPECT_FALSE(found("\\bUPI\\b", "PAIDUPI1234"));
    EXPECT_TRUE(found("a\\B", "ab"));
}

TEST(Pattern, WhatCannotBeSaidIsRefused) {
    // Only these negated classes inside brackets are refused: [\D] compiles in the ASCII test, and
    // so do [^\s] and [^\w], which negate the whole bracket.
    for (const char* p : {"[\\S]", "[a\\W]"}) {
        auto r = Pattern::compile(p);
        EXPECT_FALSE(r) << p;
    }
    for (const char* p : {"(?=a)", "(a)\\1", "(", "a{2,1}"}) {  // the engine's own refusals
        auto r = Pattern::compile(p);
        EXPECT_FALSE(r) << p;
    }
}

TEST(Pattern, MessagesSpeakOfTheTextAsWritten) {
    // The message must quote \d as the caller typed it, not a rewritten form of the class.
    EXPECT_EQ(Pattern::compile("\\d(").error(), "missing ): \\d(");
}

TEST(Pattern, GroupsByNameAndNumber) {
    auto p = Pattern::compile("(?P<date>\\d+)(?: (?P<type>CR))?(x)?");
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->has_group("date"));
    EXPECT_TRUE(p->has_group("type")) << "present although optional";
    EXPECT_FALSE(p->has_group("amount"));
    // The leftmost match wins, so date is 12 although only 13 is followed by CR. The (?: ) group
    // takes no number, which makes (x) group 3.
    auto m = p->first_match("on 12 and 13 CR");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->group("date"), "12");
    EXPECT_FALSE(m->group("type")) << "took no part in the match";
    EXPECT_FALSE(m->group(3));
    EXPECT_EQ(m->group(0), "12");
    EXPECT_FALSE(m->group("amount"));
}

// Nested quantifiers on a long line that does not match: a backtracking
// engine takes exponential time here; RE2 answers in one pass.
TEST(Pattern, HostilePatternRunsInLinearTime) {
    // The closing "!" rules out a match at the very end of the line, after every way of splitting
    // the run of a's has become possible.
    auto p = Pattern::compile("^(\\w+\\s?)*(a+)+$");
    ASSERT_TRUE(p);
    const std::string line = std::string(200'000, 'a') + "!";
    EXPECT_FALSE(p->found_in(line));
    EXPECT_FALSE(p->first_match(line));
    auto q = Pattern::compile("(x+x+)+y");
    ASSERT_TRUE(q);
    EXPECT_FALSE(q->found_in(std::string(100'000, 'x')));
}

}  // namespace
}  // namespace kz
