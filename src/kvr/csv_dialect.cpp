/*
 * Turns the bytes of a table file into records and records into bytes. Reading is one forward pass
 * by a Reader: its loop skips line ends between records, a record gathers fields until one of them
 * reports the record's end, and each field drops its enclosing quotes as it goes. All three levels
 * share one byte position, which only moves forward, and one line count for fault texts. The first
 * field that is not UTF-8 ends the read with a text and no records.
 */
#include "kvr/csv_dialect.h"

#include <fmt/format.h>

#include "reading/utf8.h"

namespace kz {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Where the reader stands, for the text of a fault.
struct Position {
    std::size_t record = 0;  // counted from 0, the header being record 0
    std::size_t line = 1;
    std::size_t record_byte = 0;
};

std::string utf8_fault(const Position& at, std::size_t field, std::size_t bad_index) {
    return fmt::format(
        "CSV parse error: record {} (line {}, field: {}, byte: {}): invalid utf-8: invalid UTF-8 in field {} near "
        "byte index {}",
        at.record, at.line, field, at.record_byte, field, bad_index);
}

class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {
        // Positions count from the start of the file, so a first record right after the mark
        // begins at byte 3, not 0.
        if (bytes_.starts_with(kByteOrderMark)) i_ = kByteOrderMark.size();
    }

    std::expected<CsvRows, std::string> run() {
        CsvRows rows;
        while (i_ < bytes_.size()) {
            const char c = bytes_[i_];
            // Empty lines add to the line count but not to the record count. A record ended by
            // CRLF stops after the CR, and its LF is counted here, so the pair is one line; a CR
            // alone adds none.
            if (c == '\r' || c == '\n') {  // an empty line, or the LF of a CRLF
                if (c == '\n') ++line_;
                ++i_;
                continue;
            }
            auto row = record();
            if (!row) return std::unexpected(row.error());
            rows.push_back(std::move(*row));
        }
        return rows;
    }

private:
    // One record from a non-empty line; stops after its terminator.
    std::expected<CsvRow, std::string> record() {
        // Taken before the fields are read, because quoted line breaks move line_ on: a fault
        // names the line its record starts on.
        const Position at{rows_read_, line_, i_};
        CsvRow fields;
        std::string field;
        bool ended = false;
        while (!ended) {
            // The string was moved from in the round before; clearing gives it a known state
            // again.
            field.clear();
            ended = read_field(field);
            // Checked before the field is stored, so fields.size() is this field's own index, from
            // 0. The bad index counts within the field as decoded, without its enclosing quotes.
            if (auto bad = first_invalid_utf8(field)) return std::unexpected(utf8_fault(at, fields.size(), *bad));
            fields.push_back(std::move(field));
        }
        ++rows_read_;
        return fields;
    }

    // One field; true when the record ends with it.
    bool read_field(std::string& field) {
        bool quoted = false;
        // Only a quote as the very first byte opens a quoted field; in a"b it is content.
        if (i_ < bytes_.size() && bytes_[i_] == '"') {
            quoted = true;
            ++i_;
        }
        while (i_ < bytes_.size()) {
            const char c = bytes_[i_];
            if (quoted) {
                ++i_;
                if (c == '"') {
                    // The bytes "a""b",c give a"b and then c: the doubled quote adds one, the
                    // single one closes.
                    if (i_ < bytes_.size() && bytes_[i_] == '"') {
                        field += '"';
                        ++i_;
                    } else {
                        quoted = false;  // what follows the closing quote is plain content
                    }
                } else {
                    if (c == '\n') ++line_;
                    field += c;
                }
                continue;
            }
            if (c == ',') {
                // A comma promises another field, so a last line of a, without a line end still
                // gives two fields, the second empty.
                ++i_;
                return false;
            }
            if (c == '\r' || c == '\n') {
                if (c == '\n') ++line_;
                ++i_;
                return true;
            }
            // Plain bytes up to the next delimiter in one step.
            const std::size_t end = bytes_.find_first_of(",\r\n\"", i_ + 1);
            const std::size_t stop = end == std::string_view::npos ? bytes_.size() : end;
            if (c == '"') {
                field += c;
                ++i_;
            } else {
                field.append(bytes_.substr(i_, stop - i_));
                i_ = stop;
            }
        }
        return true;  // end of input ends the record (an open quote included)
    }

    std::string_view bytes_;
    std::size_t i_ = 0;
    std::size_t line_ = 1;
    std::size_t rows_read_ = 0;
};

bool needs_quotes(std::string_view field) { return field.find_first_of(",\"\r\n") != std::string_view::npos; }

}  // namespace

std::expected<CsvRows, std::string> read_kvr_csv(std::string_view bytes) { return Reader(bytes).run(); }

void append_kvr_csv_record(std::string& out, const CsvRow& fields) {
    // A record without fields therefore reads back as one empty field. Two empty fields need no
    // such care, their line being a lone comma.
    if (fields.empty() || (fields.size() == 1 && fields[0].empty())) {
        out += "\"\"\n";
        return;
    }
    bool first = true;
    for (const std::string& field : fields) {
        if (!first) out += ',';
        first = false;
        if (!needs_quotes(field)) {
            out += field;
            continue;
        }
        out += '"';
        for (const char c : field) {
            if (c == '"') out += '"';
            out += c;
        }
        out += '"';
    }
    out += '\n';
}

std::string write_kvr_csv(const CsvRow& header, const CsvRows& rows) {
    std::string out;
    append_kvr_csv_record(out, header);
    for (const CsvRow& row : rows) append_kvr_csv_record(out, row);
    return out;
}

}  // namespace kz
