/*
 * Checks the CSV reader and writer in three ways: against expected records, against Python's csv
 * module reading the same files, and by writing random tables and reading them back. Python serves
 * as the outside judge of the dialect, so a mistake shared by our reader and writer still shows.
 * The random tests cover combinations that the listed cases don't.
 */
#include "kvr/csv_dialect.h"

#include <gtest/gtest.h>

#include <random>

#include "kvr/python_csv.h"
#include "temp_folder.h"

namespace kz {
namespace {

using testing::TempFolder;

struct ReadCase {
    const char* what;
    std::string bytes;
    CsvRows expected;
    bool python_agrees = true;  // false where the dialect differs on purpose
};

// A hex escape takes in every hex digit that follows it, so the case with a later mark splits its
// literal: otherwise the b would become part of the last byte.
std::vector<ReadCase> read_cases() {
    return {
        {"plain records", "id,name\n1,a\n", {{"id", "name"}, {"1", "a"}}},
        {"CRLF endings", "id,name\r\n1,a\r\n", {{"id", "name"}, {"1", "a"}}},
        {"CR endings", "id,name\r1,a\r", {{"id", "name"}, {"1", "a"}}},
        {"no final line break", "a,b\n1,2", {{"a", "b"}, {"1", "2"}}},
        {"empty lines skipped", "\n\na\r\n\r\n\rb\n\n", {{"a"}, {"b"}}},
        {"byte-order mark skipped", "\xEF\xBB\xBFid,x\n", {{"id", "x"}}},
        {"quoted comma and line breaks", "\"a,b\",\"l1\nl2\",\"c\r\nd\"\n", {{"a,b", "l1\nl2", "c\r\nd"}}},
        {"doubled quotes", "\"say \"\"hi\"\"\",x\n", {{"say \"hi\"", "x"}}},
        {"quote inside a plain field is content", "a\"b,c\n", {{"a\"b", "c"}}},
        {"text after a closing quote is content", "\"ab\"c,d\n", {{"abc", "d"}}},
        {"blanks kept", " a , b \n", {{" a ", " b "}}},
        {"empty fields", ",,\n", {{"", "", ""}}},
        {"the empty record", "\"\"\n", {{""}}},
        {"ragged records", "a,b,c\n1\n1,2,3,4\n", {{"a", "b", "c"}, {"1"}, {"1", "2", "3", "4"}}},
        {"unclosed quote runs to the end", "\"abc\ndef", {{"abc\ndef"}}},
        {"UTF-8 text", "caf\xC3\xA9,\xE2\x82\xAC\n", {{"caf\xC3\xA9", "\xE2\x82\xAC"}}},
        {"a mark later on is content", "a\n\xEF\xBB\xBF" "b\n", {{"a"}, {"\xEF\xBB\xBF" "b"}}},
        {"empty input", "", {}},
        // python refuses fields past 128 KiB; Kavero's files have no such limit.
        {"a very long field", std::string(200'000, 'x') + "\n", {{std::string(200'000, 'x')}}, false},
    };
}

TEST(KvrCsvDialect, ReadsEachCaseAsPythonsCsvDoes) {
    TempFolder folder;
    const auto cases = read_cases();
    std::vector<std::filesystem::path> files;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        files.push_back(folder / ("case" + std::to_string(i) + ".csv"));
        folder.write(files.back().filename(), cases[i].bytes);
    }
    // The files are all written first so that one call reads them; the answers are matched to the
    // cases by position, which the size check below makes valid.
    const auto python = testing::python_csv_records(files);
    ASSERT_EQ(python.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        const auto ours = read_kvr_csv(c.bytes);
        ASSERT_TRUE(ours.has_value()) << c.what << ": " << ours.error();
        EXPECT_EQ(*ours, c.expected) << c.what;
        if (c.python_agrees) {
            EXPECT_EQ(python[i], nlohmann::json(c.expected)) << c.what;
        }
    }
}

TEST(KvrCsvDialect, RefusesTextThatIsNotUtf8NamingWhere) {
    // The position is counted in several ways. The first two lines take 8 and 5 bytes, so the bad
    // record starts at byte 13. Records and fields count from 0, with the header as record 0,
    // while lines count from 1. The last index is within the field, where b is byte 0 and the bad
    // byte is 1.
    const auto read = read_kvr_csv("id,name\n1,ok\n2,b\xFFz\n");
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(),
              "CSV parse error: record 2 (line 3, field: 1, byte: 13): invalid utf-8: invalid UTF-8 in field 1 near "
              "byte index 1");
}

struct WriteCase {
    const char* what;
    CsvRow fields;
    std::string expected;
};

TEST(KvrCsvDialect, WritesQuotesOnlyWhereNeeded) {
    // A record with no field and one with a single empty field are both written as a pair of
    // quotes, because the reader skips empty lines and the record would be lost. Two empty fields
    // need no quotes, as their comma already makes the line non-empty.
    const std::vector<WriteCase> cases{
        {"plain", {"1", "a b", ""}, "1,a b,\n"},
        {"comma", {"a,b"}, "\"a,b\"\n"},
        {"quote doubled", {"say \"hi\""}, "\"say \"\"hi\"\"\"\n"},
        {"line feed", {"l1\nl2"}, "\"l1\nl2\"\n"},
        // A bare CR would otherwise end the record when read back.
        {"carriage return", {"l1\rl2"}, "\"l1\rl2\"\n"},
        {"blanks around stay unquoted", {" x "}, " x \n"},
        {"no field", {}, "\"\"\n"},
        {"one empty field", {""}, "\"\"\n"},
        {"two empty fields", {"", ""}, ",\n"},
    };
    for (const auto& c : cases) {
        std::string out;
        append_kvr_csv_record(out, c.fields);
        EXPECT_EQ(out, c.expected) << c.what;
    }
}

TEST(KvrCsvDialect, WrittenTablesReadBackInPython) {
    TempFolder folder;
    const CsvRow header{"id", "note"};
    const CsvRows rows{{"1", "a,b"}, {"2", "x\r\ny"}, {"3", "q\"q"}, {"4", "cr\ronly"}, {""}, {"5", " pad "}};
    folder.write("t.csv", write_kvr_csv(header, rows));
    // The header is an ordinary first record to both readers, so it leads the expected rows.
    CsvRows expected{header};
    expected.insert(expected.end(), rows.begin(), rows.end());
    const auto python = testing::python_csv_records({folder / "t.csv"});
    ASSERT_EQ(python.size(), 1u);
    EXPECT_EQ(python[0], nlohmann::json(expected));
    EXPECT_EQ(read_kvr_csv(folder.read("t.csv")).value(), expected);
}

// The reader's own records written and read again: a record of no fields
// comes back as one empty field, the only form the dialect has for it.
CsvRows normalised(CsvRows rows) {
    for (auto& r : rows) {
        if (r.empty()) r.push_back("");
    }
    return rows;
}

TEST(KvrCsvDialect, RandomBytesNeverCrashAndRoundTrip) {
    // A fixed seed gives the same inputs on each run, so a failure can be repeated.
    std::mt19937 random(20240131);
    // Mostly characters that steer the parser, with the two bytes of an é drawn singly, so that
    // valid and broken sequences both occur, and 0xFF, which UTF-8 never uses. The NUL is appended
    // separately because a string made from a literal stops at the first one.
    const std::string alphabet = std::string("ab ,\"\r\n\xC3\xA9\xFF") + '\0';
    for (int round = 0; round < 2000; ++round) {
        std::string bytes;
        const int length = static_cast<int>(random() % 60);
        for (int i = 0; i < length; ++i) bytes += alphabet[random() % alphabet.size()];
        const auto read = read_kvr_csv(bytes);
        if (!read) continue;  // a refusal is a fine answer; a crash is not
        std::string written;
        for (const auto& r : *read) append_kvr_csv_record(written, r);
        const auto again = read_kvr_csv(written);
        ASSERT_TRUE(again.has_value()) << again.error();
        // The input is printed with its control characters escaped, so a failing case can be
        // copied into the list above.
        EXPECT_EQ(*again, normalised(*read)) << ::testing::PrintToString(bytes);
    }
}

TEST(KvrCsvDialect, RandomTablesRoundTrip) {
    std::mt19937 random(7);
    // Separate pieces for CR, LF and the pair let line breaks meet quotes and commas in any order.
    // Each piece is valid UTF-8, so unlike the test above a refused read is a failure here.
    const std::vector<std::string> pieces{"a", "Z9", " ", ",", "\"", "\r", "\n", "\r\n", "\xE2\x82\xAC", ""};
    for (int round = 0; round < 500; ++round) {
        CsvRows rows;
        const int count = 1 + static_cast<int>(random() % 6);
        for (int r = 0; r < count; ++r) {
            CsvRow row;
            // From 0 to 4 fields, so records with no field do occur, and the comparison has to go
            // through normalised.
            const int fields = static_cast<int>(random() % 5);
            for (int f = 0; f < fields; ++f) {
                std::string field;
                const int n = static_cast<int>(random() % 4);
                for (int k = 0; k < n; ++k) field += pieces[random() % pieces.size()];
                row.push_back(field);
            }
            rows.push_back(row);
        }
        std::string written;
        for (const auto& r : rows) append_kvr_csv_record(written, r);
        const auto read = read_kvr_csv(written);
        ASSERT_TRUE(read.has_value()) << read.error();
        EXPECT_EQ(*read, normalised(rows));
    }
}

}  // namespace
}  // namespace kz
