// Calendar dates as the program writes them everywhere: YYYY-MM-DD.
#pragma once

#include <chrono>
#include <string>

namespace kz {

std::string date_text(const std::chrono::year_month_day& date);

}  // namespace kz
