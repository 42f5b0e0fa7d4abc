#include "reading/amounts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace kz {
namespace {

TEST(Amounts, ParseAmount) {
    struct Case {
        const char* text;
        std::optional<double> amount;
    } const cases[] = {
        {"(120.00)", -120},
        {"1,19,906.77", 119906.77},
        {"1,234.50-", -1234.5},       // a minus anywhere
        {"  -42.10 ", -42.1},
        {"12.", 12},
        {".5", 0.5},
        {"0.00", 0},
        {"$ 1 000", 1000},
        {"1.2.3", std::nullopt},
        {"", std::nullopt},
        {".", std::nullopt},
        {"-", std::nullopt},
        {"abc", std::nullopt},
        {"2,500.00 CR", 2500},
        // A currency abbreviation's point before the digits is not a decimal point.
        {"Rs.500", 500},
        {"Rs.1,250.00", 1250},
        {"Rs. 75.5", 75.5},
        {"-Rs.20", -20},
        // A last comma followed by one or two digits and no point is the
        // decimal point, with or without points grouping the thousands.
        {"1.000,56", 1000.56},
        {"1.234.567,5", 1234567.5},
        {"EUR 12.345,00-", -12345},
        {"1.150,00", 1150},
        {"12,80", 12.8},
        {"0,5", 0.5},
        {"1,5", 1.5},
        {",50", 0.5},
        {"-12,80", -12.8},
        {"12,80-", -12.8},
        {"(7,25)", -7.25},
        {"3,99 \u20ac", 3.99},
        {"EUR 0,01", 0.01},
        {"Rs.12,50", 12.5},
        {"1 234,56", 1234.56},
        {"1\u00A0234,56", 1234.56},  // no-break space as French statements group
        {"1\u202F234,56", 1234.56},
        // A comma groups where it stands before three digits after a group
        // that does not start with 0, or before a point.
        {"1,234", 1234},
        {"1,00,000", 100000},
        {"119,906.77", 119906.77},
        {"Rs. 1,000.00", 1000},
        {"12,345", 12345},
        // Otherwise a lone comma is the decimal mark: no group starts with 0
        // or holds other than three digits.
        {"0,125", 0.125},
        {"1,2345", 1.2345},
        {"1234,567", 1234.567},
        {"12,", 12},
        // With both marks the last is the decimal mark.
        {"1.000,567", 1000.567},
        {"1.234,567", 1234.567},
        {"1,234.567", 1234.567},
        {"1.234,", 1234},
        {"1,234.56.7", std::nullopt},
        {"1.234,56,7", std::nullopt},
        // Several points group, as several commas do.
        {"1.234.567", 1234567},
        {"-1.000.000", -1000000},
        {"1.150", 1.15},  // a lone point stays the decimal mark: ambiguous
        // Marks that group nothing give no amount rather than a guess.
        {"1,234,56", std::nullopt},
        {"1.23.456", std::nullopt},
        {"12.34,56", std::nullopt},
        {"0.000,50", std::nullopt},
        {",,", std::nullopt},
        // ",-" and ",--" after the digits write a whole amount, not a minus.
        {"12,-", 12},
        {"1.150,-", 1150},
        {"1.150,--", 1150},
        {"EUR 12,- ", 12},
        {"12,-\u20ac", 12},
        {"-12,-", -12},
        {"(1.150,-)", -1150},
        {"12,---", -12},  // three dashes are no such mark
        {",-", std::nullopt},
        // U+2212 MINUS SIGN, as spreadsheet programs write formatted numbers.
        {"\u221277.03", -77.03},
        {"77.03\u2212", -77.03},
        {"\u2212 1,234.50", -1234.5},
        {"(\u221212.00)", -12},
        {"\u2212", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = parse_amount(c.text);
        ASSERT_EQ(got.has_value(), c.amount.has_value()) << "[" << c.text << "]";
        if (got) {
            EXPECT_DOUBLE_EQ(*got, *c.amount) << "[" << c.text << "]";
        }
    }
    EXPECT_FALSE(parse_amount(std::string(400, '9'))) << "not finite";
    EXPECT_FALSE(std::signbit(*parse_amount("-0.00"))) << "no negative zero";
    EXPECT_FALSE(parse_amount("1" + std::string(400, '0') + ".5"));
}

TEST(Amounts, KeepAmountChars) {
    EXPECT_EQ(keep_amount_chars("Rs. 1,250.00 (Cr)"), ".1250.00");
    EXPECT_EQ(keep_amount_chars("\u0661\u0662"), "") << "only ASCII digits";
}

}  // namespace
}  // namespace kz
