/*
 * Checks the conversions between amounts, whole cents and decimal text. The tests of text run in
 * several user locales, because the decimal point must not follow the locale; the one for cents
 * involves no text and runs once.
 */
#include "kvr/amounts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "process_locale.h"

namespace kz {
namespace {

// Kavero's files are read and written with a decimal point in every locale,
// German's decimal comma included.
class KvrAmountsInLocale : public testing::InUserLocale {};

TEST_P(KvrAmountsInLocale, AmountTextRoundsToCentsAndWritesTheShortestDecimal) {
    // Halves go away from zero: 0.125 gives 0.13. The double nearest 2.675 lies slightly below it,
    // yet 2.68 is expected. A negative amount that rounds to nothing keeps its sign, so -0.004
    // gives -0.
    const std::vector<std::pair<double, std::string>> cases{
        {12.5, "12.5"},      {300, "300"},         {0.125, "0.13"},   {0.1 + 0.2, "0.3"},
        {-0.004, "-0"},      {-1234.567, "-1234.57"}, {2.675, "2.68"},  {1e15, "1000000000000000"},
        {-400, "-400"},      {0.07, "0.07"},
    };
    for (const auto& [amount, text] : cases) EXPECT_EQ(amount_text(amount), text) << amount;
}

TEST(KvrAmounts, CentsRoundHalfAwayFromZeroAndClamp) {
    EXPECT_EQ(cents_of(7.25), 725);
    EXPECT_EQ(cents_of(-0.005), -1);
    EXPECT_EQ(cents_of(150.001), 15000);
    // NaN counts as no money, and amounts beyond 64 bits stop at the nearest limit, as converting
    // such a double directly would be undefined.
    EXPECT_EQ(cents_of(std::nan("")), 0);
    EXPECT_EQ(cents_of(1e300), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(cents_of(-1e300), std::numeric_limits<std::int64_t>::min());
}

TEST_P(KvrAmountsInLocale, ReadsOnlyPlainDecimalNumbers) {
    // A number too large for a double reads as infinity and one too small as zero, so neither is
    // refused. The Unicode minus sign U+2212 stands for a hyphen, but just once and with a number
    // after it.
    const std::vector<std::pair<std::string, std::optional<double>>> cases{
        {"12", 12},          {" -3.5 ", -3.5},  {"+4", 4},        {".5", 0.5},     {"5.", 5},
        {"1e3", 1000},       {"2.5E-1", 0.25},  {"-0", -0.0},     {"INF", std::numeric_limits<double>::infinity()},
        {"-Infinity", -std::numeric_limits<double>::infinity()},
        {"", std::nullopt},  {"1,250.00", std::nullopt},          {"$5", std::nullopt},
        {"0x10", std::nullopt}, {"1 000", std::nullopt},          {"1e", std::nullopt},
        {".", std::nullopt}, {"1.2.3", std::nullopt},             {"++1", std::nullopt},
        {"infinit", std::nullopt}, {"1.5e400", std::numeric_limits<double>::infinity()},
        {"-2.5e999", -std::numeric_limits<double>::infinity()},   {"1.5e-400", 0.0},
        {"\u221277.03", -77.03},   {"\u2212", std::nullopt},      {"\u2212-1", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        const auto read = read_decimal(text);
        ASSERT_EQ(read.has_value(), expected.has_value()) << text;
        if (expected) {
            EXPECT_EQ(*read, *expected) << text;
        }
    }
    // Kept out of the table because NaN equals nothing, itself included, so the comparison there
    // would fail.
    const auto nan = read_decimal("NaN");
    ASSERT_TRUE(nan.has_value());
    EXPECT_TRUE(std::isnan(*nan));
}

KZ_IN_EVERY_USER_LOCALE(KvrAmountsInLocale);

}  // namespace
}  // namespace kz
