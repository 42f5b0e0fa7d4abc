#include "reading/cell.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>

namespace kz {
namespace {

std::string number_text(double value) {
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (result.ec != std::errc()) return {};
    return std::string(buffer, result.ptr);
}

struct CellTextVisitor {
    std::string operator()(std::monostate) const { return {}; }
    std::string operator()(std::int64_t value) const { return std::to_string(value); }
    std::string operator()(double value) const { return number_text(value); }
    std::string operator()(const std::string& text) const { return text; }
    std::string operator()(bool value) const { return value ? "true" : "false"; }
    std::string operator()(const DateSerial& date) const { return date_serial_text(date); }
    std::string operator()(const IsoText& iso) const { return iso.text; }
    std::string operator()(CellErrorValue) const { return {}; }
};

bool has_value(const CellValue& cell) { return !std::holds_alternative<std::monostate>(cell); }

}  // namespace

std::string cell_text(const CellValue& cell) { return std::visit(CellTextVisitor{}, cell); }

std::string date_serial_text(const DateSerial& date) {
    using namespace std::chrono;
    if (!std::isfinite(date.days) || date.days < 0 || date.days > 3'000'000) return {};
    auto whole = static_cast<long long>(std::floor(date.days));
    sys_days epoch;
    if (date.base1904) {
        epoch = sys_days(year{1904} / January / 1);
    } else if (whole >= 61) {
        // The 1900 system counts a 29 February 1900 that never was.
        epoch = sys_days(year{1899} / December / 30);
    } else {
        epoch = sys_days(year{1899} / December / 31);
    }
    const year_month_day day(epoch + days(whole));
    if (!day.ok() || day.year() > year{9999}) return {};
    return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(day.year()),
                       static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
}

std::string too_many_cells_text() {
    return fmt::format("the sheet holds more than {} cells", max_sheet_cells);
}

std::expected<std::vector<std::vector<std::string>>, std::string> grid_rows(std::vector<PlacedCell> cells) {
    std::uint32_t top = UINT32_MAX, left = UINT32_MAX, bottom = 0, right = 0;
    bool any = false;
    for (const PlacedCell& cell : cells) {
        if (!has_value(cell.value)) continue;
        any = true;
        top = std::min(top, cell.row);
        left = std::min(left, cell.column);
        bottom = std::max(bottom, cell.row);
        right = std::max(right, cell.column);
    }
    if (!any) return std::vector<std::vector<std::string>>{};
    const std::uint64_t height = std::uint64_t(bottom) - top + 1;
    const std::uint64_t width = std::uint64_t(right) - left + 1;
    if (height * width > max_sheet_cells) {
        return std::unexpected(fmt::format(
            "the sheet's used range of {} rows and {} columns is larger than {} cells", height,
            width, max_sheet_cells));
    }
    std::vector<std::vector<std::string>> rows(height, std::vector<std::string>(width));
    for (PlacedCell& cell : cells) {
        if (!has_value(cell.value)) continue;
        std::string& text = rows[cell.row - top][cell.column - left];
        if (auto* held = std::get_if<std::string>(&cell.value)) {
            text = std::move(*held);
        } else {
            text = cell_text(cell.value);
        }
    }
    return rows;
}

}  // namespace kz
