// What the parser engine gives for one statement, and the working record in
// which the PDF and table readers hand a transaction candidate to it.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/text_arena.h"
#include "reading/pattern.h"
#include "records/enums.h"

namespace kz {

using Date = std::chrono::year_month_day;

// An optional amount in the room of the number alone, used as
// std::optional<double> is: the amounts of a statement are finite
// (parse_amount refuses the rest), so a NaN can stand for "none". A sheet of
// half a million rows then holds 24 bytes a row fewer.
class OptionalAmount {
public:
    constexpr OptionalAmount() = default;
    constexpr OptionalAmount(std::nullopt_t) {}
    constexpr OptionalAmount(double value) : value_(value) {}
    constexpr OptionalAmount(const std::optional<double>& value) : value_(value ? *value : kNone) {}

    constexpr bool has_value() const { return value_ == value_; }  // false for NaN alone
    constexpr explicit operator bool() const { return has_value(); }
    constexpr double operator*() const { return value_; }
    double value() const { return std::optional<double>(*this).value(); }
    constexpr double value_or(double other) const { return has_value() ? value_ : other; }
    constexpr void reset() { value_ = kNone; }
    constexpr operator std::optional<double>() const {
        return has_value() ? std::optional<double>(value_) : std::nullopt;
    }

    friend constexpr bool operator==(const OptionalAmount& a, const OptionalAmount& b) {
        return a.has_value() == b.has_value() && (!a.has_value() || a.value_ == b.value_);
    }
    friend constexpr bool operator==(const OptionalAmount& a, const std::optional<double>& b) {
        return a == OptionalAmount(b);
    }

private:
    static constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
    double value_ = kNone;
};

struct ParsedRow {
    std::uint64_t seq = 0;  // from 1, no gaps; balance rows continue the count
    RowType rowType = RowType::Transaction;
    Date date;
    // White space collapsed. The text lies in the texts of the ParseOutput
    // that holds the row (or is a literal): a row copied out must not
    // outlive that output.
    std::string_view description;
    OptionalAmount debit;   // money out, as a positive number
    OptionalAmount credit;  // money in
    double amount = 0;      // signed: positive is money in
    OptionalAmount balance;
    std::optional<std::uint32_t> page;  // PDF only, from 1

    bool operator==(const ParsedRow&) const = default;
};

struct UnmatchedLine {
    std::optional<std::uint32_t> page;
    std::string text;
    std::string reason;

    bool operator==(const UnmatchedLine&) const = default;
};

// Why a dated CSV row is not read when it is wider than its header, or than
// the file's other rows where those are wider than the header: the line of
// the file, the row's count, the header's or the other rows'.
inline constexpr std::string_view kWiderThanHeader = "line {} has {} values but the header has {} columns";
inline constexpr std::string_view kWiderThanRows = "line {} has {} values but the file's other rows have {}";

struct ParseOutput {
    std::vector<std::pair<std::string, std::string>> fields;  // by name, byte order
    std::vector<ParsedRow> rows;  // transactions in statement order, then balance rows
    std::vector<UnmatchedLine> unmatched;
    std::vector<std::string> warnings;
    std::uint64_t skipped = 0;  // transactions a skip pattern dropped
    // Where in `unmatched` lie the transactions whose date was read but that
    // were refused (no amount, or cells that cannot be trusted), unlike the
    // lines that are no transaction at all: a stored statement keeps these,
    // so that no row of it is dropped without a word.
    std::vector<std::size_t> refused;
    // The rows' descriptions, one block for many rows rather than an
    // allocation each.
    TextArena texts;
};

// One transaction candidate: each value trimmed, "" where the plugin gives no
// such group or column.
struct RowTexts {
    std::string text;  // shown when the candidate is refused
    std::string date;
    std::string description;
    std::string amount;
    std::string debit;
    std::string credit;
    std::string balance;
    std::string type;
    std::optional<std::uint32_t> page;
    // Set when the candidate's cells cannot be trusted: once its date reads
    // and no skip pattern drops it, the row is refused with this reason.
    std::string refusal;
};

// The named group's text, trimmed; "" when the group took no part in the
// match or the pattern has no such group.
std::string capture_text(const PatternMatch& match, std::string_view group);

}  // namespace kz
