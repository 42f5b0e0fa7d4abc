/*
 * Decodes small pieces of workbook files into plain values: cell references into zero-based
 * positions, packed 32-bit numbers into doubles, number formats into a yes or no on dates, and XML
 * parts into parsed documents. The functions keep no state and don't call one another. Malformed
 * references give none and refused XML gives an error text naming the part.
 */
#include "reading/spreadsheet_formats.h"

#include <fmt/format.h>
#include <pugixml.hpp>

#include <cstring>

namespace kz {

std::optional<CellPosition> parse_cell_reference(std::string_view reference) {
    std::size_t i = 0;
    std::uint64_t column = 0;
    // Letters are digits from 1 to 26, not 0 to 25: AB is 1 * 26 + 2 = 28, so AB12 becomes row 11,
    // column 27. Stopping after four letters bounds the number, and the column check below refuses
    // what is too large.
    while (i < reference.size() && reference[i] >= 'A' && reference[i] <= 'Z' && i < 4) {
        column = column * 26 + static_cast<std::uint64_t>(reference[i] - 'A' + 1);
        ++i;
    }
    if (i == 0 || column > 16384) return std::nullopt;
    std::uint64_t row = 0;
    const std::size_t digits_start = i;
    while (i < reference.size() && reference[i] >= '0' && reference[i] <= '9' && i - digits_start < 8) {
        row = row * 10 + static_cast<std::uint64_t>(reference[i] - '0');
        ++i;
    }
    // Whatever stopped the loops early, such as a ninth digit, a lowercase letter or a dollar
    // sign, leaves i short of the end and is refused here.
    if (i != reference.size() || i == digits_start || row == 0 || row > 1048576) return std::nullopt;
    return CellPosition{static_cast<std::uint32_t>(row - 1), static_cast<std::uint32_t>(column - 1)};
}

double rk_number(std::uint32_t rk) {
    double value;
    if (rk & 0x2) {
        // The cast to signed comes before the shift so that negative numbers keep their sign:
        // 0xFFFFFFFE gives -1. With both low bits set, 0xC0E7 shifts to 12345 and the division
        // below makes it 123.45.
        value = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
    } else {
        // The two flag bits are cleared and the rest becomes the upper half of a double, the lower
        // half zero: 0x3FF00000 gives 1.0. memcpy carries the bits over without an aliasing
        // violation.
        const std::uint64_t bits = static_cast<std::uint64_t>(rk & 0xFFFFFFFC) << 32;
        std::memcpy(&value, &bits, sizeof value);
    }
    return (rk & 0x1) ? value / 100 : value;
}

namespace {

bool is_builtin_date_format(std::uint32_t id) {
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
           (id >= 50 && id <= 58);
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool is_date_number_format(std::uint32_t format_id, std::string_view code) {
    if (is_builtin_date_format(format_id)) return true;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = lower(code[i]);
        if (c == '"') {
            const auto close = code.find('"', i + 1);
            if (close == std::string_view::npos) return false;
            // Left on the closing quote; the loop's own step moves past it.
            i = close;
        } else if (c == '\\' || c == '_' || c == '*') {
            ++i;
        } else if (c == '[') {
            const auto close = code.find(']', i + 1);
            if (close == std::string_view::npos) return false;
            // [h], [mm], [ss]: elapsed time, still a time.
            const std::string_view inside = code.substr(i + 1, close - i - 1);
            if (!inside.empty() && inside.find_first_not_of("hHmMsS") == std::string_view::npos) return true;
            // Skipped whole because colour names hold date letters: the d of [Red] would otherwise
            // make [Red]0.00 a date.
            i = close;
        } else if (c == 'd' || c == 'm' || c == 'y' || c == 'h' || c == 's') {
            return true;
        }
    }
    return false;
}

std::expected<std::unique_ptr<pugi::xml_document>, std::string> parse_workbook_xml(
    std::string_view text, std::string_view part_name) {
    auto document = std::make_unique<pugi::xml_document>();
    // pugixml drops a document type silently by default. parse_doctype keeps it as a node, which
    // the loop below needs in order to refuse it.
    const unsigned options = pugi::parse_default | pugi::parse_doctype;
    const pugi::xml_parse_result result =
        document->load_buffer(text.data(), text.size(), options, pugi::encoding_utf8);
    if (!result) {
        return std::unexpected(fmt::format("{} is not well-formed XML: {} at byte {}", part_name,
                                           result.description(), result.offset));
    }
    for (pugi::xml_node node = document->first_child(); node; node = node.next_sibling()) {
        if (node.type() == pugi::node_doctype) {
            return std::unexpected(fmt::format("{} declares a document type, which is refused", part_name));
        }
    }
    return document;
}

}  // namespace kz
