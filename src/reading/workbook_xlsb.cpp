// Binary workbooks (.xlsb): the .xlsx package layout with binary records in
// place of the XML parts.
#include <fmt/format.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>

#include "app/little_endian.h"
#include "reading/spreadsheet_formats.h"
#include "reading/utf8.h"
#include "reading/workbook.h"
#include "reading/workbook_zip.h"

namespace kz {
namespace {

enum : std::uint32_t {
    brt_row_header = 0, brt_cell_blank = 1, brt_cell_rk = 2, brt_cell_error = 3, brt_cell_bool = 4,
    brt_cell_real = 5, brt_cell_string = 6, brt_cell_shared_string = 7, brt_formula_string = 8,
    brt_formula_number = 9, brt_formula_bool = 10, brt_formula_error = 11, brt_short_blank = 12,
    brt_short_shared_string = 18, brt_shared_string_item = 19, brt_cell_rich_string = 62, brt_format = 44, brt_xf = 47, brt_workbook_properties = 153, brt_sheet = 156,
    brt_begin_cell_xfs = 617, brt_end_cell_xfs = 618,
};

struct Record {
    std::uint32_t type;
    std::string_view data;
};

// Records carry a type and a length in 7-bit groups, low group first. A
// part is held whole, or read in pieces of which only the record at hand
// and what follows it are held; a record's data lasts until the next.
class RecordStream {
public:
    explicit RecordStream(std::string_view bytes) : bytes_(bytes) {}
    explicit RecordStream(ZipEntryStream& source) : source_(&source) {}

    std::optional<Record> next() {
        start_ = at_;
        const auto type = varint(2);
        const auto length = varint(4);
        if (!type || !length || !held(*length)) return std::nullopt;
        Record record{*type, bytes_.substr(at_, *length)};
        at_ += *length;
        return record;
    }

private:
    std::optional<std::uint32_t> varint(int max_bytes) {
        std::uint32_t value = 0;
        for (int i = 0; i < max_bytes; ++i) {
            if (!held(1)) return std::nullopt;
            const auto byte = static_cast<unsigned char>(bytes_[at_++]);
            value |= static_cast<std::uint32_t>(byte & 0x7F) << (7 * i);
            if (!(byte & 0x80)) return value;
        }
        return value;
    }

    // Whether `n` bytes from at_ on are held, reading more of a part read in
    // pieces when they are not. A fault of the source ends the records; the
    // source reports it again when it is finished.
    bool held(std::size_t n) {
        while (bytes_.size() - at_ < n) {
            if (!source_ || ended_) return false;
            buffer_.erase(0, start_);
            at_ -= start_;
            start_ = 0;
            const std::size_t have = buffer_.size();
            const std::size_t want = std::max<std::size_t>(64 * 1024, n - (have - at_));
            buffer_.resize(have + want);
            const auto got = source_->read(buffer_.data() + have, want);
            buffer_.resize(have + (got ? *got : 0));
            if (!got || *got == 0) ended_ = true;
            bytes_ = buffer_;
        }
        return true;
    }

    std::string_view bytes_;
    std::size_t at_ = 0;
    ZipEntryStream* source_ = nullptr;
    std::string buffer_;
    std::size_t start_ = 0;
    bool ended_ = false;
};

double f64(std::string_view b, std::size_t at) {
    double v;
    std::memcpy(&v, b.data() + at, sizeof v);
    return v;
}

// A length-prefixed UTF-16 string at `at`, advancing past it; unpaired
// surrogates become U+FFFD.
std::optional<std::string> wide_string(std::string_view b, std::size_t& at) {
    if (b.size() < at + 4) return std::nullopt;
    const std::uint32_t count = read_u32le(b, at);
    at += 4;
    if (count == 0xFFFFFFFF) return std::string();
    if ((b.size() - at) / 2 < count) return std::nullopt;
    std::u16string units(count, u'\0');
    for (std::uint32_t i = 0; i < count; ++i) units[i] = static_cast<char16_t>(read_u16le(b, at + 2 * i));
    std::string out = utf16_to_utf8(units);
    at += 2 * std::size_t(count);
    return out;
}

struct Parts {
    std::vector<std::pair<std::string, std::string>> sheets;  // name, part
    SharedStrings strings;
    // Why the shared strings could not be read: every sheet fails with it
    // rather than reading with empty texts.
    std::optional<std::string> strings_fault;
    std::vector<bool> date_styles;
    bool base1904 = false;
};

class XlsbWorkbook final : public Workbook {
public:
    XlsbWorkbook(ZipReader zip, Parts parts) : zip_(std::move(zip)), parts_(std::move(parts)) {}

    std::vector<std::string> sheet_names() const override {
        std::vector<std::string> names;
        for (const auto& sheet : parts_.sheets) names.push_back(sheet.first);
        return names;
    }

    std::expected<SheetCells, std::string> read_sheet(std::string_view name) const override {
        std::string part;
        for (const auto& sheet : parts_.sheets) {
            if (sheet.first == name) part = sheet.second;
        }
        if (parts_.strings_fault) return std::unexpected(*parts_.strings_fault);
        auto stream = stream_workbook_part(zip_, part);
        if (!stream) return std::unexpected(std::move(stream).error());
        if (!*stream) return std::unexpected(fmt::format("the part {} is missing", part));
        RecordStream records(**stream);
        auto cells = sheet_cells(records);
        // A damaged part is reported as such before whatever its records
        // went wrong with, as when it was read whole first.
        if (auto damage = finish_workbook_part(**stream)) return std::unexpected(std::move(*damage));
        return cells;
    }

private:
    std::expected<SheetCells, std::string> sheet_cells(RecordStream& records) const {
        SheetCells sheet{PackedCells(&parts_.strings), {}};
        PackedCells& cells = sheet.cells;
        std::uint32_t row = 0;
        std::optional<std::uint32_t> last_column;  // of the row's last cell record
        while (const auto record = records.next()) {
            if (record->type == brt_row_header && record->data.size() >= 4) {
                row = read_u32le(record->data, 0);
                if (row >= 1048576) return std::unexpected(std::string("a row number is out of range"));
                last_column.reset();
                continue;
            }
            auto cell = cell_record(*record, last_column);
            if (!cell) return std::unexpected(std::move(cell).error());
            if (!*cell) continue;
            const auto& [type, column, style, value_at] = **cell;
            last_column = column;
            if (column >= 16384) return std::unexpected(std::string("a column number is out of range"));
            if (type == brt_cell_shared_string) {
                // A shared string is kept by its index, resolved as the table is written.
                const std::string_view d = record->data;
                if (d.size() < value_at + 4 || read_u32le(d, value_at) >= parts_.strings.size()) continue;
                if (cells.size() >= max_sheet_cells) return std::unexpected(too_many_cells_text());
                cells.push_shared(row, column, read_u32le(d, value_at));
                continue;
            }
            CellValue value = cell_value(type, record->data, value_at, style, sheet.texts);
            if (std::holds_alternative<std::monostate>(value)) continue;
            if (cells.size() >= max_sheet_cells) return std::unexpected(too_many_cells_text());
            cells.push_back({row, column, value});
        }
        return sheet;
    }

    // A cell record's kind (a short record given as its full kind), column,
    // style and where its value begins; none for a record that is no cell or
    // too short to be one. A short record has no column of its own: it is the
    // one after the row's last cell, and a row cannot begin with one.
    struct CellRecord {
        std::uint32_t type, column, style;
        std::size_t value_at;
    };
    static std::expected<std::optional<CellRecord>, std::string> cell_record(
        const Record& record, const std::optional<std::uint32_t>& last_column) {
        const std::string_view d = record.data;
        if ((record.type >= brt_cell_blank && record.type <= brt_formula_error) || record.type == brt_cell_rich_string) {
            if (d.size() < 8) return std::nullopt;
            return CellRecord{record.type, read_u32le(d, 0), read_u32le(d, 4) & 0xFFFFFF, 8};
        }
        if (record.type < brt_short_blank || record.type > brt_short_shared_string || d.size() < 4) return std::nullopt;
        if (!last_column) return std::unexpected(std::string("a cell record without a column begins a row"));
        return CellRecord{record.type - (brt_short_blank - brt_cell_blank), *last_column + 1, read_u32le(d, 0) & 0xFFFFFF, 4};
    }

    CellValue number(double value, std::uint32_t style) const {
        if (style < parts_.date_styles.size() && parts_.date_styles[style]) return DateSerial{value, parts_.base1904};
        return value;
    }

    // The value of a cell record of `type` whose value begins at `at` of `d`.
    CellValue cell_value(std::uint32_t type, std::string_view d, std::size_t at, std::uint32_t style,
                         TextArena& texts) const {
        switch (type) {
            case brt_cell_rk: return d.size() >= at + 4 ? number(rk_number(read_u32le(d, at)), style) : CellValue();
            case brt_cell_real:
            case brt_formula_number: return d.size() >= at + 8 ? number(f64(d, at), style) : CellValue();
            case brt_cell_bool:
            case brt_formula_bool: return d.size() >= at + 1 ? CellValue(d[at] != 0) : CellValue();
            case brt_cell_error:
            case brt_formula_error: return CellErrorValue{};
            case brt_cell_rich_string: ++at; [[fallthrough]];  // past its flags; its runs are formatting only
            case brt_cell_string:
            case brt_formula_string: {
                auto text = wide_string(d, at);
                return text ? CellValue(texts.keep(*text)) : CellValue();
            }
            default: return std::monostate{};
        }
    }

    ZipReader zip_;
    Parts parts_;
};

std::optional<std::string> part(const ZipReader& zip, std::string_view name) {
    auto read = read_workbook_part(zip, name);
    if (!read || !*read) return std::nullopt;
    return std::move(**read);
}

std::map<std::string, std::string> relationships(const ZipReader& zip, bool& has_strings, std::string& strings,
                                                 std::string& styles) {
    std::map<std::string, std::string> targets;
    const auto rels = part(zip, "xl/_rels/workbook.bin.rels");
    if (!rels) return targets;
    auto document = parse_workbook_xml(*rels, "workbook relationships");
    if (!document) return targets;
    for (pugi::xml_node r : (*document)->document_element().children()) {
        const std::string target = resolve_part_target("xl/", r.attribute("Target").value());
        const std::string_view type = r.attribute("Type").value();
        targets[r.attribute("Id").value()] = target;
        if (type.ends_with("/sharedStrings")) {
            has_strings = true;
            strings = target;
        }
        if (type.ends_with("/styles")) styles = target;
    }
    return targets;
}

std::vector<bool> date_styles(std::string_view bytes) {
    std::map<std::uint32_t, std::string> codes;
    std::vector<bool> styles;
    bool in_cell_xfs = false;
    RecordStream records(bytes);
    while (const auto record = records.next()) {
        if (record->type == brt_format && record->data.size() >= 2) {
            std::size_t at = 2;
            if (auto code = wide_string(record->data, at)) codes[read_u16le(record->data, 0)] = std::move(*code);
        } else if (record->type == brt_begin_cell_xfs) {
            in_cell_xfs = true;
        } else if (record->type == brt_end_cell_xfs) {
            in_cell_xfs = false;
        } else if (record->type == brt_xf && in_cell_xfs && record->data.size() >= 4) {
            const std::uint32_t id = read_u16le(record->data, 2);
            const auto code = codes.find(id);
            styles.push_back(is_date_number_format(id, code == codes.end() ? "" : code->second));
        }
    }
    return styles;
}

}  // namespace

std::unique_ptr<Workbook> open_xlsb_workbook(std::string_view bytes) {
    auto zip = ZipReader::open(bytes, workbook_zip_limits());
    if (!zip) return nullptr;
    const auto workbook = part(*zip, "xl/workbook.bin");
    if (!workbook) return nullptr;
    bool has_strings = false;
    std::string strings_part, styles_part;
    const auto targets = relationships(*zip, has_strings, strings_part, styles_part);

    Parts parts;
    RecordStream records(*workbook);
    while (const auto record = records.next()) {
        if (record->type == brt_workbook_properties && record->data.size() >= 4) {
            parts.base1904 = read_u32le(record->data, 0) & 0x1;
        } else if (record->type == brt_sheet) {
            std::size_t at = 8;
            const auto id = wide_string(record->data, at);
            const auto name = wide_string(record->data, at);
            if (!id || !name) return nullptr;
            const auto target = targets.find(*id);
            parts.sheets.emplace_back(*name, target == targets.end() ? std::string() : target->second);
        }
    }
    if (has_strings) {
        auto strings = stream_workbook_part(*zip, strings_part);
        if (!strings) {
            parts.strings_fault = std::move(strings).error();
        } else if (*strings) {
            RecordStream items(**strings);
            while (const auto item = items.next()) {
                if (item->type != brt_shared_string_item || item->data.empty()) continue;
                std::size_t at = 1;
                parts.strings.add(wide_string(item->data, at).value_or(std::string()));
            }
            if (auto damage = finish_workbook_part(**strings)) parts.strings_fault = std::move(*damage);
        }
    }
    if (const auto styles = styles_part.empty() ? std::nullopt : part(*zip, styles_part)) {
        parts.date_styles = date_styles(*styles);
    }
    return std::make_unique<XlsbWorkbook>(std::move(*zip), std::move(parts));
}

}  // namespace kz
