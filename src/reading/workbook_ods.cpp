// OpenDocument spreadsheets (.ods): every sheet lives in content.xml.
#include <fmt/format.h>
#include <pugixml.hpp>

#include <charconv>
#include <cstring>

#include "reading/spreadsheet_formats.h"
#include "reading/workbook.h"
#include "reading/workbook_zip.h"

namespace kz {
namespace {

constexpr std::string_view spreadsheet_type = "application/vnd.oasis.opendocument.spreadsheet";
constexpr std::uint64_t max_position = 1u << 24;  // far past any real sheet's rows or columns

// A missing attribute reads as 1 through the default, and a zero is raised to 1, so an element
// that is present always takes up at least one place.
std::uint64_t repeat_count(const pugi::xml_node& node, const char* attribute) {
    const std::uint64_t count = node.attribute(attribute).as_ullong(1);
    return count == 0 ? 1 : count;
}

// Walks the children in document order and recurses into other elements, so text inside nested
// formatting is kept. Comments match no branch and add nothing.
void append_text(const pugi::xml_node& node, std::string& out) {
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
            out += c.value();
        } else if (std::strcmp(c.name(), "text:s") == 0) {
            // Runs of spaces are written as a count: 3 adds three spaces, no count adds one, and
            // 5000 is cut to 1024 so that a small element cannot blow up the text.
            out.append(std::min<std::uint64_t>(repeat_count(c, "text:c"), 1024), ' ');
        } else if (std::strcmp(c.name(), "text:tab") == 0) {
            out += '\t';
        } else if (std::strcmp(c.name(), "text:line-break") == 0) {
            out += '\n';
        } else if (c.type() == pugi::node_element) {
            append_text(c, out);
        }
    }
}

// Attribute texts are views into the document the workbook holds; texts
// put together from paragraphs are kept in the sheet's arena.
CellValue ods_value(const pugi::xml_node& cell, TextArena& texts) {
    const std::string_view type = cell.attribute("office:value-type").value();
    if (type == "float" || type == "percentage" || type == "currency") {
        const std::string_view raw = cell.attribute("office:value").value();
        double value = 0;
        const auto result = std::from_chars(raw.data(), raw.data() + raw.size(), value);
        // The number must fill the whole attribute. An empty or partly numeric text such as
        // "12abc" leaves the cell empty rather than giving 12.
        if (result.ec == std::errc() && result.ptr == raw.data() + raw.size()) return value;
        return std::monostate{};
    }
    if (type == "date") return IsoText{cell.attribute("office:date-value").value()};
    if (type == "time") return IsoText{cell.attribute("office:time-value").value()};
    if (type == "boolean") return std::string_view(cell.attribute("office:boolean-value").value()) == "true";
    if (type == "string") {
        std::string text;
        bool first = true;
        // Only paragraphs directly under the cell are joined, one line each; those inside another
        // child, such as an annotation, stay out. A string cell without paragraphs still yields an
        // empty text, which counts as a value, unlike the empty result for an unknown or missing
        // type.
        for (pugi::xml_node p = cell.child("text:p"); p; p = p.next_sibling("text:p")) {
            if (!first) text += '\n';
            append_text(p, text);
            first = false;
        }
        return texts.keep(text);
    }
    return std::monostate{};
}

// Turns one table element into placed cells. The row position and the collected cells build up
// over the walk and run moves the cells out, so each sheet needs a fresh object.
class SheetWalk {
public:
    std::expected<SheetCells, std::string> run(const pugi::xml_node& table) {
        if (auto fault = rows_in(table)) return std::unexpected(std::move(*fault));
        return std::move(sheet_);
    }

private:
    // Rows may sit in row groups and header-row blocks at any depth.
    std::optional<std::string> rows_in(const pugi::xml_node& parent) {
        for (pugi::xml_node node = parent.first_child(); node; node = node.next_sibling()) {
            const std::string_view name = node.name();
            if (name == "table:table-row") {
                // An empty optional means success; a text is a fault that ends the walk at every
                // level. Since row_ is a member, rows inside groups continue the same numbering.
                if (auto fault = row(node)) return fault;
            } else if (name == "table:table-row-group" || name == "table:table-header-rows" ||
                       name == "table:table-rows") {
                if (auto fault = rows_in(node)) return fault;
            }
        }
        return std::nullopt;
    }

    // Places one row element, repeats included. With row_ at 4, three repeats and two filled
    // cells, it stores six cells on rows 4 to 6 and leaves row_ at 7.
    std::optional<std::string> row(const pugi::xml_node& node) {
        const std::uint64_t repeats = repeat_count(node, "table:number-rows-repeated");
        // The row's cells again for each repeat of it.
        std::vector<PlacedCell> repeated;
        std::uint64_t column = 0;
        for (pugi::xml_node cell = node.first_child(); cell; cell = cell.next_sibling()) {
            const std::string_view name = cell.name();
            // Cells covered by a merge still take up columns; skipping them would shift everything
            // after them to the left.
            if (name != "table:table-cell" && name != "table:covered-table-cell") continue;
            const std::uint64_t span = repeat_count(cell, "table:number-columns-repeated");
            CellValue value = ods_value(cell, sheet_.texts);
            // Limits are checked for filled cells only, so a long empty run that pads a sheet to
            // its edge merely advances the column or row.
            if (!std::holds_alternative<std::monostate>(value)) {
                if (column + span > max_position || row_ >= max_position) {
                    return std::string("a cell lies beyond the last column or row");
                }
                if (sheet_.cells.size() + span > max_sheet_cells) return too_many_cells_text();
                for (std::uint64_t k = 0; k < span; ++k) {
                    const PlacedCell placed{static_cast<std::uint32_t>(row_), static_cast<std::uint32_t>(column + k),
                                            value};
                    // The first occurrence of the row goes straight into the sheet; the second
                    // list is filled only when copies will be needed.
                    sheet_.cells.push_back(placed);
                    if (repeats > 1) repeated.push_back(placed);
                }
            }
            column += span;
        }
        if (!repeated.empty()) {
            if (row_ + repeats > max_position) return std::string("a cell lies beyond the last column or row");
            // The first occurrence is already stored, so three repeats of two cells need room for
            // four more.
            if ((repeats - 1) * repeated.size() > max_sheet_cells - sheet_.cells.size()) return too_many_cells_text();
            // Copying whole rows in turn keeps the cells in row, then column order.
            for (std::uint64_t r = 1; r < repeats; ++r) {
                for (PlacedCell copy : repeated) {
                    copy.row = static_cast<std::uint32_t>(row_ + r);
                    sheet_.cells.push_back(copy);
                }
            }
        }
        // Rows without values advance the position too, so later rows keep their place in the
        // sheet.
        row_ += repeats;
        return std::nullopt;
    }

    std::uint64_t row_ = 0;
    SheetCells sheet_;
};

// Holds the parsed content and a list of its tables in document order; cells are read only when a
// sheet is asked for.
class OdsWorkbook final : public Workbook {
public:
    explicit OdsWorkbook(std::unique_ptr<pugi::xml_document> content) : content_(std::move(content)) {
        const pugi::xml_node spreadsheet =
            content_->child("office:document-content").child("office:body").child("office:spreadsheet");
        // Takes only tables directly under the spreadsheet element, so a table nested inside a
        // cell is not listed as a sheet.
        for (pugi::xml_node table = spreadsheet.child("table:table"); table; table = table.next_sibling("table:table")) {
            tables_.push_back(table);
        }
    }

    std::vector<std::string> sheet_names() const override {
        std::vector<std::string> names;
        for (const pugi::xml_node& table : tables_) names.emplace_back(table.attribute("table:name").value());
        return names;
    }

    std::expected<SheetCells, std::string> read_sheet(std::string_view name) const override {
        for (const pugi::xml_node& table : tables_) {
            // When two tables share a name, the first one is read.
            if (name == table.attribute("table:name").value()) return SheetWalk().run(table);
        }
        return std::unexpected(std::string("the workbook has no sheet of that name"));
    }

private:
    // Owns the nodes in tables_ and the attribute texts that date and time cells refer to, so the
    // workbook must outlive the cells read from it.
    std::unique_ptr<pugi::xml_document> content_;
    std::vector<pugi::xml_node> tables_;
};

}  // namespace

// Any mismatch or failed step gives a null result without a reason, which open_workbook takes as
// "not this format".
std::unique_ptr<Workbook> open_ods_workbook(std::string_view bytes) {
    const auto zip = ZipReader::open(bytes, workbook_zip_limits());
    if (!zip) return nullptr;
    const auto mimetype = read_workbook_part(*zip, "mimetype");
    // A failed read or a different type refuses the bytes, while an empty inner result passes and
    // leaves the decision to the content below.
    if (!mimetype || (*mimetype && **mimetype != spreadsheet_type)) return nullptr;
    const auto content = read_workbook_part(*zip, "content.xml");
    if (!content || !*content) return nullptr;
    auto document = parse_workbook_xml(**content, "content.xml");
    if (!document) return nullptr;
    // The XML may parse and still be another kind of document, so the spreadsheet element must
    // exist before the workbook is built.
    if (!(*document)->child("office:document-content").child("office:body").child("office:spreadsheet")) {
        return nullptr;
    }
    return std::make_unique<OdsWorkbook>(std::move(*document));
}

}  // namespace kz
