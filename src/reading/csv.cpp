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

    std::expected<CsvRecords, std::string> run() {
        // A record per line at most, and never more than the cells allowed:
        // reserved once rather than doubled while a large file is read.
        const auto lines = static_cast<std::size_t>(std::count(text_.begin(), text_.end(), '\n')) + 1;
        records_.reserve(std::min<std::size_t>(lines, max_sheet_cells));
        while (pos_ < text_.size()) {
            auto fault = read_record();
            if (!fault.empty()) return std::unexpected(std::move(fault));
        }
        return std::move(records_);
    }

private:
    // One record, up to and including its line break; an empty text when it
    // was read, else the fault's description.
    std::string read_record() {
        std::vector<std::string> fields;
        while (true) {
            std::string field;
            const std::size_t field_line = line_;
            const bool quoted = pos_ < text_.size() && text_[pos_] == '"';
            std::string fault = quoted ? read_quoted(field) : read_plain(field);
            if (fault.empty()) {
                if (const auto bad = first_invalid_utf8(field)) {
                    fault = fmt::format("invalid UTF-8 at byte {} of the field", *bad + 1);
                }
            }
            if (!fault.empty()) {
                return fmt::format("record {} (line {}, field {}): {}", records_.size() + 1,
                                   field_line, fields.size() + 1, fault);
            }
            // Bounded like a workbook sheet, before the cells take memory:
            // a file of commas alone holds a cell per byte.
            if (++cells_ > max_sheet_cells) {
                return fmt::format("record {} (line {}): the file holds more than {} cells", records_.size() + 1,
                                   field_line, max_sheet_cells);
            }
            fields.push_back(std::move(field));
            if (pos_ < text_.size() && text_[pos_] == ',') {
                ++pos_;
                continue;
            }
            end_of_line();
            break;
        }
        records_.push_back(std::move(fields));
        return {};
    }

    std::string read_plain(std::string& field) {
        const std::size_t start = pos_;
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c == ',' || c == '\n' || c == '\r') break;
            if (c == '"') return "a quote inside an unquoted field";
            ++pos_;
        }
        field.assign(text_.substr(start, pos_ - start));
        return {};
    }

    std::string read_quoted(std::string& field) {
        ++pos_;
        while (pos_ < text_.size()) {
            const char c = text_[pos_++];
            if (c == '"') {
                if (pos_ < text_.size() && text_[pos_] == '"') {
                    field += '"';
                    ++pos_;
                    continue;
                }
                if (pos_ < text_.size() && text_[pos_] != ',' && text_[pos_] != '\n' &&
                    text_[pos_] != '\r') {
                    return "text after the closing quote";
                }
                return {};
            }
            if (c == '\n') ++line_;
            field += c;
        }
        return "a quoted field is not closed";
    }

    void end_of_line() {
        if (pos_ < text_.size() && text_[pos_] == '\r') ++pos_;
        if (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
        ++line_;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t line_ = 1;
    std::uint64_t cells_ = 0;
    CsvRecords records_;
};

}  // namespace

std::expected<CsvRecords, std::string> parse_csv(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    return CsvParser(bytes).run();
}

}  // namespace kz
