// PDF page texts cut into lines and grouped into records: a `start` line
// opens a record, `end` lines close it and are dropped, `ignore` lines are
// dropped first. The same grouping serves balance records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reading/parse_output.h"
#include "reading/parser_validation.h"

namespace kz {

// The next line of `rest`, which it leaves after that line's "\n": a "\r"
// before the "\n" is dropped, and a text ending in "\n" has no empty last line.
std::optional<std::string_view> next_line_piece(std::string_view& rest);

struct LineRecord {
    std::uint32_t page = 1;  // the page of the record's first line
    std::string text;        // its lines joined by single spaces, each as it stands
};

struct BalanceLine {
    std::string text;
    std::uint32_t page = 1;
    bool reportUnmatched = false;
};

// The patterns that group lines; a balances section without `start` never
// groups, so `start` is always given here.
struct LineGrouping {
    const Pattern& start;
    const std::vector<Pattern>& end;
    const std::vector<Pattern>& ignore;
};

std::vector<LineRecord> group_lines_into_records(const LineGrouping& section, const std::vector<std::string>& pages);

// The candidate of one record, or an unmatched line when pdf.pattern does not
// match its collapsed text.
std::optional<RowTexts> match_pdf_record(const LineRecord& record, const CompiledPdfSection& pdf,
                                         std::vector<UnmatchedLine>& unmatched);

struct PageLine {
    std::string_view text;
    std::uint32_t page;
};

// Every line of every page, blank lines included, as views into `pages`,
// which must outlive them.
std::vector<PageLine> page_lines(const std::vector<std::string>& pages);
std::vector<PageLine> page_lines(std::vector<std::string>&& pages) = delete;

std::vector<BalanceLine> collapse_line_texts(const std::vector<LineRecord>& records);

}  // namespace kz
