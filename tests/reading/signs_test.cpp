#include "reading/signs.h"

#include <gtest/gtest.h>

namespace kz {
namespace {

const Date kDay{std::chrono::year(2026), std::chrono::month(6), std::chrono::day(30)};

RowTexts texts(std::string amount, std::string debit = "", std::string credit = "", std::string type = "") {
    RowTexts r;
    r.amount = std::move(amount);
    r.debit = std::move(debit);
    r.credit = std::move(credit);
    r.type = std::move(type);
    return r;
}

TEST(Signs, Modes) {
    const std::vector<std::string> markers = {"cr", "credit"};
    struct Case {
        const char* what;
        Sign sign;
        RowTexts row;
        std::vector<std::string> markers;
        std::optional<double> amount;
    } const cases[] = {
        {"debit and credit on one row", Sign::DebitCredit, texts("", "500", "200"), markers, -300},
        {"credit only", Sign::DebitCredit, texts("", "", "1,000.00"), markers, 1000},
        {"a negative debit counts by its size", Sign::DebitCredit, texts("", "-50"), markers, -50},
        {"zero debit, empty credit", Sign::DebitCredit, texts("", "0.00", ""), markers, std::nullopt},
        {"amount ignored", Sign::DebitCredit, texts("10"), markers, std::nullopt},
        {"signed", Sign::Signed, texts("-12.50"), markers, -12.5},
        {"signed zero", Sign::Signed, texts("0"), markers, 0},
        {"signed ignores debit", Sign::Signed, texts("", "5"), markers, std::nullopt},
        {"CR", Sign::CrDr, texts("-10", "", "", "CR"), markers, 10},
        {"Credit", Sign::CrDr, texts("10", "", "", "Credit"), markers, 10},
        {"Dr", Sign::CrDr, texts("10", "", "", "Dr"), markers, -10},
        {"empty type", Sign::CrDr, texts("10"), markers, -10},
        {"no markers", Sign::CrDr, texts("10", "", "", "CR"), {}, -10},
        {"own marker in capitals", Sign::CrDr, texts("10", "", "", "Haben"), {"HABEN"}, 10},
        {"crDr without amount", Sign::CrDr, texts("", "10", "", "CR"), markers, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = signed_amount(c.sign, c.row, kDay, "x", std::nullopt, {}, c.markers);
        ASSERT_EQ(got.amount.has_value(), c.amount.has_value()) << c.what;
        if (got.amount) {
            EXPECT_DOUBLE_EQ(*got.amount, *c.amount) << c.what;
        }
        EXPECT_FALSE(got.warning) << c.what;
    }
}

TEST(Signs, BalanceMode) {
    const std::string warning = "2026-06-30 TRANSFER: balance doesn't explain the amount; treated as money out";
    struct Case {
        const char* what;
        std::optional<double> previous;
        std::optional<double> balance;
        double amount;
        bool warns;
    } const cases[] = {
        {"money in", 1000, 1200, 200, false},
        {"money out", 1000, 800, -200, false},
        {"unexplained", 1000, 900, -200, true},
        {"within half a cent", 1000, 1200.004, 200, false},
        {"half a cent is too far", 1000, 1200.005, -200, true},
        {"no previous balance", std::nullopt, 1200, -200, true},
        {"no row balance", 1000, std::nullopt, -200, true},
    };
    for (const auto& c : cases) {
        const auto got = signed_amount(Sign::Balance, texts("-200.00"), kDay, "TRANSFER", c.balance,
                                       PreviousBalance{c.previous}, {});
        ASSERT_TRUE(got.amount) << c.what;
        EXPECT_DOUBLE_EQ(*got.amount, c.amount) << c.what;
        EXPECT_EQ(got.warning.has_value(), c.warns) << c.what;
        if (c.warns) {
            EXPECT_EQ(*got.warning, warning);
        }
    }
    EXPECT_FALSE(signed_amount(Sign::Balance, texts("", "5", "5"), kDay, "x", 5, {}, {}).amount);
}

}  // namespace
}  // namespace kz
