/*
 * Cuts page texts into lines, joins the lines of each record and tests the joined text against the
 * section's pattern. group_lines_into_records builds the records; match_pdf_record turns one into
 * a RowTexts or an unmatched line, while collapse_line_texts turns a list of them into balance
 * lines. Both collapse white space first, so line joins and column gaps look alike.
 */
#include "reading/line_records.h"

#include "app/unicode_text.h"

namespace kz {
namespace {

bool any_found(const std::vector<Pattern>& patterns, std::string_view line) {
    for (const auto& p : patterns) {
        if (p.found_in(line)) return true;
    }
    return false;
}

}  // namespace

std::optional<std::string_view> next_line_piece(std::string_view& rest) {
    if (rest.empty()) return std::nullopt;
    const std::size_t nl = rest.find('\n');
    // Without a line break nl is npos and substr takes all of rest. After a final "\n" rest is
    // left empty, which ends the next call.
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

std::vector<LineRecord> group_lines_into_records(const LineGrouping& section, const std::vector<std::string>& pages) {
    std::vector<LineRecord> records;
    // Kept outside the page loop, so a record runs on across a page break and keeps the page it
    // began on.
    std::optional<LineRecord> open;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        const auto page = static_cast<std::uint32_t>(p + 1);
        std::string_view rest = pages[p];
        while (auto line = next_line_piece(rest)) {
            if (trim_white_space(*line).empty() || any_found(section.ignore, *line)) continue;
            // Start is tested before end, so a line that matches both opens a new record.
            if (section.start.found_in(*line)) {
                if (open) records.push_back(std::move(*open));
                open = LineRecord{page, std::string(*line)};
            } else if (any_found(section.end, *line)) {
                if (open) records.push_back(std::move(*open));
                // Moving the record out leaves the optional engaged; without the reset, later
                // lines would be added to the moved-from record.
                open.reset();
            } else if (open) {
                open->text += ' ';
                open->text += *line;
            }
        }
    }
    if (open) records.push_back(std::move(*open));
    return records;
}

std::optional<RowTexts> match_pdf_record(const LineRecord& record, const CompiledPdfSection& pdf,
                                         std::vector<UnmatchedLine>& unmatched) {
    std::string text = collapse_whitespace(record.text);
    const auto match = pdf.pattern.first_match(text);
    if (!match) {
        // The text can be moved here because no match points into it.
        unmatched.push_back({record.page, std::move(text), "pdf.pattern didn't match"});
        return std::nullopt;
    }
    RowTexts row;
    row.date = capture_text(*match, "date");
    row.description = capture_text(*match, "description");
    row.amount = capture_text(*match, "amount");
    row.debit = capture_text(*match, "debit");
    row.credit = capture_text(*match, "credit");
    row.balance = capture_text(*match, "balance");
    row.type = capture_text(*match, "type");
    row.page = record.page;
    row.text = std::move(text);  // last: the match points into it
    return row;
}

std::vector<PageLine> page_lines(const std::vector<std::string>& pages) {
    std::vector<PageLine> lines;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        std::string_view rest = pages[p];
        while (auto line = next_line_piece(rest)) lines.push_back({*line, static_cast<std::uint32_t>(p + 1)});
    }
    return lines;
}

std::vector<BalanceLine> collapse_line_texts(const std::vector<LineRecord>& records) {
    std::vector<BalanceLine> lines;
    lines.reserve(records.size());
    for (const auto& r : records) lines.push_back({collapse_whitespace(r.text), r.page, true});
    return lines;
}

}  // namespace kz
