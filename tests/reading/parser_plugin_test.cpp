/*
 * Checks how parser_plugin_from_yaml turns YAML text into either a plugin value or an error
 * message. Successful reads are compared member by member, to pin down defaults, null handling,
 * verbatim texts and key order. Refused texts go through a helper that shortens the message, and a
 * table then compares its beginning. Patterns are plain strings at this stage, so nothing here
 * depends on whether one compiles. The tests share no state and can run in any order.
 */
#include "reading/parser_plugin.h"

#include <gtest/gtest.h>

namespace kz {
namespace {

// The reader's message without the excerpt it adds below the position line.
std::string read_failure(std::string_view text) {
    auto p = parser_plugin_from_yaml(text);
    // A text that unexpectedly reads gives this marker, which matches no expected message, so the
    // case fails and its output shows why.
    if (p) return "(read fine)";
    const std::string& m = p.error();
    // If the message has no colon at a line end, find returns npos and substr keeps the whole
    // text, so messages without an excerpt come through uncut.
    return m.substr(0, m.find(":\n"));
}

TEST(ParserPluginFormat, DefaultsOfTheSmallestPlugin) {
    auto p = parser_plugin_from_yaml("name: Bank\nfileTypes: [pdf]\n");
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(p->name, "Bank");
    EXPECT_EQ(p->description, "");
    EXPECT_EQ(p->version, 1u);
    EXPECT_EQ(p->fileTypes, std::vector<FileType>{FileType::Pdf});
    EXPECT_TRUE(p->dateFormats.empty());
    EXPECT_TRUE(p->fields.empty());
    // Absent optional members convert to false, so these lines test for presence, not for an empty
    // value.
    EXPECT_FALSE(p->openingBalance);
    EXPECT_FALSE(p->pdf);
    EXPECT_FALSE(p->table);
    EXPECT_EQ(p->sign, Sign::Auto);
    // Unlike the other lists, this one has a non-empty default. The parentheses stop the
    // preprocessor from splitting the braced list at its comma into extra macro arguments.
    EXPECT_EQ(p->creditMarkers, (std::vector<std::string>{"cr", "credit"}));
    EXPECT_TRUE(p->skip.empty());
    EXPECT_FALSE(p->balances);
    EXPECT_FALSE(p->library);
}

TEST(ParserPluginFormat, SectionDefaults) {
    // Mixes three ways of giving little: keys left out, keys with a null value (`ignore:`, `end:
    // ~`, `openingBalance:`) and explicit values that differ from the defaults (`creditMarkers:
    // []`, `version: 0`).
    auto p = parser_plugin_from_yaml(
        "name: Bank\nfileTypes: [pdf, csv, pdf]\n"
        "pdf:\n  start: '^\\d'\n  pattern: x\n  ignore:\n"
        "table:\n  sheet: 2024\n  columns: {date: Date, description: Text, amount: Amount}\n"
        "balances:\n  pattern: p\n  end: ~\n"
        "creditMarkers: []\nversion: 0\nopeningBalance:\nsign: crDr\n");
    ASSERT_TRUE(p) << p.error();
    // The repeated pdf is kept: reading neither merges nor refuses duplicates in this list.
    EXPECT_EQ(p->fileTypes.size(), 3u);
    EXPECT_EQ(p->pdf->start, "^\\d");
    EXPECT_TRUE(p->pdf->end.empty());
    EXPECT_TRUE(p->pdf->ignore.empty());
    // The unquoted 2024 looks like a YAML number, but a text member takes it as it is written.
    EXPECT_EQ(p->table->sheet, "2024");
    EXPECT_TRUE(p->table->headerContains.empty());
    EXPECT_EQ(p->table->columns.amount, "Amount");
    EXPECT_FALSE(p->table->columns.debit);
    EXPECT_EQ(p->balances->pattern, "p");
    EXPECT_FALSE(p->balances->start);
    EXPECT_FALSE(p->balances->dateField);
    EXPECT_TRUE(p->creditMarkers.empty()) << "an explicit empty list is not the default";
    // An explicit 0 stays 0; the default of 1 applies when the key is left out.
    EXPECT_EQ(p->version, 0u);
    EXPECT_FALSE(p->openingBalance);
    EXPECT_EQ(p->sign, Sign::CrDr);
}

TEST(ParserPluginFormat, TextsAreKeptAsWrittenAndFieldsInByteOrder) {
    auto p = parser_plugin_from_yaml(
        "name: '  Bank  '\nfileTypes: [csv]\nfields:\n  b: ' x '\n  a: '1'\n  Z: 2\n"
        "table:\n  sheet: ''\n  columns: {date: ' Date', description: d, debit: 5}\n");
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(p->name, "  Bank  ");
    std::vector<std::string> names;
    for (const auto& [k, v] : p->fields) names.push_back(k);
    // The text lists b, a, Z. Byte order puts upper case first, since Z is 0x5A, a is 0x61 and b
    // is 0x62.
    EXPECT_EQ(names, (std::vector<std::string>{"Z", "a", "b"}));
    EXPECT_EQ(p->fields.at("b"), " x ");
    EXPECT_EQ(p->table->sheet, "") << "an empty quoted sheet is a name";
    EXPECT_EQ(p->table->columns.date, " Date");
    EXPECT_EQ(p->table->columns.debit, "5");
}

TEST(ParserPluginFormat, ReadingFailures) {
    // Unknown-key messages list the accepted keys in exactly this order, so adding, renaming or
    // moving a top-level key in the reader means changing this string too.
    const std::string all_keys =
        "name, description, version, fileTypes, dateFormats, fields, openingBalance, pdf, table, sign, "
        "creditMarkers, skip, balances, library";
    // Positions count from 1. A wrong value is reported where it starts, an unknown key where the
    // key starts, and a missing key where its mapping starts: `pdf: {}` gives column 6. A value
    // left out counts as sitting right after the colon, so `name:` gives column 6 as well. Unknown
    // keys are reported ahead of missing ones: `file_types` is named although fileTypes is then
    // missing.
    struct Case {
        const char* what;
        const char* text;
        // Owns its text because some messages are joined at run time with the key list above.
        std::string message;
    } const cases[] = {
        {"empty text", "", "missing field `name`"},
        {"only a null", "~", "missing field `name` at line 1, column 1"},
        {"name before fileTypes", "description: x\n", "missing field `name` at line 1, column 1"},
        {"missing fileTypes", "name: a\n", "missing field `fileTypes` at line 1, column 1"},
        {"name null", "name:\nfileTypes: [pdf]\n", "invalid type: unit value, expected a string at line 1, column 6"},
        {"description null", "name: a\ndescription:\nfileTypes: [pdf]\n",
         "invalid type: unit value, expected a string at line 2, column 13"},
        {"fileTypes bare word", "name: a\nfileTypes: pdf\n", "expected sequence start at line 2, column 12"},
        {"unknown file type", "name: a\nfileTypes: [PDF]\n",
         "unknown variant `PDF`, expected one of pdf, csv, excel at line 2, column 13"},
        {"sign CrDr", "name: a\nfileTypes: [pdf]\nsign: CrDr\n",
         "unknown variant `CrDr`, expected one of auto, debitCredit, signed, crDr, balance at line 3, column 7"},
        {"sign credit", "name: a\nfileTypes: [pdf]\nsign: credit\n",
         "unknown variant `credit`, expected one of auto, debitCredit, signed, crDr, balance at line 3, column 7"},
        {"Fields", "name: a\nfileTypes: [pdf]\nFields: {}\n",
         "unknown field `Fields`, expected one of " + all_keys + " at line 3, column 1"},
        {"file_types", "name: a\nfile_types: [pdf]\n",
         "unknown field `file_types`, expected one of " + all_keys + " at line 2, column 1"},
        {"rule plugin key", "name: a\npriority: 5\n",
         "unknown field `priority`, expected one of " + all_keys + " at line 2, column 1"},
        {"field twice", "name: a\nfileTypes: [pdf]\nfields:\n  a: x\n  a: y\n",
         "duplicate mapping key: a (repeated keys are not accepted) at line 5, column 3"},
        {"version -1", "name: a\nfileTypes: [pdf]\nversion: -1\n", "invalid u32 at line 3, column 10"},
        {"two documents", "name: a\nfileTypes: [pdf]\n---\nname: b\n", "multiple YAML documents detected"},
        {"pdf empty mapping", "name: a\nfileTypes: [pdf]\npdf: {}\n", "missing field `start` at line 3, column 6"},
        {"pdf without pattern", "name: a\nfileTypes: [pdf]\npdf:\n  start: x\n",
         "missing field `pattern` at line 4, column 3"},
        {"pdf without start", "name: a\nfileTypes: [pdf]\npdf:\n  pattern: x\n",
         "missing field `start` at line 4, column 3"},
        {"pdf as text", "name: a\nfileTypes: [pdf]\npdf: lines\n", "expected mapping start at line 3, column 6"},
        {"pdf Start", "name: a\nfileTypes: [pdf]\npdf:\n  Start: x\n",
         "unknown field `Start`, expected one of start, end, ignore, pattern at line 4, column 3"},
        {"pdf start twice", "name: a\nfileTypes: [pdf]\npdf:\n  start: x\n  start: y\n",
         "duplicate mapping key: start"},
        {"pdf end as text", "name: a\nfileTypes: [pdf]\npdf:\n  start: x\n  pattern: y\n  end: Total\n",
         "expected sequence start at line 6, column 8"},
        {"pdf pattern null", "name: a\nfileTypes: [pdf]\npdf:\n  start: x\n  pattern: ~\n",
         "invalid type: unit value, expected a string at line 5, column 12"},
        {"table empty", "name: a\nfileTypes: [csv]\ntable: {}\n", "missing field `columns` at line 3, column 8"},
        {"columns null", "name: a\nfileTypes: [csv]\ntable:\n  columns:\n", "missing field `date`"},
        {"columns only date", "name: a\nfileTypes: [csv]\ntable:\n  columns: {date: D}\n",
         "missing field `description` at line 4, column 12"},
        {"columns as text", "name: a\nfileTypes: [csv]\ntable:\n  columns: Date\n",
         "expected mapping start at line 4, column 12"},
        {"balances only start", "name: a\nfileTypes: [pdf]\nbalances:\n  start: x\n",
         "missing field `pattern` at line 4, column 3"},
        {"balances date_field", "name: a\nfileTypes: [pdf]\nbalances:\n  pattern: x\n  date_field: d\n",
         "unknown field `date_field`, expected one of pattern, start, end, ignore, dateField at line 5, column 3"},
        {"library misspelt key", "name: a\nfileTypes: [pdf]\nlibrary:\n  statmentType: x\n",
         "unknown field `statmentType`, expected one of country, institution, statementType, emailDomains, "
         "author, maintainer, updated at line 4, column 3"},
        {"author key", "name: a\nfileTypes: [pdf]\nlibrary:\n  author: {name: x, mail: y}\n",
         "unknown field `mail`, expected one of name, link at line 4, column 21"},
        {"author without name", "name: a\nfileTypes: [pdf]\nlibrary:\n  author: {link: y}\n",
         "missing field `name` at line 4, column 11"},
    };
    for (const auto& c : cases) {
        const std::string got = read_failure(c.text);
        // Comparing the beginning lets a case leave out the position, as the one for two documents
        // does, while the others still fix line and column.
        EXPECT_TRUE(got.starts_with(c.message)) << c.what << ": " << got;
    }
}

TEST(ParserPluginFormat, NullSectionsAreAbsentAndNullListsEmpty) {
    auto p = parser_plugin_from_yaml(
        "name: a\nfileTypes: [pdf]\npdf: ~\ntable:\nbalances: null\nlibrary:\nskip:\ndateFormats: ~\n");
    ASSERT_TRUE(p) << p.error();
    // One expectation covers four sections: a single one that is present makes the whole condition
    // true and fails it. The null skip and dateFormats lists only have to read without an error
    // here.
    EXPECT_FALSE(p->pdf || p->table || p->balances || p->library);
    // An empty mapping is not null: it makes the section present with nothing set in it.
    auto q = parser_plugin_from_yaml("name: a\nfileTypes: [pdf]\nlibrary: {}\n");
    ASSERT_TRUE(q) << q.error();
    // Stops the test here if the section is absent, because the next line dereferences it.
    ASSERT_TRUE(q->library);
    EXPECT_FALSE(q->library->author);
}

}  // namespace
}  // namespace kz
