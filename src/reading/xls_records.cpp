#include "reading/xls_records.h"
#include "app/little_endian.h"
#include "reading/spreadsheet_formats.h"
#include "reading/utf8.h"

#include <fmt/format.h>
#include <unicode/ucnv.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>

namespace kz {
namespace {

constexpr std::uint32_t end_of_chain = 0xFFFFFFFE;
constexpr std::uint32_t free_sector = 0xFFFFFFFF;


class CompoundFile {
public:
    explicit CompoundFile(std::string_view bytes) : bytes_(bytes) {}

    std::optional<std::string> load() {
        if (bytes_.size() < 512 || !bytes_.starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) {
            return "not a compound file";
        }
        const unsigned shift = read_u16le(bytes_, 0x1E);
        const unsigned mini_shift = read_u16le(bytes_, 0x20);
        if ((shift != 9 && shift != 12) || mini_shift != 6) return "unsupported sector size";
        sector_size_ = std::size_t(1) << shift;
        sector_count_ = (bytes_.size() - 512 + sector_size_ - 1) / sector_size_;
        std::vector<std::uint32_t> fat_sectors;
        const std::uint32_t fat_count = read_u32le(bytes_, 0x2C);
        for (std::size_t i = 0; i < 109 && fat_sectors.size() < fat_count; ++i) {
            fat_sectors.push_back(read_u32le(bytes_, 0x4C + 4 * i));
        }
        std::uint32_t difat = read_u32le(bytes_, 0x44);
        for (std::size_t guard = 0; fat_sectors.size() < fat_count && difat < sector_count_; ++guard) {
            if (guard > sector_count_) return "a sector chain loops";
            const auto sector = whole_sector(difat);
            if (!sector) return "damaged allocation table";
            for (std::size_t i = 0; i + 4 < sector_size_ && fat_sectors.size() < fat_count; i += 4) {
                fat_sectors.push_back(read_u32le(*sector, i));
            }
            difat = read_u32le(*sector, sector_size_ - 4);
        }
        if (fat_sectors.size() < fat_count || fat_count > sector_count_) return "damaged allocation table";
        for (const std::uint32_t s : fat_sectors) {
            const auto sector = whole_sector(s);
            if (!sector) return "damaged allocation table";
            for (std::size_t i = 0; i < sector_size_; i += 4) fat_.push_back(read_u32le(*sector, i));
        }
        auto directory = chain(read_u32le(bytes_, 0x30), fat_, false);
        if (!directory) return "damaged directory";
        directory_ = std::move(*directory);
        mini_fat_start_ = read_u32le(bytes_, 0x3C);
        mini_cutoff_ = read_u32le(bytes_, 0x38);
        return std::nullopt;
    }

    // Whether every entry of the directory states a name that fits in it.
    bool names_within_entries() const {
        for (std::size_t at = 0; at + 128 <= directory_.size(); at += 128) {
            if (read_u16le(directory_, at + 64) > 64) return false;
        }
        return true;
    }

    std::expected<std::string, std::string> stream(std::u16string_view wanted) {
        for (std::size_t at = 0; at + 128 <= directory_.size(); at += 128) {
            const std::size_t name_bytes = read_u16le(directory_, at + 64);
            if (name_bytes < 2 || name_bytes > 64) continue;
            std::u16string name;
            for (std::size_t i = 0; i + 2 < name_bytes; i += 2) name += static_cast<char16_t>(read_u16le(directory_, at + i));
            if (name != wanted || directory_[at + 66] != 2) continue;
            const std::uint32_t start = read_u32le(directory_, at + 116);
            const std::uint32_t size = read_u32le(directory_, at + 120);
            std::optional<std::string> data;
            if (size < mini_cutoff_) {
                data = mini_stream_data(start, size);
            } else {
                data = chain(start, fat_, false);
            }
            if (!data || data->size() < size) return std::unexpected(std::string("damaged workbook stream"));
            data->resize(size);
            return std::move(*data);
        }
        return std::unexpected(std::string("no workbook stream"));
    }

private:
    std::string_view sector_at(std::uint32_t index) const {
        const std::size_t at = 512 + std::size_t(index) * sector_size_;
        return bytes_.substr(at, std::min(sector_size_, bytes_.size() - at));
    }

    // A sector of the allocation table or of its index, read entry by entry
    // to its end: one that the file's end cuts short is no sector, and none
    // of it is read.
    std::optional<std::string_view> whole_sector(std::uint32_t index) const {
        if (index >= sector_count_) return std::nullopt;
        const std::string_view sector = sector_at(index);
        if (sector.size() < sector_size_) return std::nullopt;
        return sector;
    }

    std::optional<std::string> chain(std::uint32_t start, const std::vector<std::uint32_t>& table, bool mini) const {
        std::string out;
        const std::size_t unit = mini ? 64 : sector_size_;
        std::size_t steps = 0;
        for (std::uint32_t s = start; s != end_of_chain; s = table[s]) {
            if (s == free_sector || s >= table.size() || ++steps > table.size()) return std::nullopt;
            if (mini) {
                const std::size_t at = std::size_t(s) * 64;
                if (at + 64 > mini_stream_.size()) return std::nullopt;
                out.append(mini_stream_, at, unit);
            } else {
                if (s >= sector_count_) return std::nullopt;
                out += sector_at(s);
            }
        }
        return out;
    }

    std::optional<std::string> mini_stream_data(std::uint32_t start, std::uint32_t size) {
        if (size == 0) return std::string();
        if (directory_.size() < 128) return std::nullopt;
        auto root = chain(read_u32le(directory_, 116), fat_, false);
        auto mini_fat_bytes = chain(mini_fat_start_, fat_, false);
        if (!root || !mini_fat_bytes) return std::nullopt;
        mini_stream_ = std::move(*root);
        std::vector<std::uint32_t> mini_fat;
        for (std::size_t i = 0; i + 4 <= mini_fat_bytes->size(); i += 4) mini_fat.push_back(read_u32le(*mini_fat_bytes, i));
        return chain(start, mini_fat, true);
    }

    std::string_view bytes_;
    std::size_t sector_size_ = 512;
    std::size_t sector_count_ = 0;
    std::vector<std::uint32_t> fat_;
    std::string directory_;
    std::string mini_stream_;
    std::uint32_t mini_fat_start_ = end_of_chain;
    std::uint32_t mini_cutoff_ = 4096;
};

constexpr std::uint16_t record_bof = 0x0809;
constexpr std::uint16_t record_eof = 0x000A;
constexpr std::uint16_t record_boundsheet = 0x0085;
constexpr std::uint16_t record_dimensions = 0x0200;
constexpr std::uint16_t record_boolerr = 0x0205;
constexpr std::uint16_t record_formula = 0x0006;
constexpr std::uint16_t record_string = 0x0207;
constexpr std::uint16_t record_rstring = 0x00D6;
constexpr std::uint16_t record_continue = 0x003C;
constexpr std::uint16_t record_shared_formula = 0x04BC;
constexpr std::uint16_t record_array = 0x0221;
constexpr std::uint16_t record_table = 0x0236;
constexpr std::uint16_t record_shared_strings = 0x00FC;
constexpr std::uint16_t record_datemode = 0x0022;
constexpr std::uint16_t record_format = 0x041E;
constexpr std::uint16_t record_xf = 0x00E0;
constexpr std::uint16_t record_number = 0x0203;
constexpr std::uint16_t record_rk = 0x027E;
constexpr std::uint16_t record_mulrk = 0x00BD;
constexpr std::uint16_t record_label = 0x0204;
constexpr std::uint16_t record_label_shared = 0x00FD;
constexpr std::uint16_t record_codepage = 0x0042;
constexpr std::uint16_t biff8_version = 0x0600;
constexpr std::uint16_t biff5_version = 0x0500;

struct Record {
    std::uint16_t type;
    std::string_view data;
};

std::optional<Record> record_at(std::string_view stream, std::size_t& at) {
    if (at > stream.size() || stream.size() - at < 4) return std::nullopt;
    const std::uint16_t type = read_u16le(stream, at);
    const std::size_t length = read_u16le(stream, at + 2);
    if (stream.size() - at - 4 < length) return std::nullopt;
    Record record{type, stream.substr(at + 4, length)};
    at += 4 + length;
    return record;
}

// A record's data read on into the continuation records that follow it,
// which begin at `next` of the stream.
class ContinuedData {
public:
    ContinuedData(std::string_view stream, std::string_view data, std::size_t at, std::size_t next)
        : stream_(stream), data_(data), at_(at), next_(next) {}

    // Where the records after those read begin.
    std::size_t next() const { return next_; }

    std::optional<std::uint32_t> unsigned_of(int bytes) {
        std::uint32_t value = 0;
        for (int i = 0; i < bytes; ++i) {
            if (at_ == data_.size() && !continued()) return std::nullopt;
            value |= std::uint32_t(static_cast<unsigned char>(data_[at_++])) << (8 * i);
        }
        return value;
    }

    bool skip(std::size_t n) {
        while (n > data_.size() - at_) {
            n -= data_.size() - at_;
            at_ = data_.size();
            if (!continued()) return false;
        }
        at_ += n;
        return true;
    }

    // A BIFF8 string of a 16-bit character count. Its characters may go on
    // in a continuation record, which then begins with an option byte of its
    // own (one byte or two a character). With `whole`, the formatting runs
    // and phonetic block after the characters are passed over too. None
    // when the string is cut off.
    std::optional<std::string> string(bool whole) {
        const auto count = unsigned_of(2);
        auto options = unsigned_of(1);
        if (!count || !options) return std::nullopt;
        std::optional<std::uint32_t> runs = 0, phonetic = 0;
        if (*options & 0x08) runs = unsigned_of(2);
        if (*options & 0x04) phonetic = unsigned_of(4);
        if (!runs || !phonetic) return std::nullopt;
        std::u16string units;
        units.reserve(std::min<std::size_t>(*count, data_.size()));
        while (units.size() < *count) {
            if (at_ == data_.size()) {
                if (!continued() || data_.empty()) return std::nullopt;
                options = static_cast<unsigned char>(data_[at_++]);
            }
            const bool wide = *options & 0x01;
            const std::size_t take = std::min((data_.size() - at_) / (wide ? 2 : 1), *count - units.size());
            if (take == 0) {  // half a character before the record ends
                at_ = data_.size();
                continue;
            }
            for (std::size_t i = 0; i < take; ++i) {
                units += wide ? static_cast<char16_t>(read_u16le(data_, at_ + 2 * i))
                              : static_cast<char16_t>(static_cast<unsigned char>(data_[at_ + i]));
            }
            at_ += take * (wide ? 2 : 1);
        }
        if (whole && !skip(std::size_t(*runs) * 4 + *phonetic)) return std::nullopt;
        return utf16_to_utf8(units);
    }

private:
    bool continued() {
        std::size_t after = next_;
        const auto more = record_at(stream_, after);
        if (!more || more->type != record_continue) return false;
        next_ = after;
        data_ = more->data;
        at_ = 0;
        return true;
    }

    std::string_view stream_;
    std::string_view data_;
    std::size_t at_;
    std::size_t next_;
};

// A BIFF8 string at `at` of `data`, going on in the continuation records
// from `next`; `next` is moved past those it takes.
std::optional<std::string> biff8_string(std::string_view stream, std::string_view data, std::size_t at,
                                        std::size_t& next) {
    ContinuedData reader(stream, data, at, next);
    auto text = reader.string(false);
    if (text) next = reader.next();
    return text;
}

// The converter's name of a workbook's code page; Windows Latin-1 for
// one it does not know, as the workbooks of Western Europe are.
std::string code_page_name(std::uint16_t code_page) {
    switch (code_page) {
        case 367: return "US-ASCII";
        case 10000:
        case 32768: return "macintosh";
        case 10006: return "x-mac-greek";
        case 10007: return "x-mac-cyrillic";
        case 10029: return "x-mac-centraleurroman";
        case 10081: return "x-mac-turkish";
        case 32769: return "windows-1252";
        case 874:
        case 932:
        case 936:
        case 949:
        case 950: return fmt::format("windows-{}", code_page);
        default:
            if (code_page >= 1250 && code_page <= 1258) return fmt::format("windows-{}", code_page);
            if (code_page >= 437 && code_page <= 869) return fmt::format("ibm-{}", code_page);
            return "windows-1252";
    }
}

// The texts of a BIFF5 workbook, one byte a character (two for some
// characters of the East Asian code pages) in its code page. The converter
// is opened at the first text.
class CodePageText {
public:
    explicit CodePageText(std::uint16_t code_page) : code_page_(code_page) {}
    ~CodePageText() {
        if (converter_) ucnv_close(converter_);
    }
    CodePageText(const CodePageText&) = delete;
    CodePageText& operator=(const CodePageText&) = delete;

    // Bytes that the code page does not map become U+FFFD.
    std::string operator()(std::string_view bytes) {
        if (!opened_) open();
        std::u16string units(bytes.size(), u'\0');  // never more units than bytes
        if (!converter_) {
            for (std::size_t i = 0; i < bytes.size(); ++i) units[i] = static_cast<unsigned char>(bytes[i]);
            return utf16_to_utf8(units);
        }
        UErrorCode status = U_ZERO_ERROR;
        ucnv_reset(converter_);
        const int32_t length = ucnv_toUChars(converter_, units.data(), static_cast<int32_t>(units.size()), bytes.data(),
                                             static_cast<int32_t>(bytes.size()), &status);
        if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return {};
        units.resize(static_cast<std::size_t>(std::max<int32_t>(length, 0)));
        return utf16_to_utf8(units);
    }

private:
    void open() {
        opened_ = true;
        for (const std::string& name : {code_page_name(code_page_), std::string("windows-1252")}) {
            UErrorCode status = U_ZERO_ERROR;
            converter_ = ucnv_open(name.c_str(), &status);
            if (U_SUCCESS(status) && converter_) return;
            converter_ = nullptr;
        }
    }

    std::uint16_t code_page_;
    bool opened_ = false;
    UConverter* converter_ = nullptr;
};

// A BIFF5 text at `at` of a record: a count of `count_bytes` bytes, then the
// bytes, cut off where the record ends.
std::string biff5_string(std::string_view d, std::size_t at, int count_bytes, CodePageText& decode) {
    if (at + count_bytes > d.size()) return {};
    const std::size_t count = count_bytes == 1 ? static_cast<unsigned char>(d[at]) : read_u16le(d, at);
    return decode(d.substr(at + count_bytes, count));
}

// A sheet's name as its BOUNDSHEET record gives it: a count of one byte,
// then in BIFF8 an option byte and one or two bytes a character, else
// bytes in the workbook's code page.
std::string sheet_name(std::string_view d, bool biff8, CodePageText& decode) {
    if (d.size() < 7) return {};
    if (!biff8) return biff5_string(d, 6, 1, decode);
    const std::size_t count = static_cast<unsigned char>(d[6]);
    std::u16string units;
    const bool wide = d.size() > 7 && (d[7] & 0x01);
    for (std::size_t i = 0; i < count && 8 + (i + 1) * (wide ? 2 : 1) <= d.size(); ++i) {
        units += wide ? static_cast<char16_t>(read_u16le(d, 8 + 2 * i))
                      : static_cast<char16_t>(static_cast<unsigned char>(d[8 + i]));
    }
    return utf16_to_utf8(units);
}

// Worksheets a workbook may list, more than spreadsheet programs make: the
// spreadsheet library finds each sheet's name by walking its list of sheets
// to it, so that listing them takes time that grows with the square of
// their number (some 6 s for 65,535 sheets, a tenth of a second for these).
constexpr std::size_t max_worksheets = 10000;

// A sheet's declared dimensions give its rows in four bytes each in BIFF8,
// in two in BIFF5. `budget` is how many more records the sheets' walks may
// visit.
std::expected<XlsSheetRecords, std::string> scan_sheet(std::string_view stream, std::size_t at, bool biff5,
                                                       std::size_t& budget) {
    XlsSheetRecords sheet{0, at, {}};
    while (const auto record = record_at(stream, at)) {
        if (budget == 0) return std::unexpected(std::string("the sheets' records overlap"));
        --budget;
        const std::string_view d = record->data;
        if (record->type == record_eof) return sheet;
        if (record->type != record_dimensions || d.size() < (biff5 ? 8u : 12u)) continue;
        const std::size_t row_bytes = biff5 ? 2 : 4;
        const std::uint64_t first_row = biff5 ? read_u16le(d, 0) : read_u32le(d, 0);
        const std::uint64_t last_row = biff5 ? read_u16le(d, 2) : read_u32le(d, 4);
        const std::uint64_t first_col = read_u16le(d, 2 * row_bytes), last_col = read_u16le(d, 2 * row_bytes + 2);
        if (last_row > first_row && last_col > first_col) {
            sheet.declared_cells = (last_row - first_row) * (last_col - first_col);
        }
    }
    return std::unexpected(std::string("a sheet ends before its end record"));
}

// The sheets a workbook's records name, each walked once however many
// records name it. Separate sheets' walks visit together no more records
// than the stream holds (a record takes at least four bytes); walks that
// visit more go over each other's records, which would make the scan's
// work grow with the square of the stream.
class SheetScans {
public:
    SheetScans(std::string_view stream, bool biff5) : stream_(stream), biff5_(biff5), budget_(stream.size() / 4) {}

    std::expected<XlsSheetRecords, std::string> at(std::size_t offset) {
        if (const auto known = scanned_.find(offset); known != scanned_.end()) return known->second;
        auto sheet = scan_sheet(stream_, offset, biff5_, budget_);
        if (sheet) scanned_.emplace(offset, *sheet);
        return sheet;
    }

private:
    std::string_view stream_;
    bool biff5_;
    std::size_t budget_;
    std::map<std::size_t, XlsSheetRecords> scanned_;
};

// A format's code, only to tell dates from other numbers.
std::string format_code(std::string_view stream, const Record& record, bool biff8, std::size_t next) {
    const std::string_view d = record.data;
    if (biff8) return biff8_string(stream, d, 2, next).value_or(std::string());
    if (d.size() < 3) return {};
    return std::string(d.substr(3, static_cast<unsigned char>(d[2])));
}

// Which cell styles show numbers as dates, from the format each names.
std::vector<bool> date_styles(const std::vector<std::uint16_t>& style_formats,
                              const std::map<std::uint16_t, std::string>& codes) {
    std::vector<bool> dates;
    dates.reserve(style_formats.size());
    for (const std::uint16_t id : style_formats) {
        const auto code = codes.find(id);
        dates.push_back(is_date_number_format(id, code == codes.end() ? std::string_view() : code->second));
    }
    return dates;
}

// Where a formula's cached result is a text, it is the text of the next
// string record; only the records of the formula's own definition may come
// between.
bool keeps_pending_text(std::uint16_t type) {
    return type == record_shared_formula || type == record_array || type == record_table;
}

}  // namespace

std::expected<XlsWorkbookStream, std::string> xls_workbook_stream(std::string_view bytes) {
    CompoundFile file(bytes);
    if (auto fault = file.load()) return std::unexpected(std::move(*fault));
    auto stream = file.stream(u"Workbook");
    if (!stream) stream = file.stream(u"Book");
    if (!stream) return std::unexpected(std::move(stream).error());
    return XlsWorkbookStream{std::move(*stream), file.names_within_entries()};
}

std::expected<XlsWorkbookRecords, std::string> scan_xls_workbook(std::string_view stream) {
    std::size_t at = 0;
    const auto first = record_at(stream, at);
    if (!first || first->type != record_bof) return std::unexpected(std::string("no workbook records"));
    XlsWorkbookRecords workbook;
    const std::uint16_t version = first->data.size() >= 2 ? read_u16le(first->data, 0) : 0;
    workbook.biff8 = version == biff8_version;
    workbook.biff5 = version == biff5_version;
    std::vector<std::uint16_t> style_formats;
    std::map<std::uint16_t, std::string> codes;
    std::vector<std::string_view> name_records;  // named once the code page is known
    SheetScans sheets(stream, workbook.biff5);
    while (const auto record = record_at(stream, at)) {
        const std::string_view d = record->data;
        if (record->type == record_eof) break;
        // The library sizes its string table by this count before reading
        // a string; each string takes at least three bytes of the stream.
        if (record->type == record_shared_strings && d.size() >= 8 && read_u32le(d, 4) > stream.size() / 3) {
            return std::unexpected(std::string("the shared-string count exceeds the stream"));
        }
        if (record->type == record_shared_strings && !workbook.shared_strings_at) {
            workbook.shared_strings_at = at - 4 - d.size();
        }
        if (record->type == record_datemode && d.size() >= 2) workbook.base1904 = read_u16le(d, 0) == 1;
        if (record->type == record_codepage && d.size() >= 2) workbook.code_page = read_u16le(d, 0);
        if (record->type == record_xf && d.size() >= 4) style_formats.push_back(read_u16le(d, 2));
        if (record->type == record_format && d.size() >= 2) {
            codes[read_u16le(d, 0)] = format_code(stream, *record, workbook.biff8, at);
        }
        if (record->type != record_boundsheet || d.size() < 6) continue;
        // Only worksheets: charts and macro sheets are not listed as sheets.
        if (d[5] != 0) continue;
        if (workbook.sheets.size() == max_worksheets) {
            return std::unexpected(fmt::format("the workbook lists more than {} sheets", max_worksheets));
        }
        auto sheet = sheets.at(read_u32le(d, 0));
        if (!sheet) return std::unexpected(sheet.error());
        name_records.push_back(d);
        workbook.sheets.push_back(std::move(*sheet));
    }
    CodePageText decode(workbook.code_page);
    for (std::size_t i = 0; i < name_records.size(); ++i) {
        workbook.sheets[i].name = sheet_name(name_records[i], workbook.biff8, decode);
    }
    workbook.date_styles = date_styles(style_formats, codes);
    return workbook;
}

namespace {

// A number of a cell in `style`: a date where the style shows one.
CellValue styled_number(double number, std::uint16_t style, const XlsWorkbookRecords& workbook) {
    const bool date = style < workbook.date_styles.size() && workbook.date_styles[style];
    return date ? CellValue(DateSerial{number, workbook.base1904}) : CellValue(number);
}

// The plain cells the library reads itself: numbers, packed numbers, texts
// and shared texts. `at` is where the records after this one begin.
void add_plain_cells(std::string_view stream, const Record& record, std::size_t at,
                     const XlsWorkbookRecords& workbook, const SharedStrings& strings, CodePageText& decode,
                     TextArena& texts, std::vector<PlacedCell>& cells) {
    const std::string_view d = record.data;
    const std::uint32_t row = read_u16le(d, 0), column = read_u16le(d, 2);
    const std::uint16_t style = read_u16le(d, 4);
    if (record.type == record_number && d.size() >= 14) {
        double number;
        std::memcpy(&number, d.data() + 6, sizeof number);
        cells.push_back({row, column, styled_number(number, style, workbook)});
    } else if (record.type == record_rk && d.size() >= 10) {
        cells.push_back({row, column, styled_number(rk_number(read_u32le(d, 6)), style, workbook)});
    } else if (record.type == record_mulrk) {
        // Six bytes a cell (style, packed number) from the first column on, then the last column.
        for (std::size_t i = 0; 4 + 6 * (i + 1) + 2 <= d.size(); ++i) {
            const std::uint16_t cell_style = read_u16le(d, 4 + 6 * i);
            const double number = rk_number(read_u32le(d, 6 + 6 * i));
            cells.push_back({row, column + std::uint32_t(i), styled_number(number, cell_style, workbook)});
        }
    } else if (record.type == record_label && !workbook.biff8) {
        cells.push_back({row, column, texts.keep(biff5_string(d, 6, 2, decode))});
    } else if (record.type == record_label) {
        if (auto text = biff8_string(stream, d, 6, at)) cells.push_back({row, column, texts.keep(*text)});
    } else if (record.type == record_label_shared && d.size() >= 10 && read_u32le(d, 6) < strings.size()) {
        cells.push_back({row, column, strings[read_u32le(d, 6)]});
    }
}

// The values of one worksheet: those the library does not give, and with
// `strings` the plain cells too.
std::expected<std::vector<PlacedCell>, std::string> sheet_values(std::string_view stream,
                                                                 const XlsWorkbookRecords& workbook,
                                                                 const XlsSheetRecords& sheet,
                                                                 const SharedStrings* strings, TextArena& texts) {
    std::vector<PlacedCell> cells;
    CodePageText decode(workbook.code_page);
    std::optional<std::pair<std::uint32_t, std::uint32_t>> pending_text;
    std::size_t at = sheet.offset;
    int depth = 0;  // a chart drawn on the sheet is a nested stream of its own
    while (const auto record = record_at(stream, at)) {
        // Counted as they are read, so that a sheet of too many cells takes
        // no more memory than the most a sheet may hold; one record adds a
        // row of them at most.
        if (cells.size() > max_sheet_cells) return std::unexpected(too_many_cells_text());
        const std::string_view d = record->data;
        if (record->type == record_bof) ++depth;
        if (record->type == record_eof && --depth <= 0) break;
        if (depth != 1) continue;
        if (pending_text && record->type == record_string && (workbook.biff8 || workbook.biff5)) {
            auto text = workbook.biff8 ? biff8_string(stream, d, 0, at) : biff5_string(d, 0, 2, decode);
            if (text) cells.push_back({pending_text->first, pending_text->second, texts.keep(*text)});
            pending_text.reset();
            continue;
        }
        if (!keeps_pending_text(record->type)) pending_text.reset();
        if (d.size() < 6) continue;
        const std::uint32_t row = read_u16le(d, 0), column = read_u16le(d, 2);
        if (record->type == record_boolerr && d.size() >= 8) {
            cells.push_back({row, column, d[7] != 0 ? CellValue(CellErrorValue{}) : CellValue(d[6] != 0)});
        } else if (record->type == record_formula && d.size() >= 14) {
            if (read_u16le(d, 12) != 0xFFFF) {
                double number;
                std::memcpy(&number, d.data() + 6, sizeof number);
                cells.push_back({row, column, styled_number(number, read_u16le(d, 4), workbook)});
            } else if (d[6] == 0) {
                pending_text.emplace(row, column);
            } else if (d[6] == 1) {
                cells.push_back({row, column, d[8] != 0});
            } else if (d[6] == 2) {
                cells.push_back({row, column, CellErrorValue{}});
            }
        } else if (record->type == record_rstring && (workbook.biff8 || workbook.biff5)) {
            auto text = workbook.biff8 ? biff8_string(stream, d, 6, at) : biff5_string(d, 6, 2, decode);
            if (text) cells.push_back({row, column, texts.keep(*text)});
        } else if (strings && (workbook.biff8 || workbook.biff5)) {
            add_plain_cells(stream, *record, at, workbook, *strings, decode, texts, cells);
        }
    }
    if (cells.size() > max_sheet_cells) return std::unexpected(too_many_cells_text());
    std::stable_sort(cells.begin(), cells.end(), [](const PlacedCell& a, const PlacedCell& b) {
        return std::pair(a.row, a.column) < std::pair(b.row, b.column);
    });
    return cells;
}

}  // namespace

std::expected<std::vector<PlacedCell>, std::string> xls_sheet_values(std::string_view stream,
                                                                     const XlsWorkbookRecords& workbook,
                                                                     const XlsSheetRecords& sheet, TextArena& texts) {
    return sheet_values(stream, workbook, sheet, nullptr, texts);
}

std::expected<std::vector<PlacedCell>, std::string> xls_sheet_cells(std::string_view stream,
                                                                    const XlsWorkbookRecords& workbook,
                                                                    const XlsSheetRecords& sheet,
                                                                    const SharedStrings& strings, TextArena& texts) {
    return sheet_values(stream, workbook, sheet, &strings, texts);
}

std::expected<SharedStrings, std::string> xls_shared_strings(std::string_view stream,
                                                             const XlsWorkbookRecords& workbook) {
    SharedStrings strings;
    if (!workbook.shared_strings_at || !workbook.biff8) return strings;
    std::size_t next = *workbook.shared_strings_at;
    const auto record = record_at(stream, next);
    if (!record || record->data.size() < 8) return std::unexpected(std::string("the shared-string table is cut off"));
    // The count was checked against the stream's size when the workbook was scanned.
    const std::uint32_t count = read_u32le(record->data, 4);
    ContinuedData reader(stream, record->data, 8, next);
    for (std::uint32_t i = 0; i < count; ++i) {
        auto text = reader.string(true);
        if (!text) return std::unexpected(fmt::format("shared string {} of {} is cut off", i + 1, count));
        strings.add(*text);
    }
    return strings;
}

namespace {

// The most a record may hold, and what the spreadsheet library's buffer
// for one holds.
constexpr std::size_t max_record_bytes = 8224;

// Whether the library's walk of the shared-string table whose record is at
// `next` stays inside the records it reads, followed as it walks: a string
// that its record cuts off is finished from the start of the next record,
// after that record's option byte, and its formatting runs are passed over
// there.
bool library_walk_stays_inside(std::string_view stream, std::size_t next) {
    auto record = record_at(stream, next);
    if (!record || record->data.size() < 8) return false;
    const std::uint32_t count = read_u32le(record->data, 4);
    std::uint32_t walked = 0;
    std::size_t at = 8;
    std::optional<std::size_t> rest;  // characters of a string that its record cut off
    std::size_t rest_runs = 0;        // bytes of that string's formatting runs
    while (true) {
        const std::string_view d = record->data;
        if (rest) {
            if (d.empty()) return false;
            const std::size_t width = (d[0] & 0x01) ? 2 : 1;
            if ((d.size() - 1) / width < *rest || d.size() - 1 - *rest * width < rest_runs) return false;
            at = 1 + *rest * width + rest_runs;
            rest.reset();
            ++walked;
        }
        for (; walked < count && at < d.size(); ++walked) {
            if (d.size() - at < 3) return false;
            const std::size_t length = read_u16le(d, at);
            const unsigned options = static_cast<unsigned char>(d[at + 2]);
            if (options & ~0x09u) return false;
            const std::size_t header = options & 0x08 ? 5 : 3;
            if (d.size() - at < header) return false;
            const std::size_t runs = options & 0x08 ? 4 * std::size_t(read_u16le(d, at + 3)) : 0;
            at += header;
            const std::size_t width = options & 0x01 ? 2 : 1;
            if (length * width > d.size() - at) {
                rest = length - (d.size() - at) / width;
                rest_runs = runs;
                at = d.size();
                break;
            }
            at += length * width;
            if (runs > d.size() - at) return false;
            at += runs;
        }
        // Records after the last string, or a table that ends short of its
        // count, are not read.
        if (walked >= count && !rest) return true;
        record = record_at(stream, next);
        if (!record || record->type != record_continue) return true;
    }
}

}  // namespace

bool library_may_read_records(std::string_view stream, const XlsWorkbookRecords& workbook) {
    std::size_t at = 0, tables = 0;
    while (const auto record = record_at(stream, at)) {
        if (record->data.size() > max_record_bytes) return false;
        if (record->type == record_shared_strings && ++tables > 1) return false;
    }
    return !workbook.shared_strings_at || library_walk_stays_inside(stream, *workbook.shared_strings_at);
}

}  // namespace kz
