/*
 * Pads year, month and day with zeros, so for years 0 to 9999 text order is date order.
 */
#include "app/date_text.h"

#include <fmt/format.h>

namespace kz {

std::string date_text(const std::chrono::year_month_day& date) {
    return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                       static_cast<unsigned>(date.day()));
}

}  // namespace kz
