#include "reading/cell.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <charconv>
#include <chrono>
#include <cmath>

#include "reading/packed_cells.h"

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
    std::string operator()(std::string_view text) const { return std::string(text); }
    std::string operator()(bool value) const { return value ? "true" : "false"; }
    std::string operator()(const DateSerial& date) const { return date_serial_text(date); }
    std::string operator()(const IsoText& iso) const { return std::string(iso.text); }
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

namespace {

// The cells in reading order (by row, then column), of two at one place the
// later; readers give them in that order, so it is checked before sorting.
std::vector<std::uint32_t> reading_order(const std::vector<PlacedCell>& cells) {
    const auto before = [&](std::uint32_t a, std::uint32_t b) {
        return cells[a].row != cells[b].row ? cells[a].row < cells[b].row : cells[a].column < cells[b].column;
    };
    std::vector<std::uint32_t> order;
    bool ordered = true;
    for (std::size_t i = 1; i < cells.size() && ordered; ++i) ordered = !before(i, i - 1);
    if (ordered) return order;
    order.resize(cells.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), before);
    return order;
}

// Appends the text of a cell with a value, or counts its bytes.
std::size_t text_size(const CellValue& cell) {
    if (const auto* text = std::get_if<std::string_view>(&cell)) return text->size();
    if (const auto* iso = std::get_if<IsoText>(&cell)) return iso->text.size();
    return cell_text(cell).size();
}

void append_text(TableBuilder& table, const CellValue& cell) {
    if (const auto* text = std::get_if<std::string_view>(&cell)) {
        table.append(*text);
    } else if (const auto* iso = std::get_if<IsoText>(&cell)) {
        table.append(iso->text);
    } else {
        table.append(cell_text(cell));
    }
}

// From the first to the last row and column holding a value.
struct UsedRange {
    std::uint32_t top = UINT32_MAX, left = UINT32_MAX, bottom = 0, right = 0;

    void add(const PlacedCell& cell) {
        top = std::min(top, cell.row);
        left = std::min(left, cell.column);
        bottom = std::max(bottom, cell.row);
        right = std::max(right, cell.column);
    }
    std::uint64_t height() const { return std::uint64_t(bottom) - top + 1; }
    std::uint64_t width() const { return std::uint64_t(right) - left + 1; }
};

// The bounds of a range and of its text (`text_size`, every cell's text
// counted, with a separator after every cell but the last), checked before
// the table is allocated.
std::optional<std::string> refused_table(const UsedRange& range, std::uint64_t text_size) {
    if (range.height() * range.width() > max_sheet_cells) {
        return fmt::format("the sheet's used range of {} rows and {} columns is larger than {} cells", range.height(),
                           range.width(), max_sheet_cells);
    }
    if (text_size > TableCells::max_text_size) {
        return fmt::format("the sheet holds more than {} bytes of text", TableCells::max_text_size);
    }
    return std::nullopt;
}

// The table of the range from its cells in reading order, given one by one
// by `next`; of two at one place the later counts. Sized first: a table
// grown by doubling would hold its text up to twice over.
template <class Next>
SheetTable write_table(const UsedRange& range, std::uint64_t text_size, Next&& next) {
    TableBuilder table;
    table.reserve(text_size, range.height(), range.height() * range.width());
    PlacedCell pending;
    bool has_pending = next(pending);
    for (std::uint32_t r = range.top; r <= range.bottom; ++r) {
        table.start_row();
        for (std::uint32_t c = range.left; c <= range.right; ++c) {
            table.start_cell();
            std::optional<CellValue> value;
            while (has_pending && pending.row == r && pending.column == c) {
                value = pending.value;
                has_pending = next(pending);
            }
            if (value) append_text(table, *value);
        }
        table.end_row();
    }
    return table.take();
}

}  // namespace

std::expected<SheetTable, std::string> grid_rows(std::vector<PlacedCell> cells) {
    std::erase_if(cells, [](const PlacedCell& cell) { return !has_value(cell.value); });
    if (cells.empty()) return SheetTable{};
    UsedRange range;
    std::uint64_t size = 0;
    for (const PlacedCell& cell : cells) {
        range.add(cell);
        size += text_size(cell.value);
    }
    size += range.height() * range.width() - 1;
    if (auto refused = refused_table(range, size)) return std::unexpected(std::move(*refused));
    const std::vector<std::uint32_t> order = reading_order(cells);
    std::size_t next = 0;
    return write_table(range, size, [&](PlacedCell& cell) {
        if (next >= cells.size()) return false;
        cell = cells[order.empty() ? next : order[next]];
        ++next;
        return true;
    });
}

std::expected<SheetTable, std::string> grid_rows(const PackedCells& cells) {
    if (cells.size() == 0) return SheetTable{};
    UsedRange range;
    std::uint64_t size = 0;
    bool ordered = true;
    std::pair<std::uint32_t, std::uint32_t> previous(0, 0);
    PlacedCell cell;
    for (auto reader = cells.reader(); reader.next(cell);) {
        range.add(cell);
        size += text_size(cell.value);
        ordered = ordered && previous <= std::pair(cell.row, cell.column);
        previous = {cell.row, cell.column};
    }
    if (!ordered) {
        // Readers give their cells in order; a sheet that does not is placed
        // and sorted as it comes.
        std::vector<PlacedCell> placed;
        placed.reserve(cells.size());
        for (auto reader = cells.reader(); reader.next(cell);) placed.push_back(cell);
        return grid_rows(std::move(placed));
    }
    size += range.height() * range.width() - 1;
    if (auto refused = refused_table(range, size)) return std::unexpected(std::move(*refused));
    auto reader = cells.reader();
    return write_table(range, size, [&](PlacedCell& next) { return reader.next(next); });
}

}  // namespace kz
