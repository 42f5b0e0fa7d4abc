/*
 * Checks how the text of a date becomes a calendar date. The tests run parse_row_date through a
 * helper that turns the result back into ISO text, so a refused text and a wrong day both show up
 * as a plain difference between strings. An empty format list selects the built-in formats, while
 * a list given by the caller replaces them.
 */
#include "reading/dates.h"

#include "app/date_text.h"

#include <gtest/gtest.h>

namespace kz {
namespace {

// A text that no format reads gives "none", so one table can hold refusals beside dates.
std::string read(const std::vector<std::string>& formats, std::string_view text) {
    const auto d = parse_row_date(text, formats);
    return d ? date_text(*d) : "none";
}

TEST(Dates, BuiltinFormats) {
    struct Case {
        const char* text;
        const char* date;
    } const cases[] = {
        {"2026-06-30", "2026-06-30"},
        {"30/06/2026", "2026-06-30"},
        {"3/6/2026", "2026-06-03"},
        {"30-06-2026", "2026-06-30"},
        {"30.06.2026", "2026-06-30"},
        {"30 Jun 2026", "2026-06-30"},
        {"30 JUN 2026", "2026-06-30"},
        {"30-jun-2026", "2026-06-30"},
        {"30 June 2026", "2026-06-30"},
        {"Jun 30 2026", "2026-06-30"},
        {"June 30, 2026", "2026-06-30"},      // comma becomes a space
        {"30 June, 2026", "2026-06-30"},
        {"30/06/26", "2026-06-30"},
        {"30-06-26", "2026-06-30"},           // not a two-digit year by %Y-%m-%d
        {"30-06-70", "1970-06-30"},
        {"01-01-69", "2069-01-01"},
        {"30 Jun 26", "2026-06-30"},
        {"30-Jun-99", "1999-06-30"},
        {"2 0 2 6 -0 6 -3 0", "2026-06-30"},  // spaced out by the text extraction
        {"30Jun2026", "2026-06-30"},          // a format space may match none
        {"  30   Jun\u00A02026 ", "2026-06-30"},
        {"31/02/2026", "none"},
        {"29/02/2024", "2024-02-29"},
        {"30/06/2026 x", "none"},             // the whole text must be covered
        {"30 Juni 2026", "none"},
        {"30 Sept 2026", "none"},
        {"12026-06-30", "none"},
        {"", "none"},
    };
    for (const auto& c : cases) EXPECT_EQ(read({}, c.text), c.date) << "[" << c.text << "]";
}

TEST(Dates, PluginFormatsOnly) {
    EXPECT_EQ(read({"%d-%m-%Y"}, "2026-06-30"), "none") << "no built-in fallback";
    // The first format fails on this text and the second reads it, so one failure does not end the
    // search.
    EXPECT_EQ(read({"%d-%m-%Y", "%Y%m%d"}, "20260630"), "2026-06-30");
    EXPECT_EQ(read({"%d/%m/%Y %H:%M"}, "30/06/2026 14:05"), "2026-06-30");
    EXPECT_EQ(read({"%a %d %b %Y"}, "Tue, 30 Jun 2026"), "2026-06-30");
    // Hour 25 refuses the whole text although its date part is good: time parts are checked, not
    // just stepped over.
    EXPECT_EQ(read({"%Y-%m-%dT%H:%M:%S"}, "2026-06-30T25:00:00"), "none");
    EXPECT_EQ(read({"%e.%-m.%Y"}, "3.6.2026"), "2026-06-03");
    EXPECT_EQ(read({"%d %% %m %Y"}, "3 % 6 2026"), "2026-06-03");
    EXPECT_EQ(read({"%d %q %Y"}, "3 x 2026"), "none") << "an unknown directive reads nothing";
    EXPECT_EQ(read({"%m/%Y"}, "06/2026"), "none") << "a date needs a day";
    EXPECT_EQ(parse_statement_date({}, "30 Jun, 2026"), std::nullopt) << "the comma is only dropped for row dates";
}

}  // namespace
}  // namespace kz
