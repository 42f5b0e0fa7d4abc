// Giving a transaction its signed amount by the plugin's sign mode.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "reading/parse_output.h"
#include "reading/parser_plugin.h"

namespace kz {

// The balance before the current row, as far as the statement tells it.
struct PreviousBalance {
    std::optional<double> value;
};

struct SignedAmount {
    std::optional<double> amount;  // none: the row has no amount
    std::optional<std::string> warning;
};

// Within half a cent: the running balance explains the amount.
inline constexpr double kBalanceTolerance = 0.005;

SignedAmount signed_amount(Sign sign, const RowTexts& row, const Date& date, const std::string& description,
                           std::optional<double> balance, const PreviousBalance& previous,
                           const std::vector<std::string>& credit_markers);

}  // namespace kz
