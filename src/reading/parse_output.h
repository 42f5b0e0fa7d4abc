// What the parser engine gives for one statement, and the working record in
// which the PDF and table readers hand a transaction candidate to it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "reading/pattern.h"
#include "records/enums.h"

namespace kz {

using Date = std::chrono::year_month_day;

struct ParsedRow {
    std::uint64_t seq = 0;  // from 1, no gaps; balance rows continue the count
    RowType rowType = RowType::Transaction;
    Date date;
    std::string description;  // white space collapsed
    std::optional<double> debit;   // money out, as a positive number
    std::optional<double> credit;  // money in
    double amount = 0;             // signed: positive is money in
    std::optional<double> balance;
    std::optional<std::uint32_t> page;  // PDF only, from 1

    bool operator==(const ParsedRow&) const = default;
};

struct UnmatchedLine {
    std::optional<std::uint32_t> page;
    std::string text;
    std::string reason;

    bool operator==(const UnmatchedLine&) const = default;
};

struct ParseOutput {
    std::vector<std::pair<std::string, std::string>> fields;  // by name, byte order
    std::vector<ParsedRow> rows;  // transactions in statement order, then balance rows
    std::vector<UnmatchedLine> unmatched;
    std::vector<std::string> warnings;
    std::uint64_t skipped = 0;  // transactions a skip pattern dropped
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
};

// The named group's text, trimmed; "" when the group took no part in the
// match or the pattern has no such group.
std::string capture_text(const PatternMatch& match, std::string_view group);

}  // namespace kz
