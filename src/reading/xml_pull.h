// A pull scanner over one XML part, for the worksheet and shared-strings
// parts of a workbook: a sheet of a million rows would cost several hundred
// bytes a node as a document tree, where the scanner holds only the element
// at hand. It reads what the tree parser of the small parts reads, the same
// way: documents with a DTD are refused, the predefined entities and
// character references are expanded and any other reference is left as it
// stands, line ends become line feeds (and white space in attribute values
// spaces), and comments and processing instructions are skipped.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kz {

// Gives up to `size` bytes of a part into `out`: how many, 0 at its end, or
// the text of why it cannot be read.
using XmlSource = std::function<std::expected<std::size_t, std::string>(char* out, std::size_t size)>;

class XmlPull {
public:
    enum class Event { start, end, text, done };

    // Over a part held whole, which must outlive the scanner.
    XmlPull(std::string_view xml, std::string_view part_name) : xml_(xml), part_(part_name) {}
    // Over a part read in pieces: only the markup or text at hand and the
    // piece after it are held.
    XmlPull(XmlSource source, std::string_view part_name)
        : part_(part_name), source_(std::move(source)), source_done_(false) {}

    // The next event, or the part's fault as the tree parser's callers word
    // it. An empty element gives a start and an end.
    std::expected<Event, std::string> next();

    // Of the element just started or ended; depth 1 is the root element.
    std::string_view local_name() const;
    std::size_t depth() const { return depth_; }

    // Of a start: the first attribute of exactly this name, its value
    // expanded; none when absent. Names, values and texts last until the
    // next event.
    std::optional<std::string> attribute(std::string_view name) const;

    // Of a text: the expanded characters, and whether they came from CDATA
    // (the tree parser drops character data of white space alone, but never
    // CDATA).
    const std::string& text() const { return text_; }
    bool ignorable_text() const;

private:
    std::unexpected<std::string> fault(std::string_view what) const;
    std::expected<Event, std::string> scan();
    std::expected<void, std::string> refill();
    std::expected<Event, std::string> markup();
    std::expected<Event, std::string> start_tag();
    std::expected<Event, std::string> end_tag();

    // What is held of the part: all of it, or a window of buffer_ that
    // begins base_ bytes into it.
    std::string_view xml_;
    std::string_view part_;
    XmlSource source_;
    std::string buffer_;
    std::size_t base_ = 0;
    std::size_t piece_ = 0;
    bool source_done_ = true;
    std::size_t pos_ = 0;
    std::size_t depth_ = 0;
    std::vector<std::string> open_;
    std::string_view name_;
    std::vector<std::pair<std::string_view, std::string_view>> attributes_;
    std::string text_;
    bool cdata_ = false;
    bool pending_end_ = false;
    bool seen_root_ = false;
};

// Unsigned numbers as the tree parser reads attribute and element texts:
// leading white space skipped, decimal or 0x hexadecimal digits up to the
// first other character, an overflow saturated; 0 for none or a minus.
std::uint64_t xml_unsigned(std::string_view text);

}  // namespace kz
