/*
 * Checks how one statement's bytes are read with a parser plugin into a real database, and which
 * plugin then owns the stored statement. The statement is looked up by the hash of its bytes, so
 * reads of the same bytes under different plugin names meet at one entry. A read returns its row
 * count and explains a skip in the result passed to it. What the parser refused is checked on its
 * own, from a hand-built parse output without a database.
 */
#include "store/read_with_parser.h"

#include <gtest/gtest.h>

#include "../reading/reading_test_support.h"
#include "../temp_folder.h"
#include "bank_parser.h"
#include "reading/parser_validation.h"
#include "records/json_record.h"

namespace kz {
namespace {

using testing::kBankParser;

// The reads build on one another in one database, so their order matters: a-parser.yaml must own
// the statement before b-parser.yaml is turned away and then allowed to replace it.
TEST(ReadWithParser, StoresReplacesOrKeepsAnotherPluginsStatement) {
    testing::TempFolder folder;
    auto connection = open_database(folder / "db.sqlite");
    ASSERT_TRUE(connection);
    const auto plugin = compile_parser_plugin(kBankParser);
    ASSERT_TRUE(plugin);
    const RulePlugins rules;
    const std::string bytes = testing::fixture_bytes("statement.pdf");
    const auto path = testing::reading_fixture("statement.pdf");
    const auto read = [&](std::string_view plugin_file, bool replace, FileParseResult& result) {
        return read_statement_with_parser(*connection, ParserRun{*plugin, plugin_file, replace, rules}, path, bytes,
                                          {std::nullopt}, result);
    };
    FileParseResult first;
    EXPECT_EQ(read("a-parser.yaml", false, first), 4u);
    FileParseResult again;
    EXPECT_EQ(read("a-parser.yaml", false, again), 4u);  // its own statement is always read again
    FileParseResult other;
    EXPECT_EQ(read("b-parser.yaml", false, other), 0u);
    EXPECT_EQ(other.skipped, "already read by a-parser.yaml");
    EXPECT_EQ(other.stored_by, "a-parser.yaml");
    // A skipped file still writes every key, with null for the missing error. Both paths stay
    // empty although the read was given one.
    EXPECT_EQ(json::to_json_text(other),
              R"({"path":"","relative":"","transactions":0,"categorised":0,"networth":false,"unmatched":0,)"
              R"("error":null,"skipped":"already read by a-parser.yaml","storedBy":"a-parser.yaml"})");
    FileParseResult replaced;
    EXPECT_EQ(read("b-parser.yaml", true, replaced), 4u);
    EXPECT_EQ(*plugin_of_statement(*connection, file_hash(bytes)), std::optional<std::string>("b-parser.yaml"));

    FileParseResult broken;
    // The path still names the good fixture, so the failure comes from the bytes passed in. It is
    // an error, unlike the skip above, which returned 0.
    auto failed = read_statement_with_parser(*connection, ParserRun{*plugin, "a-parser.yaml", true, rules}, path,
                                             "%PDF-1.4 broken", {std::nullopt}, broken);
    EXPECT_FALSE(failed);
}

// Of what the parser could not use, the store keeps the transactions it
// refused (not the lines that are no transaction), each cut to a bounded
// length without splitting a character.
TEST(ReadWithParser, TheRefusedTransactionsAreKept) {
    ParseOutput output;
    // The kept text ends after the first é: kMaxRefusedRowText characters, but one byte more in
    // UTF-8, so the limit counts characters.
    const std::string long_text = std::string(kMaxRefusedRowText - 1, 'x') + "\u00e9\u00e9 and more";
    output.unmatched = {{std::nullopt, "Total | 12", "date 'Total' not recognised"},
                        {std::nullopt, "2026-01-02 | Car | -12 | 500.00", "line 3 has 4 values but the header has 3 columns"},
                        {4, long_text, "no amount found"}};
    // Zero-based positions in unmatched: entry 0, the total line, is left out.
    output.refused = {1, 2};
    const auto content = statement_content(output);
    EXPECT_EQ(content.refused,
              (std::vector<RefusedRow>{
                  {std::nullopt, "2026-01-02 | Car | -12 | 500.00", "line 3 has 4 values but the header has 3 columns"},
                  {4, std::string(kMaxRefusedRowText - 1, 'x') + "\u00e9", "no amount found"}}));
}

TEST(ReadWithParser, NoRowsChangesNothing) {
    testing::TempFolder folder;
    auto connection = open_database(folder / "db.sqlite");
    ASSERT_TRUE(connection);
    const auto plugin = compile_parser_plugin(std::string(kBankParser) + "skip: ['.']\n");
    ASSERT_TRUE(plugin);
    const RulePlugins rules;
    FileParseResult result;
    const auto rows = read_statement_with_parser(*connection, ParserRun{*plugin, "a-parser.yaml", false, rules},
                                                 testing::reading_fixture("statement.pdf"),
                                                 testing::fixture_bytes("statement.pdf"), {std::nullopt}, result);
    EXPECT_EQ(rows, 0u);
    EXPECT_EQ(result.skipped, std::string(kNoRowsSkipped));
    // The outer value is the lookup's success; the empty optional inside it means no plugin has
    // stored these bytes.
    EXPECT_FALSE(*plugin_of_statement(*connection, file_hash(testing::fixture_bytes("statement.pdf"))));
}

}  // namespace
}  // namespace kz
