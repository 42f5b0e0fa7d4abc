// Office Open XML workbooks (.xlsx): a ZIP of XML parts.
#include <fmt/format.h>
#include <pugixml.hpp>

#include <charconv>
#include <cstring>
#include <map>

#include "reading/spreadsheet_formats.h"
#include "reading/workbook.h"
#include "reading/workbook_zip.h"

namespace kz {
namespace {

using Sheets = std::vector<std::pair<std::string, std::string>>;  // name, part

// Attributes in the relationships namespace carry whatever prefix the
// writer chose; "id" under any prefix is the one meant.
std::string relationship_id(const pugi::xml_node& node) {
    for (const pugi::xml_attribute& attribute : node.attributes()) {
        const char* name = attribute.name();
        const char* colon = std::strrchr(name, ':');
        if (colon && std::strcmp(colon + 1, "id") == 0) return attribute.value();
    }
    return {};
}

// Element names without their namespace prefix.
bool is(const pugi::xml_node& node, const char* local) {
    const char* name = node.name();
    const char* colon = std::strrchr(name, ':');
    return std::strcmp(colon ? colon + 1 : name, local) == 0;
}

pugi::xml_node child(const pugi::xml_node& node, const char* local) {
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        if (is(c, local)) return c;
    }
    return {};
}

// The text of a string item: its <t>, or its rich-text runs' <t>s, leaving
// out phonetic guides.
std::string string_item_text(const pugi::xml_node& item) {
    std::string text;
    for (pugi::xml_node c = item.first_child(); c; c = c.next_sibling()) {
        if (is(c, "t")) {
            text += c.text().get();
        } else if (is(c, "r")) {
            text += child(c, "t").text().get();
        }
    }
    return text;
}

std::optional<double> parse_number(std::string_view text) {
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

struct Styles {
    std::vector<bool> date_styles;  // by cell style index
};

Styles read_styles(const pugi::xml_document& document) {
    Styles styles;
    const pugi::xml_node root = document.document_element();
    std::map<std::uint32_t, std::string> codes;
    for (pugi::xml_node f = child(child(root, "numFmts"), "numFmt"); f; f = f.next_sibling()) {
        if (is(f, "numFmt")) codes[f.attribute("numFmtId").as_uint()] = f.attribute("formatCode").value();
    }
    for (pugi::xml_node xf = child(child(root, "cellXfs"), "xf"); xf; xf = xf.next_sibling()) {
        if (!is(xf, "xf")) continue;
        const std::uint32_t id = xf.attribute("numFmtId").as_uint();
        const auto code = codes.find(id);
        styles.date_styles.push_back(is_date_number_format(id, code == codes.end() ? "" : code->second));
    }
    return styles;
}

class XlsxWorkbook final : public Workbook {
public:
    XlsxWorkbook(ZipReader zip, Sheets sheets, std::vector<std::string> strings,
                 std::optional<std::string> strings_fault, Styles styles, bool base1904)
        : zip_(std::move(zip)), sheets_(std::move(sheets)), strings_(std::move(strings)),
          strings_fault_(std::move(strings_fault)), styles_(std::move(styles)), base1904_(base1904) {}

    std::vector<std::string> sheet_names() const override {
        std::vector<std::string> names;
        for (const auto& sheet : sheets_) names.push_back(sheet.first);
        return names;
    }

    std::expected<std::vector<PlacedCell>, std::string> read_sheet(std::string_view name) const override {
        std::string part;
        for (const auto& sheet : sheets_) {
            if (sheet.first == name) {
                part = sheet.second;
                break;
            }
        }
        if (strings_fault_) return std::unexpected(*strings_fault_);
        auto read = read_workbook_part(zip_, part);
        if (!read) return std::unexpected(std::move(read).error());
        auto& bytes = *read;
        if (!bytes) return std::unexpected(fmt::format("the part {} is missing", part));
        auto document = parse_workbook_xml(*bytes, part);
        if (!document) return std::unexpected(document.error());
        bytes->clear();
        return sheet_cells(**document);
    }

private:
    std::expected<std::vector<PlacedCell>, std::string> sheet_cells(const pugi::xml_document& document) const {
        std::vector<PlacedCell> cells;
        const pugi::xml_node data = child(document.document_element(), "sheetData");
        std::int64_t row_index = -1;
        for (pugi::xml_node row = data.first_child(); row; row = row.next_sibling()) {
            if (!is(row, "row")) continue;
            const auto r = row.attribute("r");
            row_index = r ? static_cast<std::int64_t>(r.as_ullong()) - 1 : row_index + 1;
            if (row_index < 0 || row_index >= 1048576) return std::unexpected(std::string("a row number is out of range"));
            std::int64_t column_index = -1;
            for (pugi::xml_node c = row.first_child(); c; c = c.next_sibling()) {
                if (!is(c, "c")) continue;
                if (const auto reference = c.attribute("r")) {
                    const auto position = parse_cell_reference(reference.value());
                    if (!position) return std::unexpected(fmt::format("bad cell reference '{}'", reference.value()));
                    column_index = position->column;
                    if (position->row != row_index) row_index = position->row;
                } else {
                    ++column_index;
                }
                if (column_index >= 16384) return std::unexpected(std::string("a column number is out of range"));
                CellValue value = cell_value(c);
                if (std::holds_alternative<std::monostate>(value)) continue;
                if (cells.size() >= max_sheet_cells) return std::unexpected(too_many_cells_text());
                cells.push_back({static_cast<std::uint32_t>(row_index), static_cast<std::uint32_t>(column_index),
                                 std::move(value)});
            }
        }
        return cells;
    }

    CellValue cell_value(const pugi::xml_node& c) const {
        const std::string_view type = c.attribute("t").value();
        const pugi::xml_node v = child(c, "v");
        const std::string_view raw = v.text().get();
        if (type == "inlineStr") return string_item_text(child(c, "is"));
        if (!v) return std::monostate{};
        if (type == "s") {
            const std::size_t index = v.text().as_ullong(SIZE_MAX);
            return index < strings_.size() ? CellValue(strings_[index]) : CellValue(std::monostate{});
        }
        if (type == "str") return std::string(raw);
        if (type == "b") return raw == "1" || raw == "true";
        if (type == "e") return CellErrorValue{};
        if (type == "d") return IsoText{std::string(raw)};
        const auto number = parse_number(raw);
        if (!number) return std::string(raw);
        const std::size_t style = c.attribute("s").as_uint();
        if (style < styles_.date_styles.size() && styles_.date_styles[style]) return DateSerial{*number, base1904_};
        return *number;
    }

    ZipReader zip_;
    Sheets sheets_;
    std::vector<std::string> strings_;
    // Why the shared strings could not be read: every sheet fails with it
    // rather than reading with empty texts.
    std::optional<std::string> strings_fault_;
    Styles styles_;
    bool base1904_;
};

std::optional<std::string> part_or_none(const ZipReader& zip, std::string_view name) {
    auto part = read_workbook_part(zip, name);
    if (!part) return std::nullopt;
    return std::move(*part);
}

std::string main_part(const ZipReader& zip) {
    if (const auto rels = part_or_none(zip, "_rels/.rels")) {
        if (auto document = parse_workbook_xml(*rels, "_rels/.rels")) {
            for (pugi::xml_node r : (*document)->document_element().children()) {
                const std::string_view type = r.attribute("Type").value();
                if (type.ends_with("/officeDocument")) return resolve_part_target("", r.attribute("Target").value());
            }
        }
    }
    return "xl/workbook.xml";
}

std::string folder_of(std::string_view part) {
    const auto slash = part.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash + 1));
}

std::string rels_of(std::string_view part) {
    const auto slash = part.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? part : part.substr(slash + 1);
    return folder_of(part) + "_rels/" + std::string(name) + ".rels";
}

}  // namespace

std::unique_ptr<Workbook> open_xlsx_workbook(std::string_view bytes) {
    auto zip = ZipReader::open(bytes, workbook_zip_limits());
    if (!zip) return nullptr;
    const std::string workbook_part = main_part(*zip);
    if (!workbook_part.ends_with(".xml")) return nullptr;
    const auto workbook_xml = part_or_none(*zip, workbook_part);
    if (!workbook_xml) return nullptr;
    auto workbook = parse_workbook_xml(*workbook_xml, workbook_part);
    if (!workbook) return nullptr;
    const pugi::xml_node root = (*workbook)->document_element();
    if (!is(root, "workbook")) return nullptr;

    std::map<std::string, std::string> targets;
    std::string shared_strings_part, styles_part;
    const std::string folder = folder_of(workbook_part);
    if (const auto rels = part_or_none(*zip, rels_of(workbook_part))) {
        if (auto document = parse_workbook_xml(*rels, "workbook relationships")) {
            for (pugi::xml_node r : (*document)->document_element().children()) {
                const std::string target = resolve_part_target(folder, r.attribute("Target").value());
                const std::string_view type = r.attribute("Type").value();
                targets[r.attribute("Id").value()] = target;
                if (type.ends_with("/sharedStrings")) shared_strings_part = target;
                if (type.ends_with("/styles")) styles_part = target;
            }
        }
    }

    Sheets sheets;
    for (pugi::xml_node s = child(child(root, "sheets"), "sheet"); s; s = s.next_sibling()) {
        if (!is(s, "sheet")) continue;
        const auto target = targets.find(relationship_id(s));
        sheets.emplace_back(s.attribute("name").value(), target == targets.end() ? std::string() : target->second);
    }

    std::vector<std::string> strings;
    std::optional<std::string> strings_fault;
    auto strings_xml = shared_strings_part.empty() ? std::expected<std::optional<std::string>, std::string>()
                                                   : read_workbook_part(*zip, shared_strings_part);
    if (!strings_xml) {
        strings_fault = std::move(strings_xml).error();
    } else if (*strings_xml) {
        auto document = parse_workbook_xml(**strings_xml, shared_strings_part);
        if (!document) return nullptr;
        for (pugi::xml_node si : (*document)->document_element().children()) {
            if (is(si, "si")) strings.push_back(string_item_text(si));
        }
    }
    Styles styles;
    if (const auto xml = styles_part.empty() ? std::nullopt : part_or_none(*zip, styles_part)) {
        if (auto document = parse_workbook_xml(*xml, styles_part)) styles = read_styles(**document);
    }
    const pugi::xml_attribute date1904 = child(root, "workbookPr").attribute("date1904");
    const bool base1904 = date1904 && date1904.as_bool();
    auto reader = std::move(*zip);
    return std::make_unique<XlsxWorkbook>(std::move(reader), std::move(sheets), std::move(strings),
                                          std::move(strings_fault), std::move(styles), base1904);
}

}  // namespace kz
