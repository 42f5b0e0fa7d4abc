// Office Open XML workbooks (.xlsx): a ZIP of XML parts.
#include <fmt/format.h>
#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>

#include "reading/spreadsheet_formats.h"
#include "reading/workbook.h"
#include "reading/workbook_zip.h"
#include "reading/xml_pull.h"

namespace kz {
namespace {

using Sheets = std::vector<std::pair<std::string, std::string>>;  // name, part

// Attributes in the relationships namespace carry whatever prefix the
// writer chose; "id" under any prefix is the one meant.
std::string relationship_id(const pugi::xml_node& node) {
    // Only prefixed names can match: `r:id` is taken, while a plain `id` or `sheetId` has no colon
    // and is passed over. The first match wins.
    for (const pugi::xml_attribute& attribute : node.attributes()) {
        const char* name = attribute.name();
        const char* colon = std::strrchr(name, ':');
        if (colon && std::strcmp(colon + 1, "id") == 0) return attribute.value();
    }
    // The caller looks this empty id up among the relationship targets like any other id, so a
    // sheet without one is not an error here.
    return {};
}

// Element names without their namespace prefix.
bool is(const pugi::xml_node& node, const char* local) {
    // A prefixed name such as `x:sheet` is compared from after its last colon, an unprefixed one
    // from its start. A null node has an empty name, so it matches no real element name.
    const char* name = node.name();
    const char* colon = std::strrchr(name, ':');
    return std::strcmp(colon ? colon + 1 : name, local) == 0;
}

// The first matching child, or a null node. pugixml lets a null node be asked for its children, so
// nested calls such as child(child(root, "numFmts"), "numFmt") need no check in between.
pugi::xml_node child(const pugi::xml_node& node, const char* local) {
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        if (is(c, local)) return c;
    }
    return {};
}

// The text of a string item (<si> or <is>) read as its events pass: its
// <t>s, or its rich-text runs' <t>s, leaving out phonetic guides.
class StringItemReader {
public:
    // `item_depth` is the depth of the item element itself, with the root at 1: 2 for an <si> in
    // the shared strings, 5 for an <is> in a sheet's cell. The tests below count from it.
    explicit StringItemReader(std::size_t item_depth) : item_depth_(item_depth) {}

    void start(const XmlPull& xml) {
        const std::size_t depth = xml.depth();
        const std::string_view name = xml.local_name();
        if (depth == item_depth_ + 1 && name == "t") {
            enter_t(depth);
        } else if (depth == item_depth_ + 1 && name == "r") {
            // A run must be open before a <t> two levels down counts. A phonetic guide's <t> lies
            // at that same depth but under another element, so it is left out.
            in_run_ = true;
            run_has_t_ = false;
        } else if (depth == item_depth_ + 2 && in_run_ && name == "t" && !run_has_t_) {
            // A run gives its first <t> and no other; the flag is cleared when the next run
            // starts.
            run_has_t_ = true;
            enter_t(depth);
        }
    }

    // Only the first character data directly in a <t> counts, as a tree's
    // text of the element would.
    void text(const XmlPull& xml) {
        // A `t_depth_` of 0 means no <t> is open. The depths must be equal, so text inside an
        // element nested in the <t> is left out, and ignorable text does not use up the one piece
        // that counts.
        if (t_depth_ != 0 && !taken_ && xml.depth() == t_depth_ && !xml.ignorable_text()) {
            text_ += xml.text();
            taken_ = true;
        }
    }

    // An end event still carries the depth of the element being closed, so these tests match the
    // depths noted in start(). The item's own end is one level higher and changes nothing.
    void end(const XmlPull& xml) {
        if (xml.depth() == t_depth_) t_depth_ = 0;
        if (xml.depth() == item_depth_ + 1) in_run_ = false;
    }

    // Moves the text out, so it is called once, when the item has ended; both callers then drop or
    // replace the reader.
    std::string take() { return std::move(text_); }

private:
    // Clearing `taken_` lets each accepted <t> add its own first text: runs holding "ab" and "cd"
    // give "abcd".
    void enter_t(std::size_t depth) {
        t_depth_ = depth;
        taken_ = false;
    }

    std::size_t item_depth_;
    std::string text_;
    std::size_t t_depth_ = 0;
    bool taken_ = false;
    bool in_run_ = false;
    bool run_has_t_ = false;
};

// The shared strings in order, read as the part inflates and without a
// document tree: the part is about as large as the sheet's distinct texts.
std::expected<SharedStrings, std::string> read_shared_strings(XmlPull& xml) {
    SharedStrings strings;
    std::optional<StringItemReader> item;
    bool root_done = false;
    while (true) {
        auto event = xml.next();
        if (!event) return std::unexpected(std::move(event).error());
        if (*event == XmlPull::Event::done) break;
        if (*event == XmlPull::Event::start) {
            // Only an <si> directly under the first root element begins an item. Its own start
            // event is passed on to the reader too, which ignores it, as its tests begin one level
            // deeper.
            if (!root_done && xml.depth() == 2 && xml.local_name() == "si") item.emplace(2);
            if (item) item->start(xml);
        } else if (*event == XmlPull::Event::text) {
            if (item) item->text(xml);
        } else if (item) {
            item->end(xml);
            if (xml.depth() == 2) {
                // An item without text is still added, because cells name their string by
                // position: leaving one out would shift the index of every later string.
                strings.add(item->take());
                item.reset();
            }
        }
        if (*event == XmlPull::Event::end && xml.depth() == 1) root_done = true;
    }
    return strings;
}

// The whole text must be a number: "12abc", an empty text, a leading space or a value too large
// for a double all give none, and cell_value() then keeps the text as it stands. std::from_chars
// does not depend on the locale.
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
    // The walk goes over all later siblings, not just those of the same name, so each one is
    // tested again. When an id is given twice, the later code replaces the earlier.
    for (pugi::xml_node f = child(child(root, "numFmts"), "numFmt"); f; f = f.next_sibling()) {
        if (is(f, "numFmt")) codes[f.attribute("numFmtId").as_uint()] = f.attribute("formatCode").value();
    }
    for (pugi::xml_node xf = child(child(root, "cellXfs"), "xf"); xf; xf = xf.next_sibling()) {
        // Other elements are skipped without adding an entry, since a cell's `s` attribute counts
        // the <xf>s alone. A stray entry would give later styles the wrong date flag.
        if (!is(xf, "xf")) continue;
        const std::uint32_t id = xf.attribute("numFmtId").as_uint();
        const auto code = codes.find(id);
        // An id with no code in the workbook is passed with an empty code, which leaves
        // is_date_number_format() the id to judge by. A missing numFmtId reads as 0.
        styles.date_styles.push_back(is_date_number_format(id, code == codes.end() ? "" : code->second));
    }
    return styles;
}

// Holds what all sheets share (names, shared strings, date styles and date base), loaded when the
// workbook is opened. A sheet's own part is inflated and parsed anew at each read_sheet() call,
// which changes no member.
class XlsxWorkbook final : public Workbook {
public:
    XlsxWorkbook(ZipReader zip, Sheets sheets, SharedStrings strings,
                 std::optional<std::string> strings_fault, Styles styles, bool base1904)
        : zip_(std::move(zip)), sheets_(std::move(sheets)), strings_(std::move(strings)),
          strings_fault_(std::move(strings_fault)), styles_(std::move(styles)), base1904_(base1904) {}

    std::vector<std::string> sheet_names() const override {
        std::vector<std::string> names;
        for (const auto& sheet : sheets_) names.push_back(sheet.first);
        return names;
    }

    std::expected<SheetCells, std::string> read_sheet(std::string_view name) const override {
        std::string part;
        for (const auto& sheet : sheets_) {
            if (sheet.first == name) {
                part = sheet.second;
                break;
            }
        }
        // Tested before the sheet's part is opened, so this fault is reported in preference to any
        // in the sheet itself.
        if (strings_fault_) return std::unexpected(*strings_fault_);
        auto stream = stream_workbook_part(zip_, part);
        if (!stream) return std::unexpected(std::move(stream).error());
        // Two levels of result: the outer error is a part that could not be opened, the inner
        // empty value one that is not in the archive.
        if (!*stream) return std::unexpected(fmt::format("the part {} is missing", part));
        ZipEntryStream& bytes = **stream;
        // The parser pulls its bytes from the stream as it goes, so the stream must outlive it.
        XmlPull xml(part_source(bytes), part);
        auto cells = sheet_cells(xml);
        // A damaged part is reported as such before whatever its XML or
        // cells went wrong with, as when it was read whole first.
        if (!cells) {
            if (auto damage = finish_workbook_part(bytes)) return std::unexpected(std::move(*damage));
        }
        return cells;
    }

private:
    // The one cell being read: its attributes, its first <v>'s text and its
    // inline string.
    struct CellParts {
        std::string type;
        std::uint32_t style = 0;
        // Set as soon as a <v> starts, even an empty one, so that a second <v> in the cell is
        // passed over and an empty value can be told from none.
        bool has_value = false;
        bool value_taken = false;
        std::optional<std::string> value;
        std::optional<StringItemReader> inline_string;
        bool inline_seen = false;
    };

    // The sheet's cells, read as the part's events pass: the cells of the
    // first <sheetData>, its <row>s and their <c>s.
    std::expected<SheetCells, std::string> sheet_cells(XmlPull& xml) const {
        // The cells are given the address of `strings_`, as shared strings are stored by index.
        // The workbook has to stay alive and in place until those indexes are resolved.
        SheetCells sheet{PackedCells(&strings_), {}};
        PackedCells& cells = sheet.cells;
        bool root_done = false, data_seen = false, in_data = false, in_row = false, in_cell = false;
        bool in_value = false, in_inline = false;
        // Both indexes are zero-based and start one before the first, so that a row or cell
        // without a reference can simply add one.
        std::int64_t row_index = -1, column_index = -1;
        CellParts cell;
        while (true) {
            auto event = xml.next();
            if (!event) return std::unexpected(std::move(event).error());
            if (*event == XmlPull::Event::done) break;
            const std::size_t depth = xml.depth();
            if (*event == XmlPull::Event::start) {
                if (root_done) continue;
                const std::string_view name = xml.local_name();
                if (depth == 2 && !data_seen && name == "sheetData") {
                    data_seen = in_data = true;
                } else if (depth == 3 && in_data && name == "row") {
                    in_row = true;
                    const auto r = xml.attribute("r");
                    // r="5" gives index 4, and a following row without `r` gets 5. r="0" gives -1,
                    // which the range check below refuses.
                    row_index = r ? static_cast<std::int64_t>(xml_unsigned(*r)) - 1 : row_index + 1;
                    if (row_index < 0 || row_index >= 1048576) {
                        return std::unexpected(std::string("a row number is out of range"));
                    }
                    column_index = -1;
                } else if (depth == 4 && in_row && name == "c") {
                    if (const auto reference = xml.attribute("r")) {
                        const auto position = parse_cell_reference(*reference);
                        if (!position) return std::unexpected(fmt::format("bad cell reference '{}'", *reference));
                        column_index = position->column;
                        // The cell's own reference overrides its row's number: C7 inside row 5
                        // moves the index to 6, and later cells and rows without a reference carry
                        // on from there.
                        if (position->row != row_index) row_index = position->row;
                    } else {
                        ++column_index;
                    }
                    if (column_index >= 16384) return std::unexpected(std::string("a column number is out of range"));
                    in_cell = true;
                    // Starts from an empty cell, so that no value, type or style of the previous
                    // cell carries over.
                    cell = CellParts{};
                    cell.type = xml.attribute("t").value_or("");
                    const std::uint64_t style = xml_unsigned(xml.attribute("s").value_or(""));
                    // Clamped rather than cut to 32 bits, where a huge number could wrap round to
                    // the index of a real style. cell_value() treats a style beyond the table as
                    // no date.
                    cell.style = style > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(style);
                } else if (depth == 5 && in_cell && name == "v" && !cell.has_value) {
                    cell.has_value = in_value = true;
                } else if (depth == 5 && in_cell && name == "is" && !cell.inline_seen) {
                    cell.inline_seen = in_inline = true;
                    cell.inline_string.emplace(5);
                } else if (in_inline) {
                    // Reached for elements inside the <is>; its own start was taken by the branch
                    // above.
                    cell.inline_string->start(xml);
                }
            } else if (*event == XmlPull::Event::text) {
                if (in_value && depth == 5 && !cell.value_taken && !xml.ignorable_text()) {
                    cell.value = xml.text();
                    cell.value_taken = true;
                } else if (in_inline) {
                    cell.inline_string->text(xml);
                }
            } else {
                // Passed on before the flags below are cleared, so the reader sees the end of each
                // <t> and run.
                if (in_inline) cell.inline_string->end(xml);
                if (depth == 1) root_done = true;
                // `data_seen` stays set, so a second <sheetData> is not read.
                if (depth == 2) in_data = false;
                if (depth == 3) in_row = false;
                if (depth == 5) in_value = in_inline = false;
                // A cell is stored at its end tag, when its type, value and inline string are all
                // known. The flags above are already up to date, so the `continue`s below skip no
                // bookkeeping.
                if (depth == 4 && in_cell) {
                    in_cell = false;
                    const auto row = static_cast<std::uint32_t>(row_index);
                    const auto column = static_cast<std::uint32_t>(column_index);
                    if (cell.type == "s") {
                        // A shared string is kept by its index, resolved as the table is written.
                        const std::uint64_t index = cell.value ? xml_unsigned(*cell.value) : UINT64_MAX;
                        // Without value text the index is UINT64_MAX, which no table reaches, so
                        // such a cell is dropped like a blank one, as is one pointing past the
                        // table.
                        if (!cell.has_value || index >= strings_.size()) continue;
                        if (cells.size() >= max_sheet_cells) return std::unexpected(too_many_cells_text());
                        cells.push_shared(row, column, static_cast<std::uint32_t>(index));
                        continue;
                    }
                    CellValue value = cell_value(cell, sheet.texts);
                    if (std::holds_alternative<std::monostate>(value)) continue;
                    // Tested before adding, so exactly `max_sheet_cells` cells fit and one more
                    // fails the whole sheet. Blank cells do not count towards it.
                    if (cells.size() >= max_sheet_cells) return std::unexpected(too_many_cells_text());
                    cells.push_back({row, column, value});
                }
            }
        }
        return sheet;
    }

    // Of a cell other than a shared string: texts of its own are kept in the
    // sheet's arena.
    CellValue cell_value(CellParts& c, TextArena& texts) const {
        const std::string_view type = c.type;
        // Comes before the test for a <v>, since an inline string has its text in <is>. Without an
        // <is> the cell is an empty text, not a blank.
        if (type == "inlineStr") return texts.keep(c.inline_string ? c.inline_string->take() : std::string());
        if (!c.has_value) return std::monostate{};
        const std::string_view raw = c.value ? std::string_view(*c.value) : std::string_view();
        if (type == "str") return texts.keep(raw);
        if (type == "b") return raw == "1" || raw == "true";
        if (type == "e") return CellErrorValue{};
        if (type == "d") return IsoText{texts.keep(raw)};
        const auto number = parse_number(raw);
        // Reached with no type, with "n" or with a type not named above: "1.5" becomes a number,
        // while an empty <v> or "n/a" stays text.
        if (!number) return texts.keep(raw);
        if (c.style < styles_.date_styles.size() && styles_.date_styles[c.style]) return DateSerial{*number, base1904_};
        return *number;
    }

    ZipReader zip_;
    Sheets sheets_;
    SharedStrings strings_;
    // Why the shared strings could not be read: every sheet fails with it
    // rather than reading with empty texts.
    std::optional<std::string> strings_fault_;
    Styles styles_;
    bool base1904_;
};

// Folds a part that fails to read into one that is absent, for parts the caller can do without or
// answers for in one way. The shared strings are opened directly instead, to keep their error.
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
                // Only the end of the type is compared, as the strict and transitional forms of
                // the format use different namespaces before it.
                if (type.ends_with("/officeDocument")) return resolve_part_target("", r.attribute("Target").value());
            }
        }
    }
    // The usual place, tried when the package relationships are missing, unreadable or name no
    // main document.
    return "xl/workbook.xml";
}

// Keeps the trailing slash, so that a name can be appended directly: "xl/workbook.xml" gives
// "xl/", and a name without a slash gives an empty folder.
std::string folder_of(std::string_view part) {
    const auto slash = part.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash + 1));
}

std::string rels_of(std::string_view part) {
    const auto slash = part.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? part : part.substr(slash + 1);
    // "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels".
    return folder_of(part) + "_rels/" + std::string(name) + ".rels";
}

}  // namespace

std::unique_ptr<Workbook> open_xlsx_workbook(std::string_view bytes) {
    auto zip = ZipReader::open(bytes, workbook_zip_limits());
    if (!zip) return nullptr;
    const std::string workbook_part = main_part(*zip);
    // Turns away packages whose main part is not XML, such as the "xl/workbook.bin" of a binary
    // workbook.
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
        // A sheet whose id has no target is still listed, with an empty part name, so that one bad
        // entry does not keep the other sheets from opening.
        sheets.emplace_back(s.attribute("name").value(), target == targets.end() ? std::string() : target->second);
    }

    SharedStrings strings;
    std::optional<std::string> strings_fault;
    auto strings_part = shared_strings_part.empty()
                            ? std::expected<std::optional<ZipEntryStream>, std::string>()
                            : stream_workbook_part(*zip, shared_strings_part);
    // A workbook that names no shared strings holds an empty value here, not an error, and goes on
    // with an empty table. A failure to open the part is kept for read_sheet() to report.
    if (!strings_part) {
        strings_fault = std::move(strings_part).error();
    } else if (*strings_part) {
        XmlPull xml(part_source(**strings_part), shared_strings_part);
        auto read = read_shared_strings(xml);
        if (read) {
            strings = std::move(*read);
        } else if (auto damage = finish_workbook_part(**strings_part)) {
            // A damaged part fails every sheet, as when it was read whole
            // before its XML was looked at; bad XML is no workbook.
            strings_fault = std::move(*damage);
        } else {
            return nullptr;
        }
    }
    Styles styles;
    if (const auto xml = styles_part.empty() ? std::nullopt : part_or_none(*zip, styles_part)) {
        // Styles that are missing, damaged or badly formed do not stop the workbook from opening;
        // its numbers are then given without any being marked as dates.
        if (auto document = parse_workbook_xml(*xml, styles_part)) styles = read_styles(**document);
    }
    // A missing <workbookPr> or attribute gives a null handle, which reads as false.
    const pugi::xml_attribute date1904 = child(root, "workbookPr").attribute("date1904");
    const bool base1904 = date1904 && date1904.as_bool();
    // The archive is moved out last, since every part above is read through it.
    auto reader = std::move(*zip);
    return std::make_unique<XlsxWorkbook>(std::move(reader), std::move(sheets), std::move(strings),
                                          std::move(strings_fault), std::move(styles), base1904);
}

}  // namespace kz
