/*
 * Turns the amount texts of one table row into a single number, positive for money in and negative
 * for money out. The sign mode selects how: from separate debit and credit texts, from the amount
 * as written, from a type text matched against credit markers, or from how the running balance
 * moved. A row without a readable amount gives no number, and a sign that had to be assumed comes
 * with a warning.
 */
#include "reading/signs.h"

#include <fmt/format.h>

#include <cmath>

#include "app/date_text.h"
#include "app/unicode_text.h"
#include "reading/amounts.h"

namespace kz {
namespace {

// Zero counts as absent, so a row with 0.00 in both columns has no amount rather than an amount of
// 0.
std::optional<double> nonzero(std::string_view text) {
    auto v = parse_amount(text);
    if (v && *v != 0) return v;
    return std::nullopt;
}

std::optional<double> debit_credit(const RowTexts& row) {
    const auto debit = nonzero(row.debit);
    const auto credit = nonzero(row.credit);
    if (!debit && !credit) return std::nullopt;
    // The columns decide the sign, not the texts: a debit parsed as 20 or as -20 gives -20 either
    // way. With both filled, credit 50 and debit 20 give 30.
    return (credit ? std::fabs(*credit) : 0.0) - (debit ? std::fabs(*debit) : 0.0);
}

bool is_credit(const std::string& type, const std::vector<std::string>& markers) {
    const std::string lowered = unicode_lower(type);
    for (const auto& marker : markers) {
        // A marker matches anywhere in the type, whatever the case. An empty marker would match
        // every type, and an empty marker list matches none, making each row money out.
        if (lowered.find(unicode_lower(marker)) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

SignedAmount signed_amount(Sign sign, const RowTexts& row, const Date& date, const std::string& description,
                           std::optional<double> balance, const PreviousBalance& previous,
                           const std::vector<std::string>& credit_markers) {
    switch (sign) {
        case Sign::DebitCredit: return {debit_credit(row), std::nullopt};
        case Sign::Signed: return {parse_amount(row.amount), std::nullopt};
        case Sign::CrDr: {
            const auto amount = parse_amount(row.amount);
            if (!amount) return {};
            const double m = std::fabs(*amount);
            return {is_credit(row.type, credit_markers) ? m : -m, std::nullopt};
        }
        case Sign::Balance: {
            const auto amount = parse_amount(row.amount);
            if (!amount) return {};
            const double m = std::fabs(*amount);
            if (balance && previous.value) {
                // With 100 before and an amount of 30, a balance of 130 gives 30 and one of 70
                // gives -30. Plus is tried first, so a zero amount over an unchanged balance stays
                // plus zero.
                const double p = *previous.value;
                if (std::fabs((p + m) - *balance) < kBalanceTolerance) return {m, std::nullopt};
                if (std::fabs((p - m) - *balance) < kBalanceTolerance) return {-m, std::nullopt};
            }
            return {-m, fmt::format("{} {}: balance doesn't explain the amount; treated as money out",
                                    date_text(date), description)};
        }
        case Sign::Auto: break;  // a loaded plugin's sign is never auto
    }
    return {parse_amount(row.amount), std::nullopt};
}

}  // namespace kz
