#include "kvr/row_search.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "app/unicode_text.h"

namespace kz {
namespace {

// A finite value's shortest decimal digits (no sign, no leading zero) and
// where its decimal point goes: the value is 0.DIGITS times 10^point.
struct Decimal {
    std::string digits;
    int point = 0;
};

Decimal shortest_decimal(double value) {
    char buffer[64];
    const auto done = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific);
    const std::string_view text(buffer, static_cast<std::size_t>(done.ptr - buffer));
    const auto e = text.find('e');
    Decimal d;
    for (const char c : text.substr(0, e)) {
        if (c != '.') d.digits += c;
    }
    int exponent = 0;
    const auto power = text.substr(e + 1);
    std::from_chars(power.data() + (power[0] == '+' ? 1 : 0), power.data() + power.size(), exponent);
    d.point = exponent + 1;
    while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
    return d;
}

// The digits before the point, grouped.
std::string grouped(std::string_view whole, AmountGrouping grouping) {
    std::string out;
    const std::size_t n = whole.size();
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t left = n - i;  // digits from this one to the end
        if (i > 0) {
            const bool mark = grouping == AmountGrouping::International
                                  ? left % 3 == 0
                                  : left == 3 || (left > 3 && (left - 3) % 2 == 0);
            if (mark) out += ',';
        }
        out += whole[i];
    }
    return out;
}

// Adds one to the last digit of a text of digits, carrying.
void add_one(std::string& digits) {
    for (std::size_t i = digits.size(); i-- > 0;) {
        if (digits[i] != '9') {
            ++digits[i];
            return;
        }
        digits[i] = '0';
    }
    digits.insert(digits.begin(), '1');
}

}  // namespace

std::optional<AmountGrouping> amount_grouping_named(std::string_view name) {
    if (name == "intl") return AmountGrouping::International;
    if (name == "in") return AmountGrouping::Indian;
    return std::nullopt;
}

std::string grouped_amount(double amount, AmountGrouping grouping) {
    // A value that is no number reaches the page as null, which formats as 0.
    if (!std::isfinite(amount)) amount = 0;
    const Decimal d = shortest_decimal(amount);
    // The whole digits (none below one), then three decimals; digit i has
    // the place of the decimal digit point - whole + i.
    const int whole_digits = std::max(d.point, 0);
    std::string digits;
    for (int i = 0; i < whole_digits + 3; ++i) {
        const int at = i + d.point - whole_digits;
        digits += at >= 0 && at < static_cast<int>(d.digits.size()) ? d.digits[static_cast<std::size_t>(at)] : '0';
    }
    // The third decimal rounds the second.
    const bool up = digits.back() >= '5';
    digits.pop_back();
    if (up) add_one(digits);
    const std::string_view all(digits);
    const std::string_view whole = all.substr(0, all.size() - 2);
    std::string out = std::signbit(amount) ? "-" : "";
    out += grouped(whole.empty() ? std::string_view("0") : whole, grouping);
    out += '.';
    out += all.substr(all.size() - 2);
    return out;
}

std::string script_number_text(double amount) {
    if (!std::isfinite(amount)) return "null";
    if (amount == 0) return "0";
    const Decimal d = shortest_decimal(amount);
    const int k = static_cast<int>(d.digits.size());
    const int n = d.point;
    std::string out = amount < 0 ? "-" : "";
    if (k <= n && n <= 21) {
        out += d.digits;
        out.append(static_cast<std::size_t>(n - k), '0');
    } else if (0 < n && n <= 21) {
        out += d.digits.substr(0, static_cast<std::size_t>(n));
        out += '.';
        out += d.digits.substr(static_cast<std::size_t>(n));
    } else if (-6 < n && n <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-n), '0');
        out += d.digits;
    } else {
        out += d.digits[0];
        if (k > 1) {
            out += '.';
            out += d.digits.substr(1);
        }
        out += n - 1 >= 0 ? "e+" : "e-";
        out += std::to_string(std::abs(n - 1));
    }
    return out;
}

std::string_view search_kind_label(const std::optional<Table>& staged) {
    if (!staged) return "Ignored";
    switch (*staged) {
        case Table::Networth: return "Net worth";
        case Table::Income: return "Income";
        case Table::Expense: return "Expense";
    }
    return "";
}

std::string row_search_text(const ExportRow& row, std::string_view kind_label, AmountGrouping grouping) {
    std::string text;
    append_row_search_text(text, row, kind_label, grouping);
    return text;
}

void append_row_search_text(std::string& text, const ExportRow& row, std::string_view kind_label,
                            AmountGrouping grouping) {
    const ExportRowSource* s = row.source ? &*row.source : nullptr;
    text += kind_label;
    const auto line = [&](std::string_view part) {
        text += '\n';
        text += part;
    };
    line(row.type);
    line(row.category);
    line(row.description);
    line(row.goal ? std::string_view(*row.goal) : std::string_view());
    line(s ? std::string_view(s->text) : std::string_view());
    line(s && s->bank ? std::string_view(*s->bank) : std::string_view());
    line(s && s->account ? std::string_view(*s->account) : std::string_view());
    line(grouped_amount(row.amount, grouping));
    line(script_number_text(row.amount));
}

// Most rows' texts are ASCII, lower-cased in place; any other goes the whole
// Unicode way, as the page's toLowerCase does.
bool RowMatcher::matches(const ExportRow& row) {
    text_.clear();
    append_row_search_text(text_, row, kind_label_, search_.grouping);
    const bool ascii = std::ranges::all_of(text_, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii) return unicode_lower(text_).find(search_.term) != std::string::npos;
    for (char& c : text_) c = ascii_lower(c);
    return text_.find(search_.term) != std::string::npos;
}

bool row_matches(const ExportRow& row, std::string_view kind_label, const RowSearch& search) {
    return RowMatcher(search, kind_label).matches(row);
}

namespace {

bool holds_term(std::string_view text, const RowSearch& search) {
    return unicode_lower(text).find(search.term) != std::string::npos;
}

// A text of more bytes than characters holds some beyond ASCII.
std::string text_passes(std::string_view column) {
    return fmt::format("(instr(lower({0}), ?{1}) > 0 OR length(CAST({0} AS BLOB)) <> length({0}))", column,
                       kPrefilterTerm);
}

// The statements whose bank or account number holds the term, as an SQL list.
DbResult<std::string> statements_found(Connection& connection, const RowSearch& search) {
    const auto details = TRY(load_statement_details(connection));
    std::vector<std::string> ids{"NULL"};
    auto statement = TRY(connection.prepare("SELECT id, file_name FROM statements"));
    while (TRY(statement.step())) {
        const auto id = TRY(statement.integer(0));
        const auto bank = bank_from_file_name(TRY(statement.text_view(1)));
        const auto number = details.numbers.find(id);
        if ((bank && holds_term(*bank, search)) || (number != details.numbers.end() && holds_term(number->second, search))) {
            ids.push_back(std::to_string(id));
        }
    }
    return fmt::format("({})", fmt::join(ids, ", "));
}

std::string ignored_type_passes(const RowSearch& search) {
    const auto yes = [&](std::string_view label) { return holds_term(label, search) ? "1" : "0"; };
    return fmt::format(
        "((t.row_type = 'balance' AND {}) OR (t.row_type <> 'balance' AND t.amount < 0 AND {}) OR "
        "(t.row_type <> 'balance' AND NOT t.amount < 0 AND {}))",
        yes("Balance"), yes("Money out"), yes("Money in"));
}

}  // namespace

DbResult<std::string> search_prefilter(Connection& connection, const RowList& list) {
    if (!list.search) return std::string();
    const RowSearch& search = *list.search;
    // Any text of an amount ("-1,234.50", "1e+21", "null" for none) is made
    // of these.
    constexpr std::string_view kAmountCharacters = "0123456789.,-+enul";
    const bool may_be_amount = std::ranges::all_of(search.term, [&](char c) {
        return kAmountCharacters.find(c) != std::string_view::npos;
    });
    if (may_be_amount || search.term.find('\n') != std::string::npos ||
        holds_term(search_kind_label(list.staged), search)) {
        return std::string();
    }
    // A staged row's statement text lies in its statement row: a condition
    // on it costs the lookup of every row's, which reading the row costs too.
    if (list.staged) return std::string();
    const std::string statements = TRY(statements_found(connection, search));
    return fmt::format("({} OR {} OR {} OR t.statement_id IN {})", ignored_type_passes(search),
                       text_passes("COALESCE(t.category, '')"), text_passes("t.description"), statements);
}

}  // namespace kz
