// Legacy binary workbooks (.xls), read with FreeXL. FreeXL opens files by
// path only, so the bytes go to a private temporary file for the open.
// Workbooks of Excel 5.0 and later that it cannot open or list (a stream in
// the compound file's mini stream, the files of some web exporters), or
// would read past its own buffers (long directory names, long records, a
// shared-string table its walk would leave), are read by the record scan
// alone: it faults on them rather than refusing them.
#include <fmt/format.h>
#include <freexl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "app/error.h"
#include "reading/workbook.h"
#include "reading/xls_records.h"

namespace kz {
namespace {

class TemporaryCopy {
public:
    explicit TemporaryCopy(std::string_view bytes) {
        std::error_code ec;
        std::string pattern = (std::filesystem::temp_directory_path(ec) / "kz-xls-XXXXXX").string();
        const int fd = mkstemp(pattern.data());
        if (fd < 0) return;
        path_ = pattern;
        std::size_t written = 0;
        while (written < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
            if (n <= 0) break;
            written += static_cast<std::size_t>(n);
        }
        ::close(fd);
        complete_ = written == bytes.size();
    }
    ~TemporaryCopy() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    TemporaryCopy(const TemporaryCopy&) = delete;
    TemporaryCopy& operator=(const TemporaryCopy&) = delete;

    bool ok() const { return complete_; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    bool complete_ = false;
};

// FreeXL gives dates as texts; they are turned back into date serials of the
// 1900 system so every format's dates go through one conversion.
DateSerial date_from_text(std::string_view text, bool with_date) {
    using namespace std::chrono;
    int y = 1899, mo = 12, d = 31, h = 0, mi = 0, s = 0;
    const std::string copy(text);
    if (with_date) {
        std::sscanf(copy.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s);
    } else {
        std::sscanf(copy.c_str(), "%d:%d:%d", &h, &mi, &s);
    }
    const sys_days day{year{y} / month{static_cast<unsigned>(mo)} / static_cast<unsigned>(d)};
    long long serial = (day - sys_days{year{1899} / December / 30}).count();
    if (serial < 61) serial -= 1;
    return DateSerial{static_cast<double>(serial) + (h * 3600 + mi * 60 + s) / 86400.0, false};
}

// Texts are kept in the sheet's arena, a shared string once however many
// cells show it.
CellValue freexl_value(const FreeXL_CellValue& cell, TextArena& texts) {
    switch (cell.type) {
        case FREEXL_CELL_INT: return static_cast<std::int64_t>(cell.value.int_value);
        case FREEXL_CELL_DOUBLE: return cell.value.double_value;
        case FREEXL_CELL_TEXT: return texts.keep(cell.value.text_value ? cell.value.text_value : "");
        case FREEXL_CELL_SST_TEXT: return texts.keep_shared(cell.value.text_value ? cell.value.text_value : "");
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME: return date_from_text(cell.value.text_value ? cell.value.text_value : "", true);
        case FREEXL_CELL_TIME: return date_from_text(cell.value.text_value ? cell.value.text_value : "", false);
        default: return std::monostate{};
    }
}

class XlsWorkbook final : public Workbook {
public:
    XlsWorkbook(const void* handle, std::vector<std::string> names, std::string stream, XlsWorkbookRecords records)
        : handle_(handle), names_(std::move(names)), stream_(std::move(stream)), records_(std::move(records)) {}
    ~XlsWorkbook() override { freexl_close(handle_); }

    std::vector<std::string> sheet_names() const override { return names_; }

    std::expected<SheetCells, std::string> read_sheet(std::string_view name) const override {
        std::size_t index = 0;
        while (index < names_.size() && names_[index] != name) ++index;
        if (freexl_select_active_worksheet(handle_, static_cast<unsigned short>(index)) != FREEXL_OK) {
            return std::unexpected(std::string("the sheet cannot be selected"));
        }
        unsigned int rows = 0;
        unsigned short columns = 0;
        if (freexl_worksheet_dimensions(handle_, &rows, &columns) != FREEXL_OK) {
            return std::unexpected(std::string("the sheet's dimensions cannot be read"));
        }
        if (std::uint64_t(rows) * columns > max_sheet_cells) return std::unexpected(too_many_cells_text());
        SheetCells sheet;
        std::vector<PlacedCell> values;
        if (index < records_.sheets.size()) {
            values = TRY(xls_sheet_values(stream_, records_, records_.sheets[index], sheet.texts));
        }
        auto value_at = values.begin();
        for (unsigned int r = 0; r < rows; ++r) {
            for (unsigned short c = 0; c < columns; ++c) {
                FreeXL_CellValue cell;
                if (freexl_get_cell_value(handle_, r, c, &cell) != FREEXL_OK) {
                    return std::unexpected(fmt::format("the cell at row {}, column {} cannot be read", r + 1, c + 1));
                }
                CellValue value = freexl_value(cell, sheet.texts);
                // Both run in (row, column) order; the last of the values at one place counts.
                while (value_at != values.end() &&
                       std::pair(value_at->row, value_at->column) < std::pair(r, unsigned(c))) {
                    ++value_at;
                }
                for (; value_at != values.end() && value_at->row == r && value_at->column == c; ++value_at) {
                    value = value_at->value;
                }
                if (!std::holds_alternative<std::monostate>(value)) sheet.cells.push_back({r, c, value});
            }
        }
        return sheet;
    }

private:
    const void* handle_;
    std::vector<std::string> names_;
    std::string stream_;
    XlsWorkbookRecords records_;
};

// A workbook read by the record scan alone.
class ScannedXlsWorkbook final : public Workbook {
public:
    ScannedXlsWorkbook(std::string stream, XlsWorkbookRecords records, SharedStrings strings)
        : stream_(std::move(stream)), records_(std::move(records)), strings_(std::move(strings)) {}

    std::vector<std::string> sheet_names() const override {
        std::vector<std::string> names;
        for (const XlsSheetRecords& sheet : records_.sheets) names.push_back(sheet.name);
        return names;
    }

    std::expected<SheetCells, std::string> read_sheet(std::string_view name) const override {
        const auto sheet = std::find_if(records_.sheets.begin(), records_.sheets.end(),
                                        [&](const XlsSheetRecords& s) { return s.name == name; });
        if (sheet == records_.sheets.end()) return std::unexpected(std::string("the sheet cannot be selected"));
        SheetCells cells;
        // No more values than a sheet may hold: they were counted as read.
        const std::vector<PlacedCell> values = TRY(xls_sheet_cells(stream_, records_, *sheet, strings_, cells.texts));
        for (std::size_t i = 0; i < values.size(); ++i) {
            // Of the values at one place, the last in the stream counts.
            const bool replaced = i + 1 < values.size() && values[i + 1].row == values[i].row &&
                                  values[i + 1].column == values[i].column;
            if (!replaced) cells.cells.push_back(values[i]);
        }
        return cells;
    }

private:
    std::string stream_;
    XlsWorkbookRecords records_;
    SharedStrings strings_;
};

std::unique_ptr<Workbook> scanned_workbook(std::string stream, XlsWorkbookRecords records) {
    if ((!records.biff8 && !records.biff5) || records.sheets.empty()) return nullptr;
    auto strings = xls_shared_strings(stream, records);
    if (!strings) return nullptr;
    return std::make_unique<ScannedXlsWorkbook>(std::move(stream), std::move(records), std::move(*strings));
}

// FreeXL's open of the bytes, or none.
const void* freexl_handle(std::string_view bytes) {
    TemporaryCopy copy(bytes);
    if (!copy.ok()) return nullptr;
    const void* handle = nullptr;
    if (freexl_open(copy.path().c_str(), &handle) != FREEXL_OK) {
        if (handle) freexl_close(handle);
        return nullptr;
    }
    return handle;
}

}  // namespace

std::unique_ptr<Workbook> open_xls_workbook(std::string_view bytes) {
    auto workbook_stream = xls_workbook_stream(bytes);
    if (!workbook_stream) return nullptr;
    std::string& stream = workbook_stream->bytes;
    auto records = scan_xls_workbook(stream);
    if (!records) return nullptr;
    if (!workbook_stream->library_may_read || !library_may_read_records(stream, *records)) {
        return scanned_workbook(std::move(stream), std::move(*records));
    }
    // FreeXL allocates every sheet's declared range when it opens the file.
    std::uint64_t declared = 0;
    for (const XlsSheetRecords& sheet : records->sheets) declared += sheet.declared_cells;
    if (declared > max_sheet_cells) return scanned_workbook(std::move(stream), std::move(*records));

    // FreeXL can report success without a workbook, when a record it
    // refuses (an empty text, for one) ends its read.
    const void* handle = freexl_handle(bytes);
    unsigned int count = 0;
    if (handle && freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK) count = 0;
    if (count == 0 && !records->sheets.empty()) {
        if (handle) freexl_close(handle);
        return scanned_workbook(std::move(stream), std::move(*records));
    }
    if (!handle) return nullptr;
    std::vector<std::string> names;
    for (unsigned int i = 0; i < count; ++i) {
        const char* name = nullptr;
        freexl_get_worksheet_name(handle, static_cast<unsigned short>(i), &name);
        names.emplace_back(name ? name : "");
    }
    return std::make_unique<XlsWorkbook>(handle, std::move(names), std::move(stream), std::move(*records));
}

}  // namespace kz
