#include "reading/parser_engine.h"

#include <fmt/format.h>

#include "app/unicode_text.h"
#include "reading/amounts.h"
#include "reading/balance_rows.h"
#include "reading/csv.h"
#include "reading/dates.h"
#include "reading/line_records.h"
#include "reading/signs.h"
#include "reading/table_rows.h"

namespace kz {
namespace {

std::string statement_text(const StatementDocument& document) {
    std::string text;
    std::size_t size = document.pages.size();
    for (const auto& page : document.pages) size += page.size();
    text.reserve(size);
    for (std::size_t i = 0; i < document.pages.size(); ++i) {
        if (i) text += '\n';
        text += document.pages[i];
    }
    return text;
}

void find_fields(const LoadedParserPlugin& plugin, std::string_view text, ParseOutput& out) {
    for (const auto& [name, pattern] : plugin.fields) {
        if (auto value = find_field_value(pattern, text)) out.fields.emplace_back(name, std::move(*value));
    }
    std::size_t found = 0;
    for (const auto& [name, pattern] : plugin.fields) {
        // Both lists are in name order, so one pass finds the missing names.
        if (found < out.fields.size() && out.fields[found].first == name) {
            ++found;
        } else {
            out.warnings.push_back(fmt::format("field '{}' not found", name));
        }
    }
}

std::vector<RowTexts> pdf_candidates(const CompiledPdfSection& pdf, const StatementDocument& document,
                                     ParseOutput& out) {
    std::vector<RowTexts> candidates;
    const auto records = group_lines_into_records({pdf.start, pdf.end, pdf.ignore}, document.pages);
    candidates.reserve(records.size());
    for (const auto& record : records) {
        if (auto row = match_pdf_record(record, pdf, out.unmatched)) candidates.push_back(std::move(*row));
    }
    return candidates;
}

PreviousBalance opening_balance(const LoadedParserPlugin& plugin, std::string_view text, ParseOutput& out) {
    PreviousBalance previous;
    if (!plugin.openingBalance) return previous;
    if (auto value = find_field_value(*plugin.openingBalance, text)) previous.value = parse_amount(*value);
    if (!previous.value && plugin.sign == Sign::Balance) {
        out.warnings.emplace_back("openingBalance not found; the first transaction's sign is a guess");
    }
    return previous;
}

bool skipped(const LoadedParserPlugin& plugin, std::string_view description) {
    for (const auto& p : plugin.skip) {
        if (p.found_in(description)) return true;
    }
    return false;
}

// A dated candidate that is not read: an unmatched line the statement keeps.
void refuse(RowTexts& c, std::string reason, ParseOutput& out) {
    out.refused.push_back(out.unmatched.size());
    out.unmatched.push_back({c.page, std::move(c.text), std::move(reason)});
}

// A CSV row wider than the file's rows had a comma in an unquoted amount or
// description: its cells no longer sit under their headers, and the cell at
// the amount's position is a wrong amount, or an empty one there a wrong
// sign. Empty places count: "GROCERMART, BERLIN,12.50," under four columns
// puts the debit under Credit.
struct CsvWidths {
    RowWidth header, widest;
};

void check_width(const TableView& rows, std::size_t i, const CsvWidths& widths, CsvRecordLines& lines, RowTexts& c) {
    const RowWidth width = row_width(rows[i]);
    const RowWidth &header = widths.header, &widest = widths.widest;
    const auto refuse_over = [&](std::size_t has, std::size_t may, std::size_t header_has) {
        if (has <= may) return false;
        const auto line = lines.line_of(rows, i);
        c.refusal = may == header_has ? fmt::format(kWiderThanHeader, line, has, may)
                                      : fmt::format(kWiderThanRows, line, has, may);
        return true;
    };
    if (!refuse_over(width.places, widest.places, header.places)) refuse_over(width.reach, widest.reach, header.reach);
}

// One candidate into a transaction, an unmatched line or a skip; `previous`
// carries the balance from row to row.
void add_transaction(const LoadedParserPlugin& plugin, RowTexts& c, PreviousBalance& previous, ParseOutput& out) {
    const ParserPlugin& p = plugin.plugin;
    const auto date = parse_row_date(c.date, p.dateFormats);
    if (!date) {
        out.unmatched.push_back({c.page, c.text, fmt::format("date '{}' not recognised", trim_white_space(c.date))});
        return;
    }
    std::string description = collapse_whitespace(c.description);
    if (skipped(plugin, description)) {
        ++out.skipped;
        return;
    }
    if (!c.refusal.empty()) return refuse(c, std::move(c.refusal), out);
    const auto balance = parse_amount(c.balance);
    auto sign = signed_amount(plugin.sign, c, *date, description, balance, previous, p.creditMarkers);
    if (sign.warning) out.warnings.push_back(std::move(*sign.warning));
    if (!sign.amount) return refuse(c, "no amount found", out);
    if (balance) previous.value = balance;
    const double amount = *sign.amount;
    ParsedRow row;
    row.seq = out.rows.size() + 1;
    row.date = *date;
    row.description = out.texts.keep(description);
    if (amount < 0) row.debit = -amount;
    if (amount > 0) row.credit = amount;
    row.amount = amount;
    row.balance = balance;
    row.page = c.page;
    out.rows.push_back(std::move(row));
}

// The statement's text for the field patterns: a table's one page is used
// in place, so a large sheet's text is not held twice.
std::string_view statement_text(const StatementDocument& document, std::string& joined) {
    if (document.pages.size() == 1) return document.pages.front();
    joined = statement_text(document);
    return joined;
}

}  // namespace

std::optional<std::string> find_field_value(const Pattern& pattern, std::string_view text) {
    const auto match = pattern.first_match(text);
    if (!match) return std::nullopt;
    const auto group = match->group(1);
    return collapse_whitespace(group ? *group : *match->group(0));
}

ParseOutput run_parser_plugin(const LoadedParserPlugin& plugin, const StatementDocument& document) {
    ParseOutput out;
    std::string joined;
    const std::string_view text = statement_text(document, joined);
    find_fields(plugin, text, out);

    std::vector<RowTexts> candidates;
    std::optional<TableLayout> layout;
    if (document.fileType == FileType::Pdf) {
        if (!plugin.pdf) {
            out.warnings.emplace_back("this plugin has no pdf rules");
            return out;
        }
        candidates = pdf_candidates(*plugin.pdf, document, out);
    } else {
        if (!plugin.plugin.table) {
            out.warnings.emplace_back("this plugin has no table rules");
            return out;
        }
        layout = table_layout(*plugin.plugin.table, document.rows(), out.warnings);
    }
    PreviousBalance previous = opening_balance(plugin, text, out);
    out.rows.reserve(candidates.size());
    for (auto& c : candidates) add_transaction(plugin, c, previous, out);
    // Sized once: doubling would hold half as many rows again at the last
    // step. Balance rows come after and may be any number, so then not.
    const TableView rows = document.rows();
    if (layout && !plugin.balances) out.rows.reserve(rows.size() - layout->first_row);
    // A table's rows become transactions one at a time: a sheet of a million
    // rows never holds all its candidates at once.
    CsvRecordLines lines;
    const bool csv = layout && document.fileType == FileType::Csv;
    const CsvWidths widths = csv ? CsvWidths{row_width(rows[layout->first_row - 1]), widest_data_row(rows, *layout)}
                                 : CsvWidths{};
    for (std::size_t i = layout ? layout->first_row : rows.size(); i < rows.size(); ++i) {
        auto c = row_text(rows[i], layout->columns);
        if (!c) continue;
        if (csv) check_width(rows, i, widths, lines, *c);
        add_transaction(plugin, *c, previous, out);
    }
    if (plugin.balances) append_balance_rows(plugin, document, out);
    return out;
}

}  // namespace kz
