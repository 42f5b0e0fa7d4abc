/*
 * Turns one XML part into start, end and text events without building a tree. next() drives the
 * work: scan() tells text from markup at pos_, markup() passes tags to start_tag() and end_tag(),
 * and refill() brings more bytes when the held window ends before an event is complete. open_
 * keeps the names of the elements still open, by which end tags are matched and depths counted.
 * The element name and raw attributes are views into that window, so they last only until the
 * following next(), which may move it.
 */
#include "reading/xml_pull.h"

#include <fmt/format.h>

#include <limits>

#include "reading/utf8.h"

namespace kz {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool ends_name(char c) { return is_space(c) || c == '/' || c == '>' || c == '=' || c == '<'; }

// The reference at the start of `text` (just after its '&') appended to
// `out`; the count of characters it took, 0 when it is none we expand.
std::size_t expand_reference(std::string_view text, std::string& out) {
    static constexpr std::pair<std::string_view, char> named[] = {
        {"lt;", '<'}, {"gt;", '>'}, {"amp;", '&'}, {"quot;", '"'}, {"apos;", '\''}};
    // Each name includes its semicolon, so "&lt" without one matches nothing and stays as it
    // stands.
    for (const auto& [name, c] : named) {
        if (text.starts_with(name)) {
            out += c;
            return name.size();
        }
    }
    if (!text.starts_with('#')) return 0;
    const bool hex = text.size() > 1 && text[1] == 'x';
    std::size_t i = hex ? 2 : 1;
    std::uint32_t code = 0;
    const std::size_t first_digit = i;
    for (; i < text.size() && text[i] != ';'; ++i) {
        const char c = text[i];
        std::uint32_t digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<std::uint32_t>(c - '0');
        } else if (hex && (c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
            digit = static_cast<std::uint32_t>((c | 0x20) - 'a' + 10);
        } else {
            return 0;
        }
        // For "#x41;" the code goes 4, then 4 * 16 + 1 = 65, which is 'A', and the count returned
        // is 5.
        code = code * (hex ? 16 : 10) + digit;
        // Checked after each digit, so a long run of digits is given up before the 32-bit code can
        // wrap.
        if (code > 0x10FFFF) return 0;
    }
    // "&#;" has no digits and "&#65" no semicolon: nothing has been appended yet, so the caller
    // can keep the '&' as text.
    if (i == first_digit || i >= text.size()) return 0;
    append_utf8(out, code);
    return i + 1;
}

// Character data or an attribute value with its references expanded and
// its line ends normalised.
std::string expand(std::string_view raw, bool attribute) {
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '&') {
            if (const std::size_t taken = expand_reference(raw.substr(i + 1), out)) {
                // This lands on the reference's semicolon, and the loop's own increment steps past
                // it. Expanded characters are not looked at again, so "&amp;lt;" gives "&lt;", and
                // "&#10;" in an attribute stays a line feed.
                i += taken;
                continue;
            }
            out += c;
        } else if (c == '\r') {
            out += attribute ? ' ' : '\n';
            // A carriage return and line feed pair counts as one line end, so the second character
            // is passed over.
            if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
        } else if (attribute && is_space(c)) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::uint64_t xml_unsigned(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && is_space(text[i])) ++i;
    const bool negative = i < text.size() && text[i] == '-';
    if (negative || (i < text.size() && text[i] == '+')) ++i;
    const bool hex = i + 1 < text.size() && text[i] == '0' && (text[i + 1] | 0x20) == 'x';
    if (hex) i += 2;
    const std::uint64_t base = hex ? 16 : 10;
    std::uint64_t value = 0;
    bool overflow = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        std::uint64_t digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<std::uint64_t>(c - '0');
        } else if (hex && (c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
            digit = static_cast<std::uint64_t>((c | 0x20) - 'a' + 10);
        } else {
            break;
        }
        // Tested before multiplying, since the product itself would wrap. With 1844674407370955161
        // read so far, a further 5 just fits 64 bits and a further 6 sets the flag. The flag stays
        // set, so the wrapped value is never returned.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / base) overflow = true;
        value = value * base + digit;
    }
    if (negative) return 0;
    return overflow ? std::numeric_limits<std::uint64_t>::max() : value;
}

std::string_view XmlPull::local_name() const {
    const auto colon = name_.rfind(':');
    return colon == std::string_view::npos ? name_ : name_.substr(colon + 1);
}

std::optional<std::string> XmlPull::attribute(std::string_view name) const {
    // Keys are compared whole, prefix included, unlike local_name(). Values are stored raw and
    // expanded here, so attributes nobody asks for cost no copy.
    for (const auto& [key, raw] : attributes_) {
        if (key == name) return expand(raw, true);
    }
    return std::nullopt;
}

bool XmlPull::ignorable_text() const {
    if (cdata_) return false;
    for (const char c : text_) {
        if (!is_space(c)) return false;
    }
    return true;
}

// base_ + pos_ counts from the start of the part, not of the window. The tag readers move pos_
// only on success, so a bad tag is reported at its '<'.
std::unexpected<std::string> XmlPull::fault(std::string_view what) const {
    return std::unexpected(fmt::format("{} is not well-formed XML: {} at byte {}", part_, what, base_ + pos_));
}

namespace {

// Large enough that markup rarely straddles two pieces, small enough to
// cost nothing beside a sheet's cells.
constexpr std::size_t kPieceBytes = 64 * 1024;

}  // namespace

// Appends the next piece of a part read in pieces, first dropping what is
// already scanned. Markup or text that runs on asks for more than one piece
// at a time, so a long one costs linear time.
std::expected<void, std::string> XmlPull::refill() {
    buffer_.erase(0, pos_);
    base_ += pos_;
    pos_ = 0;
    // While one event keeps asking, each piece is at least as large as what is held: with full
    // reads from an empty buffer, the window grows to 64, 128, 256 and then 512 KiB.
    piece_ = piece_ == 0 ? kPieceBytes : std::max(piece_, buffer_.size());
    const std::size_t held = buffer_.size();
    buffer_.resize(held + piece_);
    auto got = source_(buffer_.data() + held, piece_);
    if (!got) return std::unexpected(std::move(got).error());
    buffer_.resize(held + *got);
    // Erasing and resizing may move the buffer's characters, so the view is taken afresh.
    xml_ = buffer_;
    // Only a read of 0 bytes marks the end; a short read does not.
    if (*got == 0) source_done_ = true;
    return {};
}

std::expected<XmlPull::Event, std::string> XmlPull::next() {
    // The second half of an empty element such as <a/>. Nothing is scanned between its two events,
    // so the name still stands and the end reports the same depth as the start.
    if (pending_end_) {
        pending_end_ = false;
        depth_ = open_.size();
        open_.pop_back();
        return Event::end;
    }
    piece_ = 0;
    while (true) {
        auto event = scan();
        // Markup cut off by the end of what is held fails as a fault, and
        // text or the end of the part may be found too soon: with more of
        // the part to come, it is scanned again from the same place.
        if (source_done_ || (event && *event != Event::done)) return event;
        // Faults also lead here while the source has more, because cut-off markup looks the same
        // as bad markup. Scanning again is possible because a failed attempt leaves pos_ and open_
        // as they were.
        auto more = refill();
        if (!more) return std::unexpected(std::move(more).error());
    }
}

// The next event within what is held of the part.
std::expected<XmlPull::Event, std::string> XmlPull::scan() {
    while (pos_ < xml_.size()) {
        if (xml_[pos_] == '<') {
            auto event = markup();
            if (!event || *event != Event::done) return event;
            continue;
        }
        const std::size_t found = xml_.find('<', pos_);
        // Text ends only at a '<'. Returning what is held would split one text in two, perhaps in
        // the middle of a reference; done makes next() fetch more.
        if (found == std::string_view::npos && !source_done_) return Event::done;
        const std::size_t end = std::min(found, xml_.size());
        const std::string_view raw = xml_.substr(pos_, end - pos_);
        pos_ = end;
        // Text outside the root element gives no event, whatever it holds.
        if (open_.empty()) continue;
        text_ = expand(raw, false);
        cdata_ = false;
        depth_ = open_.size();
        return Event::text;
    }
    if (!open_.empty()) return fault(fmt::format("the element '{}' is not closed", open_.back()));
    if (!seen_root_) return fault("no document element found");
    return Event::done;
}

// One piece of markup at '<': an element's tag or CDATA as its event, or
// done for markup that is skipped.
std::expected<XmlPull::Event, std::string> XmlPull::markup() {
    const std::string_view rest = xml_.substr(pos_);
    const auto skip_to = [&](std::string_view close) -> std::expected<Event, std::string> {
        const auto end = xml_.find(close, pos_);
        if (end == std::string_view::npos) return fault("unexpected end of data");
        pos_ = end + close.size();
        return Event::done;
    };
    if (rest.starts_with("<?")) return skip_to("?>");
    if (rest.starts_with("<!--")) return skip_to("-->");
    if (rest.starts_with("<![CDATA[")) {
        const auto end = xml_.find("]]>", pos_);
        if (end == std::string_view::npos) return fault("unexpected end of data");
        // Nine is the length of "<![CDATA[". The characters are copied as they stand, so "&lt;" in
        // CDATA remains four characters.
        const std::size_t start = pos_ + 9;
        pos_ = end + 3;
        if (open_.empty()) return Event::done;
        text_.assign(xml_.substr(start, end - start));
        cdata_ = true;
        depth_ = open_.size();
        return Event::text;
    }
    if (rest.starts_with("<!DOCTYPE")) {
        return std::unexpected(fmt::format("{} declares a document type, which is refused", part_));
    }
    // Must follow the tests for comments, CDATA and document types, which begin the same way.
    if (rest.starts_with("<!")) return fault("unknown markup");
    if (rest.starts_with("</")) return end_tag();
    return start_tag();
}

std::expected<XmlPull::Event, std::string> XmlPull::start_tag() {
    std::size_t i = pos_ + 1;
    const std::size_t name_start = i;
    while (i < xml_.size() && !ends_name(xml_[i])) ++i;
    if (i == name_start) return fault("an element has no name");
    name_ = xml_.substr(name_start, i - name_start);
    // Cleared on every attempt, since a cut-off tag may have left some attributes behind.
    attributes_.clear();
    while (true) {
        while (i < xml_.size() && is_space(xml_[i])) ++i;
        if (i >= xml_.size()) return fault("unexpected end of data");
        if (xml_[i] == '>' || xml_.substr(i).starts_with("/>")) break;
        const std::size_t key_start = i;
        while (i < xml_.size() && !ends_name(xml_[i])) ++i;
        const std::string_view key = xml_.substr(key_start, i - key_start);
        while (i < xml_.size() && is_space(xml_[i])) ++i;
        if (key.empty() || i >= xml_.size() || xml_[i] != '=') return fault("a bad attribute");
        ++i;
        while (i < xml_.size() && is_space(xml_[i])) ++i;
        if (i >= xml_.size() || (xml_[i] != '"' && xml_[i] != '\'')) return fault("a bad attribute");
        // Only the quote that opened the value closes it, so the other quote and '>' may appear
        // inside.
        const auto close = xml_.find(xml_[i], i + 1);
        if (close == std::string_view::npos) return fault("unexpected end of data");
        attributes_.emplace_back(key, xml_.substr(i + 1, close - i - 1));
        i = close + 1;
    }
    pending_end_ = xml_[i] == '/';
    pos_ = i + (pending_end_ ? 2 : 1);
    seen_root_ = true;
    // A copy, because the name must outlive the window until its end tag. Empty elements are
    // pushed too, and next() pops them.
    open_.emplace_back(name_);
    depth_ = open_.size();
    return Event::start;
}

std::expected<XmlPull::Event, std::string> XmlPull::end_tag() {
    std::size_t i = pos_ + 2;
    const std::size_t name_start = i;
    while (i < xml_.size() && !ends_name(xml_[i])) ++i;
    const std::string_view name = xml_.substr(name_start, i - name_start);
    while (i < xml_.size() && is_space(xml_[i])) ++i;
    if (i >= xml_.size() || xml_[i] != '>') return fault("a bad end tag");
    if (open_.empty() || open_.back() != name) return fault("start-end tags mismatch");
    pos_ = i + 1;
    name_ = name;
    attributes_.clear();
    // Taken before the pop, so an element's start and end report the same depth.
    depth_ = open_.size();
    open_.pop_back();
    return Event::end;
}

}  // namespace kz
