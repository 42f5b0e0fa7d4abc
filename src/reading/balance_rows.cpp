/*
 * Turns the balance lines of a statement into rows that follow the transactions already in the
 * output. Candidate lines come from the plugin's section or from the whole document, and each is
 * matched, dated and checked before it becomes a row. It needs the fields and transactions to be
 * in the output beforehand, since both can supply a missing date. The plugin must have a balances
 * section, as it is used without a check.
 */
#include "reading/balance_rows.h"

#include "app/unicode_text.h"
#include "reading/amounts.h"
#include "reading/dates.h"
#include "reading/line_records.h"

namespace kz {
namespace {

// Balance dates get a second try with the built-in formats: summaries are
// often printed in another style than the transactions.
std::optional<Date> balance_date(std::string_view text, const std::vector<std::string>& formats) {
    if (auto d = parse_row_date(text, formats)) return d;
    return parse_row_date(text, {});
}

// The first field of that name decides: if its value is no readable date the result is none, and
// the last transaction's date is used instead.
std::optional<Date> date_of_the_balances(const LoadedParserPlugin& plugin, const ParseOutput& out) {
    const auto& field_name = plugin.plugin.balances->dateField;
    if (!field_name) return std::nullopt;
    for (const auto& [name, value] : out.fields) {
        if (name == *field_name) return balance_date(value, plugin.plugin.dateFormats);
    }
    return std::nullopt;
}

// Without a start pattern every line of the document is a candidate, so those lines carry false
// and are passed over silently when they don't match.
std::vector<BalanceLine> balance_lines(const CompiledBalancesSection& section, const StatementDocument& document) {
    if (section.start) {
        return collapse_line_texts(
            group_lines_into_records({*section.start, section.end, section.ignore}, document.pages));
    }
    std::vector<BalanceLine> lines;
    for (const auto& l : page_lines(document.pages)) lines.push_back({std::string(l.text), l.page, false});
    return lines;
}

}  // namespace

void append_balance_rows(const LoadedParserPlugin& plugin, const StatementDocument& document, ParseOutput& out) {
    const CompiledBalancesSection& section = *plugin.balances;
    const bool pdf = document.fileType == FileType::Pdf;
    const auto fallback_date = date_of_the_balances(plugin, out);
    // Taken before the loop, which appends to the same rows: read later, it could be the date of a
    // balance row. It is the last row's date, not necessarily the latest.
    const std::optional<Date> last_transaction_date =
        out.rows.empty() ? std::nullopt : std::optional<Date>(out.rows.back().date);
    bool appended = false;
    for (const auto& line : balance_lines(section, document)) {
        const std::optional<std::uint32_t> page = pdf ? std::optional<std::uint32_t>(line.page) : std::nullopt;
        const auto match = section.pattern.first_match(line.text);
        if (!match) {
            if (line.reportUnmatched) out.unmatched.push_back({page, line.text, "balances.pattern didn't match"});
            continue;
        }
        const std::string description = collapse_whitespace(capture_text(*match, "description"));
        const auto balance = parse_amount(capture_text(*match, "balance"));
        std::optional<Date> date;
        if (const std::string d = capture_text(*match, "date"); !d.empty()) {
            date = balance_date(d, plugin.plugin.dateFormats);
        }
        // A date group that is empty or unreadable ends up here too, so the order is the line's
        // own date, the named field, then the last transaction.
        if (!date) date = fallback_date ? fallback_date : last_transaction_date;
        if (!date) {
            out.unmatched.push_back(
                {page, collapse_whitespace(line.text), "balance row has no date (add a date group or balances.dateField)"});
            continue;
        }
        // Only a missing balance is refused; "0.00" is a balance of zero and gets its row.
        if (!balance || description.empty()) {
            out.unmatched.push_back({page, collapse_whitespace(line.text), "balance row needs a description and a balance"});
            continue;
        }
        ParsedRow row;
        // Numbering runs on from the transactions: after 12 rows the first balance is 13.
        row.seq = out.rows.size() + 1;
        row.rowType = RowType::Balance;
        row.date = *date;
        row.description = out.texts.keep(description);
        row.amount = 0;
        row.balance = balance;
        row.page = page;
        out.rows.push_back(std::move(row));
        appended = true;
    }
    // Lines that matched but were refused for a missing date, balance or description add no row,
    // so they don't prevent this warning.
    if (!appended) out.warnings.emplace_back("balances: the pattern matched no lines");
}

}  // namespace kz
