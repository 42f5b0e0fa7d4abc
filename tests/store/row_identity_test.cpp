/*
 * Checks transaction_uuid against a table of known results, for its UUID layout, and for giving
 * the same id again but a different one per sequence number; hex_lower is checked alongside.
 */
#include "store/row_identity.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

namespace kz {
namespace {

// The table was computed with Python's uuid.uuid5 (make_uuid_table.py).
TEST(RowIdentity, MatchesIndependentUuid5Table) {
    std::ifstream table(std::string(KZ_FIXTURES) + "/store/transaction_uuids.tsv");
    ASSERT_TRUE(table);
    std::string line;
    int cases = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string identity, seq, expected;
        std::getline(fields, identity, '\t');
        std::getline(fields, seq, '\t');
        std::getline(fields, expected, '\t');
        EXPECT_EQ(transaction_uuid(identity, std::stoull(seq)), expected) << identity << " " << seq;
        ++cases;
    }
    // Without this count an empty or cut-short table would pass with few or no comparisons.
    EXPECT_EQ(cases, 48);
}

TEST(RowIdentity, IsVersionFiveWithTheStandardVariant) {
    std::set<std::string> seen;
    for (std::uint64_t seq : {1u, 10u, 11u, 101u}) {
        const std::string id = transaction_uuid("abc", seq);
        ASSERT_EQ(id.size(), 36u);
        // In the 8-4-4-4-12 text form the version digit is at index 14 and the variant digit, 8 to
        // b, at 19.
        EXPECT_EQ(id[14], '5');
        EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos);
        EXPECT_TRUE(seen.insert(id).second);
        EXPECT_EQ(transaction_uuid("abc", seq), id);
    }
}

TEST(RowIdentity, HexLower) {
    // The length is passed because the leading zero byte would otherwise end the string at once.
    EXPECT_EQ(hex_lower(std::string("\x00\x0f\xa5\xff", 4)), "000fa5ff");
    EXPECT_EQ(hex_lower(""), "");
}

}  // namespace
}  // namespace kz
