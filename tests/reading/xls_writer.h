// A small writer of legacy binary workbooks (.xls) for the tests: BIFF8
// records as the web exporters write them (sheet names and texts in two
// bytes a character, texts in LABEL records or a shared-string table), or
// BIFF5 ones (Excel 5.0 and 95: texts of one byte a character in the
// workbook's code page), in a compound file of 512-byte sectors.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kz::testing {

inline std::string u16le(std::uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

inline std::string u32le(std::uint32_t v) { return u16le(v & 0xFFFF) + u16le(v >> 16); }

inline std::string biff_record(std::uint16_t type, const std::string& data) {
    return u16le(type) + u16le(static_cast<std::uint16_t>(data.size())) + data;
}

// A BIFF8 string in two bytes a character, after a count of `count_bytes`.
inline std::string biff_wide_string(const std::u16string& text, int count_bytes = 2) {
    std::string out = count_bytes == 1 ? std::string(1, static_cast<char>(text.size()))
                                       : u16le(static_cast<std::uint16_t>(text.size()));
    out += '\x01';
    for (const char16_t unit : text) out += u16le(unit);
    return out;
}

// Row, column and cell style (XF index) of a cell record.
inline std::string biff_cell(std::uint16_t row, std::uint16_t column, std::uint16_t style = 15) {
    return u16le(row) + u16le(column) + u16le(style);
}

inline std::string biff_number(std::uint16_t row, std::uint16_t column, double value, std::uint16_t style = 15) {
    std::string bytes(8, '\0');
    std::memcpy(bytes.data(), &value, 8);
    return biff_record(0x0203, biff_cell(row, column, style) + bytes);
}

// An integer, divided by 100 when `hundredths`, as a packed (RK) number.
inline std::uint32_t biff_rk(std::int32_t value, bool hundredths) {
    return (static_cast<std::uint32_t>(value) << 2) | 0x2 | (hundredths ? 0x1 : 0x0);
}

inline std::string biff_label(std::uint16_t row, std::uint16_t column, const std::u16string& text) {
    return biff_record(0x0204, biff_cell(row, column) + biff_wide_string(text));
}

// A BIFF5 text cell: a count of two bytes, then the bytes in the code page.
inline std::string biff5_label(std::uint16_t row, std::uint16_t column, const std::string& bytes) {
    return biff_record(0x0204, biff_cell(row, column) + u16le(static_cast<std::uint16_t>(bytes.size())) + bytes);
}

// The BIFF5 workbook stream of one worksheet named `sheet_name` (bytes in
// `code_page`) holding the cell records `cells`. Cell style 16 shows
// numbers as dates, 15 is the default.
inline std::string biff5_workbook(const std::string& sheet_name, const std::string& cells, std::uint16_t code_page) {
    const std::string bof_fields = u16le(0x0DBB) + u16le(0x07CD);
    const std::string font =
        biff_record(0x0031, std::string("\xC8\0\0\0\xFF\x7F\x90\x01\0\0\0\0\0\0", 14) + "\x05" "Arial");
    const auto xf = [](std::uint16_t format, bool style_xf) {
        return biff_record(0x00E0, u16le(0) + u16le(format) + u16le(style_xf ? 0xFFF5 : 0x0001) +
                                       std::string("\x20\0", 2) + std::string(8, '\0'));
    };
    std::string styles;
    for (int i = 0; i < 15; ++i) styles += xf(0, true);
    styles += xf(0, false) + xf(14, false);
    const auto globals = [&](std::uint32_t sheet_at) {
        return biff_record(0x0809, u16le(0x0500) + u16le(0x0005) + bof_fields) + biff_record(0x0042, u16le(code_page)) +
               font + font + font + font + font + styles +
               biff_record(0x0085, u32le(sheet_at) + std::string(2, '\0') +
                                       static_cast<char>(sheet_name.size()) + sheet_name) +
               biff_record(0x000A, "");
    };
    const std::string sheet = biff_record(0x0809, u16le(0x0500) + u16le(0x0010) + bof_fields) + cells +
                              biff_record(0x000A, "");
    const std::uint32_t sheet_at = static_cast<std::uint32_t>(globals(0).size());
    return globals(sheet_at) + sheet;
}

// The workbook stream of one worksheet named `sheet_name` holding the cell
// records `cells`; with `shared_strings`, a shared-string table of them.
// Cell style 16 shows numbers as dates, 15 is the default.
inline std::string biff8_workbook(const std::u16string& sheet_name, const std::string& cells,
                                  const std::vector<std::u16string>* shared_strings = nullptr) {
    const std::string bof_fields = std::string(4, '\0') + u32le(0) + u32le(0x0006);
    const std::string font = biff_record(0x0031, std::string("\xC8\0\0\0\xFF\x7F\x90\x01\0\0\0\0\0\0", 14) +
                                                      biff_wide_string(u"Arial", 1));
    const auto xf = [](std::uint16_t format, bool style_xf) {
        return biff_record(0x00E0, u16le(0) + u16le(format) + u16le(style_xf ? 0xFFF5 : 0x0001) +
                                       std::string("\x20\0\0\0", 4) + std::string(8, '\0') + u16le(0x20C0));
    };
    std::string styles;
    for (int i = 0; i < 15; ++i) styles += xf(0, true);
    styles += xf(0, false) + xf(14, false);
    std::string table;
    if (shared_strings) {
        std::string strings;
        for (const std::u16string& text : *shared_strings) strings += biff_wide_string(text);
        const auto count = static_cast<std::uint32_t>(shared_strings->size());
        table = biff_record(0x00FC, u32le(count) + u32le(count) + strings);
    }
    const auto globals = [&](std::uint32_t sheet_at) {
        return biff_record(0x0809, u16le(0x0600) + u16le(0x0005) + bof_fields) + biff_record(0x0042, u16le(1200)) +
               font + font + font + font + font + styles +
               biff_record(0x0085, u32le(sheet_at) + std::string(2, '\0') + biff_wide_string(sheet_name, 1)) +
               table + biff_record(0x000A, "");
    };
    const std::string sheet = biff_record(0x0809, u16le(0x0600) + u16le(0x0010) + bof_fields) + cells +
                              biff_record(0x000A, "");
    const std::uint32_t sheet_at = static_cast<std::uint32_t>(globals(0).size());
    return globals(sheet_at) + sheet;
}

// A compound file holding `stream` as `name`: in the mini stream (64-byte
// sectors inside the root entry's stream) when it is shorter than 4096
// bytes, else in sectors of its own. The allocation table is sector 0, the
// directory sector 1, the mini allocation table sector 2.
inline std::string compound_file(const std::string& stream, const std::u16string& name = u"Workbook") {
    constexpr std::uint32_t end = 0xFFFFFFFE, free_sector = 0xFFFFFFFF;
    const bool mini = stream.size() < 4096;
    const std::size_t mini_sectors = (stream.size() + 63) / 64;
    const std::string body = mini ? stream + std::string(mini_sectors * 64 - stream.size(), '\0') : stream;
    const std::size_t body_sectors = (body.size() + 511) / 512;
    const std::uint32_t body_start = mini ? 3 : 2;

    std::vector<std::uint32_t> fat = {0xFFFFFFFD, end};
    if (mini) fat.push_back(end);
    for (std::size_t i = 0; i < body_sectors; ++i) {
        fat.push_back(i + 1 < body_sectors ? body_start + static_cast<std::uint32_t>(i) + 1 : end);
    }
    fat.resize(128, free_sector);
    std::string fat_sector;
    for (const std::uint32_t next : fat) fat_sector += u32le(next);

    const auto entry = [](const std::u16string& name, char type, std::uint32_t child, std::uint32_t start,
                          std::uint32_t size) {
        std::string out;
        for (const char16_t unit : name) out += u16le(unit);
        if (!name.empty()) out += u16le(0);
        out.resize(64, '\0');
        out += u16le(name.empty() ? 0 : static_cast<std::uint16_t>(2 * (name.size() + 1)));
        out += std::string{type, '\x01'};
        out += u32le(0xFFFFFFFF) + u32le(0xFFFFFFFF) + u32le(child);
        out += std::string(36, '\0');
        return out + u32le(start) + u32le(size) + u32le(0);
    };
    const std::string directory =
        entry(u"Root Entry", 5, 1, mini ? body_start : end, mini ? static_cast<std::uint32_t>(body.size()) : 0) +
        entry(name, 2, 0xFFFFFFFF, mini ? 0 : body_start, static_cast<std::uint32_t>(stream.size())) +
        entry(u"", 0, 0xFFFFFFFF, 0, 0) + entry(u"", 0, 0xFFFFFFFF, 0, 0);

    std::string mini_fat;
    for (std::size_t i = 0; i < 128; ++i) {
        mini_fat += u32le(i + 1 < mini_sectors ? static_cast<std::uint32_t>(i + 1) : i + 1 == mini_sectors ? end : free_sector);
    }

    std::string header = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(16, '\0') + u16le(0x3E) +
                         u16le(3) + u16le(0xFFFE) + u16le(9) + u16le(6) + std::string(6, '\0') + u32le(0) +
                         u32le(1) + u32le(1) + u32le(0) + u32le(4096) + u32le(mini ? 2 : end) + u32le(mini ? 1 : 0) +
                         u32le(end) + u32le(0) + u32le(0);
    for (int i = 1; i < 109; ++i) header += u32le(free_sector);
    std::string out = header + fat_sector + directory;
    if (mini) out += mini_fat;
    return out + body + std::string(body_sectors * 512 - body.size(), '\0');
}

}  // namespace kz::testing
