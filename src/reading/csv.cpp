#include "reading/csv.h"

#include <fmt/format.h>

#include <algorithm>

#include "reading/cell.h"
#include "reading/utf8.h"

namespace kz {
namespace {

class CsvParser {
public:
    explicit CsvParser(std::string_view text) : text_(text) {}

    std::expected<SheetTable, std::string> run() {
        // Reserved once from upper bounds rather than doubled while a large
        // file is read: the text is never longer than the file, a record
        // takes a line at least and a cell ends at a comma or a line break.
        const auto lines = static_cast<std::size_t>(std::count(text_.begin(), text_.end(), '\n')) + 1;
        const auto commas = static_cast<std::size_t>(std::count(text_.begin(), text_.end(), ','));
        table_.reserve(text_.size(), std::min<std::size_t>(lines, max_sheet_cells),
                       std::min<std::size_t>(lines + commas, max_sheet_cells));
        while (pos_ < text_.size()) {
            auto fault = read_record();
            if (!fault.empty()) return std::unexpected(std::move(fault));
        }
        return table_.take();
    }

private:
    // One record, up to and including its line break; an empty text when it
    // was read, else the fault's description.
    std::string read_record() {
        ++record_;
        table_.start_row();
        for (std::size_t field = 1;; ++field) {
            const std::size_t field_line = line_;
            table_.start_cell();
            if (opens_with_quote()) read_quoted();
            read_plain();
            if (const auto bad = first_invalid_utf8(table_.current_cell())) {
                return fmt::format("record {} (line {}, field {}): invalid UTF-8 at byte {} of the field", record_,
                                   field_line, field, *bad + 1);
            }
            // Bounded like a workbook sheet: a file of commas alone holds a
            // cell per byte.
            if (++cells_ > max_sheet_cells) {
                return fmt::format("record {} (line {}): the file holds more than {} cells", record_, field_line,
                                   max_sheet_cells);
            }
            if (pos_ < text_.size() && text_[pos_] == ',') {
                ++pos_;
                continue;
            }
            end_of_line();
            break;
        }
        table_.end_row();
        return {};
    }

    // Whether the field at pos_ is quoted, its quote standing first or after
    // blanks alone, which are then passed over: exporters write ", " between
    // fields, and reading such a quote as text would split "Refund 5, 10" at
    // its comma and move every later cell one column on. A quote opens a
    // quoted part only when some quote closes it, and after blanks only when
    // that closing quote ends the field: else it is text, as in
    // `  "Best" Buy outlet`, and a lone quote never takes the rest of the
    // file into one cell. Blanks before anything else stay in the field.
    bool opens_with_quote() {
        std::size_t open = pos_;
        while (open < text_.size() && (text_[open] == ' ' || text_[open] == '\t')) ++open;
        if (open == text_.size() || text_[open] != '"') return false;
        const std::size_t close = closing_quote(open);
        if (close == std::string_view::npos) return false;
        if (!ends_field(close + 1)) {
            // A quote first in the field is read as before when the field
            // goes on after its closing quote ("Refund" Aldi), but not
            // across lines: that pairs two stray quotes rows apart.
            if (open != pos_) return false;
            if (text_.substr(open, close - open).find_first_of("\r\n") != std::string_view::npos) return false;
        }
        pos_ = open;
        return true;
    }

    // The quote that closes the quoted part opened at `open`: the next one
    // not doubled, or npos. Each search ends at a quote, and a later field's
    // opening quote lies at or past the first quote after this one, so a
    // file is searched about once over, however many quotes fail to open.
    std::size_t closing_quote(std::size_t open) const {
        std::size_t at = open + 1;
        for (;;) {
            at = text_.find('"', at);
            if (at == std::string_view::npos || at + 1 == text_.size() || text_[at + 1] != '"') return at;
            at += 2;
        }
    }

    // Whether only blanks stand between `at` and the field's end.
    bool ends_field(std::size_t at) const {
        while (at < text_.size() && (text_[at] == ' ' || text_[at] == '\t')) ++at;
        return at == text_.size() || text_[at] == ',' || text_[at] == '\n' || text_[at] == '\r';
    }

    // Up to the end of the field. Statements written by hand or by simple
    // programs hold quotes that quote nothing (12" TV stand, O"Neil): a
    // quote here is an ordinary character, never a reason to refuse the file.
    void read_plain() {
        const std::size_t start = pos_;
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c == ',' || c == '\n' || c == '\r') break;
            ++pos_;
        }
        table_.append(text_.substr(start, pos_ - start));
    }

    // A quoted part at the start of a field, up to its closing quote; what
    // follows that quote joins the field as plain text.
    void read_quoted() {
        ++pos_;
        std::size_t piece = pos_;
        while (pos_ < text_.size()) {
            const char c = text_[pos_++];
            if (c == '\n') ++line_;
            if (c != '"') continue;
            table_.append(text_.substr(piece, pos_ - 1 - piece));
            if (pos_ < text_.size() && text_[pos_] == '"') {
                table_.append('"');
                piece = ++pos_;
                continue;
            }
            return;
        }
        table_.append(text_.substr(piece));
    }

    void end_of_line() {
        if (pos_ < text_.size() && text_[pos_] == '\r') ++pos_;
        if (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
        ++line_;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t line_ = 1;
    std::size_t record_ = 0;
    std::uint64_t cells_ = 0;
    TableBuilder table_;
};

}  // namespace

std::size_t CsvRecordLines::line_of(const TableView& records, std::size_t record) {
    if (record < next_record_) *this = CsvRecordLines();
    for (; next_record_ < record && next_record_ < records.size(); ++next_record_) {
        ++next_line_;
        for (const std::string_view cell : records[next_record_])
            next_line_ += static_cast<std::size_t>(std::count(cell.begin(), cell.end(), '\n'));
    }
    return next_line_;
}

std::expected<SheetTable, std::string> parse_csv(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    if (bytes.size() > TableCells::max_text_size) {
        return std::unexpected(fmt::format("the file is larger than {} bytes", TableCells::max_text_size));
    }
    return CsvParser(bytes).run();
}

}  // namespace kz
