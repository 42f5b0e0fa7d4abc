/*
 * Feeds text to the personal data scanner and compares the findings, each a masked value, a label
 * and a line number counted from 1. A table run as a parameterized test covers what is found, what
 * is ignored and in which order. Further tests take the IBAN checksum, the masking and the problem
 * texts by themselves, then very long lines and calls from several threads.
 */
#include "library/personal_data_scan.h"

#include <gtest/gtest.h>

#include <thread>

namespace kz {
namespace {

using Findings = std::vector<PersonalDataFinding>;

std::string stars(std::size_t n) { return std::string(n, '*'); }

// One row of the table; the first member is only printed when the comparison fails.
struct ScanCase {
    const char* what;
    std::string text;
    Findings expected;
};

class ScanTable : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanTable, FindsWhatTheTableReports) {
    EXPECT_EQ(scan_personal_data(GetParam().text), GetParam().expected) << GetParam().what;
}

const std::string kAccount = "name: x\n\naccount 123456789012\n";

// Findings are ordered by line, then by kind, then by position: in the row with two addresses the
// number comes first although it stands between them. A text claimed by one kind is not reported
// again by a later one, so the valid IBAN hides the digit groups that the card row finds once the
// check digits are wrong. Eight digits give nothing and nine are enough. Boundaries, digits and
// blanks follow Unicode, so é before a number blocks it and Arabic-Indic digits count.
INSTANTIATE_TEST_SUITE_P(
    Lines, ScanTable,
    ::testing::Values(
        ScanCase{"empty text", "", {}},
        ScanCase{"empty lines only", "\n\n\r\n", {}},
        ScanCase{"twelve digits on line 3", kAccount, {{"12" + stars(10), "account, card or phone number", 3}}},
        ScanCase{"eight digits are no account", "ref 12345678\n", {}},
        ScanCase{"digits inside a word have no boundary", "x123456789012\n", {}},
        ScanCase{"valid UK IBAN hides the card-like groups",
                 "iban: GB82 WEST 1234 5698 7654 32",
                 {{"GB" + stars(12), "IBAN", 1}}},
        ScanCase{"IBAN with wrong check digits leaves the groups to the card row",
                 "iban: GB83 WEST 1234 5698 7654 32",
                 {{"12" + stars(12), "card number", 1}}},
        ScanCase{"IBAN written without blanks", "GB82WEST12345698765432", {{"GB" + stars(12), "IBAN", 1}}},
        ScanCase{"IBAN-like text of 14 characters is never an IBAN", "AB12 CDEF GHIJ 12", {}},
        ScanCase{"lower-case IBAN letters do not match", "gb82 west 1234 5698 7654 32", {{"12" + stars(12), "card number", 1}}},
        ScanCase{"plus and twelve digits: the digits row comes first",
                 "call +441234567890",
                 {{"44" + stars(10), "account, card or phone number", 1}}},
        ScanCase{"phone with blanks", "tel +44 20 7946 0958", {{"+4" + stars(12), "phone number", 1}}},
        ScanCase{"card in groups with blanks", "4111 1111 1111 1111", {{"41" + stars(12), "card number", 1}}},
        ScanCase{"card in groups with dashes", "4111-1111-1111-1111", {{"41" + stars(12), "card number", 1}}},
        ScanCase{"email address", "from: jane.doe@example.co.uk", {{"ja" + stars(12), "email address", 1}}},
        ScanCase{"Indian PAN", "pan ABCPE1234F", {{"AB" + stars(8), "PAN (India)", 1}}},
        ScanCase{"US SSN", "ssn 123-45-6789", {{"12" + stars(9), "SSN (US)", 1}}},
        ScanCase{"UK NI number", "ni AB 12 34 56 C", {{"AB" + stars(11), "NI number (UK)", 1}}},
        ScanCase{"NI prefix letters outside the allowed set", "ni QQ 12 34 56 C", {}},
        ScanCase{"Dear and two capitalised words", "Dear John Smith,", {{"De" + stars(12), "name", 1}}},
        ScanCase{"DEAR then lower-case words", "DEAR john smith", {}},
        ScanCase{"DEAR then capitalised words", "DEAR John Smith", {{"DE" + stars(12), "name", 1}}},
        ScanCase{"title and surname", "Mrs. Sharma", {{"Mr" + stars(9), "name", 1}}},
        ScanCase{"account holder with colon", "Account Holder: Ravi Kumar", {{"Ac" + stars(12), "name", 1}}},
        ScanCase{"CR LF line ends keep the numbers",
                 "a\r\nb\r\nno 123456789012\r\n",
                 {{"12" + stars(10), "account, card or phone number", 3}}},
        ScanCase{"same number on lines 4 and 9",
                 "a\nb\nc\n123456789\ne\nf\ng\nh\n123456789\n",
                 {{"12" + stars(7), "account, card or phone number", 4},
                  {"12" + stars(7), "account, card or phone number", 9}}},
        ScanCase{"findings by row, then position, on one line",
                 "x@y.io 111111111 a@b.io",
                 {{"11" + stars(7), "account, card or phone number", 1},
                  {"x@" + stars(4), "email address", 1},
                  {"a@" + stars(4), "email address", 1}}},
        ScanCase{"adjacent numbers each reported", "123456789 987654321",
                 {{"12" + stars(7), "account, card or phone number", 1},
                  {"98" + stars(7), "account, card or phone number", 1}}},
        ScanCase{"digits of another script are digits", "٠١٢٣٤٥٦٧٨٩",
                 {{"٠١" + stars(8), "account, card or phone number", 1}}},
        ScanCase{"a letter outside ASCII is a word character for the boundary", "é123456789", {}},
        ScanCase{"a no-break space is white space after dear", "dear\u00a0 Anna Berg",
                 {{"de" + stars(12), "name", 1}}}));

TEST(IbanChecksum, FollowsTheMod97Rule) {
    // Blanks are skipped, but lower-case letters are refused.
    EXPECT_TRUE(iban_checksum_ok("GB82 WEST 1234 5698 7654 32"));
    EXPECT_TRUE(iban_checksum_ok("DE89370400440532013000"));
    // The check digits end the number that is divided, so 88 in place of 89 lowers it by one and
    // the remainder becomes 0 where 1 is required.
    EXPECT_FALSE(iban_checksum_ok("DE88370400440532013000"));
    EXPECT_FALSE(iban_checksum_ok("GB82 WEST 1234"));  // fewer than 15 characters
    EXPECT_FALSE(iban_checksum_ok("gb82west12345698765432"));
}

// Two characters stay and the rest become stars, up to twelve. Values of 14 and 27 characters
// therefore look the same, and the mask does not give away a greater length.
TEST(PersonalDataMask, KeepsTwoCharactersAndAtMostTwelveStars) {
    EXPECT_EQ(mask_personal_data("ab"), "ab");
    EXPECT_EQ(mask_personal_data("abc"), "ab*");
    EXPECT_EQ(mask_personal_data(std::string(14, '7')), "77" + stars(12));
    EXPECT_EQ(mask_personal_data(std::string(27, '7')), "77" + stars(12));
    EXPECT_EQ(mask_personal_data("éü12"), "éü**");  // characters, not bytes
}

TEST(PersonalDataProblems, AppendsOneTextPerFindingAfterTheExisting) {
    std::vector<std::string> problems{"earlier"};
    // The new text goes after the existing one, so the caller can gather problems from several
    // checks in one list.
    personal_data_problems(scan_personal_data(kAccount), problems);
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_EQ(problems[1],
              "Line 3: looks like personal data (account, card or phone number: 12**********). Remove it, or use a "
              "pattern like \\d+ instead.");
}

// A backtracking engine takes exponential or quadratic time on lines like
// these; the scan must finish them (its speed is measured in bench/).
TEST(PersonalDataScan, PathologicalLinesFinish) {
    // That is 210,000 characters on one line, where every repeat begins like a phone number and
    // then breaks off.
    std::string phones;
    for (int i = 0; i < 30000; ++i) phones += "+1 (12 ";
    EXPECT_TRUE(scan_personal_data(phones).empty());
    // The run of blanks around each colon could be split in many ways, and no repeat completes a
    // name.
    std::string dears;
    for (int i = 0; i < 20000; ++i) dears += "dear : \t Anna ";
    EXPECT_TRUE(scan_personal_data(dears).empty());
    // A run of digits is one finding however long it is, not one for each stretch of a card's
    // length.
    const std::string digits(200000, '1');
    EXPECT_EQ(scan_personal_data(digits).size(), 1u);
}

TEST(PersonalDataScan, ThreadsShareTheTable) {
    std::vector<std::thread> threads;
    std::vector<std::size_t> counts(8);
    for (std::size_t i = 0; i < counts.size(); ++i) {
        // The index is captured by value because the loop goes on changing it. Each thread writes
        // its own element and the vector keeps its size, so no lock is needed.
        threads.emplace_back([&, i] { counts[i] = scan_personal_data(kAccount).size(); });
    }
    // The counts may be read only after every thread has been joined.
    for (auto& t : threads) t.join();
    for (auto c : counts) EXPECT_EQ(c, 1u);
}

}  // namespace
}  // namespace kz
