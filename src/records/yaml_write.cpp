/*
 * Turns a tree of Value nodes into YAML text. emit picks the layout for the root, and emit_mapping
 * and emit_sequence then recurse through after_key, passing the indent down and returning finished
 * strings, so no state is shared. Each text goes through plain_safe, directly or by way of
 * text_style, which decides whether it can stand bare or needs quotes or a block scalar. The
 * writer and the style tests depend on each other: block_scalar can only reproduce texts that
 * text_style would send to it. Values of kind Raw skip these tests and are written as they are.
 */
#include "records/yaml_write.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include "app/unicode_text.h"

namespace kz::yaml {
namespace {

// Serves twice: text_style folds a one-line text of more than this many code points, and
// block_scalar breaks lines that grow past this many bytes.
constexpr std::size_t kFoldWidth = 80;

// Decodes one UTF-8 code point at text[i]; malformed bytes read as themselves.
char32_t next_code_point(std::string_view text, std::size_t& i) {
    // The cast to unsigned char matters: where char is signed, a byte such as 0xC3 would be
    // negative and the shifts and comparisons below would go wrong.
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = b(i);
    // The high bits of the lead byte give the sequence length. A stray continuation byte matches
    // no pattern and counts as one byte, so the loop in each caller still moves forward.
    std::size_t n = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
    // A sequence cut off by the end of the text shrinks to its lead byte, which keeps the reads
    // below inside the view.
    if (i + n > text.size()) n = 1;
    char32_t cp = n == 1 ? lead : n == 2 ? (lead & 0x1F) : n == 3 ? (lead & 0x0F) : (lead & 0x07);
    // Each further byte adds six bits. For the bytes C3 A9, the lead leaves 3, then 3 * 64 + 0x29
    // gives 0xE9.
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (b(i + k) & 0x3F);
    i += n;
    return cp;
}

// Characters a block scalar may hold: printable, plus tab and line feed.
bool printable(char32_t c) {
    if (c == '\t' || c == '\n') return true;
    // Carriage return is refused here too, so a text with CRLF line ends becomes double quoted
    // instead of a literal block, where a reader would normalise the line ends.
    if (c < 0x20 || c == 0x7F) return false;
    if (c >= 0x80 && c <= 0x9F) return false;  // C1 controls, the next-line character among them
    if (c == 0x2028 || c == 0x2029 || c == 0xFEFF || c == 0xFFFE || c == 0xFFFF) return false;
    if (c >= 0xD800 && c <= 0xDFFF) return false;
    return true;
}

bool all_printable(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        if (!printable(next_code_point(text, i))) return false;
    }
    return true;
}

// Counts characters rather than bytes, so accented or non-Latin text is not judged long merely
// because its encoding is.
std::size_t code_points(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size(); ++n) next_code_point(text, i);
    return n;
}

// Words that a YAML reader (ours or another) would take for a null, a
// boolean or a merge instead of a text.
bool reserved_word(std::string_view text) {
    static const char* const words[] = {"null", "~", "true", "false", "yes", "no", "on", "off",
                                        "y", "n", "=", "<<", ".inf", "-.inf", "+.inf", ".nan"};
    // The table is in lower case, so lowering the text first also catches "NO", "Null" and ".NaN".
    const std::string l = ascii_lower(text);
    return std::any_of(std::begin(words), std::end(words), [&](const char* w) { return l == w; });
}

// Looks like a number, date or time to some reader: "12", "-3", ".5",
// "1.0.8", "1e5", "12:30", "0x1F", "2026-04-01T10:00Z".
bool number_like(std::string_view text) {
    std::string_view t = text;
    if (!t.empty() && (t.front() == '+' || t.front() == '-')) t.remove_prefix(1);
    if (t.empty()) return false;
    // The prefix alone decides, without a look at the digits. A word such as "0xen" is therefore
    // quoted as well, which costs two quote marks but does not change the text.
    if (t.size() > 1 && t[0] == '0' && std::string_view("xXoObB").find(t[1]) != std::string_view::npos) return true;
    // Four digits and a dash are enough to suspect a date. This has to come before the character
    // test below, which would let "2026-04-01T10:00Z" through because of its T and Z.
    if (t.size() >= 5 && std::all_of(t.begin(), t.begin() + 4, [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }) &&
        t[4] == '-') {
        return true;
    }
    const bool starts_numeric = std::isdigit(static_cast<unsigned char>(t[0])) ||
                                (t[0] == '.' && t.size() > 1 && std::isdigit(static_cast<unsigned char>(t[1])));
    // Both parts are needed: "12 eggs" starts like a number but holds other characters, while
    // "e-e" has only allowed characters but no leading digit.
    return starts_numeric && t.find_first_not_of("0123456789._:eE+-") == std::string_view::npos;
}

// Whether the plain form of `text` (one line) reads back as the same text.
bool plain_safe(std::string_view text) {
    // An empty plain scalar reads back as null, so the empty text has to be quoted.
    if (text.empty()) return false;
    if (text.front() == ' ' || text.back() == ' ' || text.front() == '\t' || text.back() == '\t') return false;
    // These characters start some other YAML construct when they come first. Refusing a leading
    // dash also covers "---" and list items. Further inside the text they are harmless here,
    // because the only flow collections written are the empty "[]" and "{}".
    static constexpr std::string_view indicators = "-?:,[]{}#&*!|>'\"%@`";
    if (indicators.find(text.front()) != std::string_view::npos) return false;
    if (text.starts_with("...")) return false;
    // Inside a line, a colon with a space would start a mapping value and a space with a hash
    // would start a comment. "a:b" and "a#b" stay plain.
    if (text.find(": ") != std::string_view::npos || text.find(" #") != std::string_view::npos) return false;
    if (text.back() == ':') return false;
    if (text.find('\t') != std::string_view::npos) return false;
    if (reserved_word(text) || number_like(text)) return false;
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = next_code_point(text, i);
        // The line feed needs its own test because printable accepts it for block scalars.
        if (c == '\n' || !printable(c)) return false;
    }
    return true;
}

std::string trim_trailing_spaces(std::string_view t) {
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    return std::string(t);
}

std::string spaces(std::size_t n) { return std::string(n, ' '); }

// A block scalar after its key: header, then the lines at `indent` + 2.
std::string block_scalar(std::string_view text, TextStyle style, std::size_t indent) {
    // All content lines sit two columns deeper than the key or dash, which is also what the "2" in
    // the header announces.
    const std::size_t content_indent = indent + 2;
    std::string_view body = text;
    std::size_t trailing = 0;
    // Final line feeds are taken off and counted, because the header's chomping sign, not the
    // lines, tells a reader how many to keep.
    while (!body.empty() && body.back() == '\n') {
        body.remove_suffix(1);
        ++trailing;
    }
    std::string header = style == TextStyle::Literal ? "|" : ">";
    // The first non-empty line decides the indentation a reader detects.
    const std::size_t first = body.find_first_not_of('\n');
    // Without the explicit "2", a reader would take leading blanks of the text for indentation and
    // drop them, or reject a leading tab.
    if (first != std::string_view::npos && (body[first] == ' ' || body[first] == '\t')) header += "2";
    // No final line feed gives "-", exactly one needs no sign, and more give "+". So "a\n\n"
    // becomes "|+", the line "a" and one blank line.
    if (trailing == 0) header += "-";
    if (trailing > 1) header += "+";

    std::vector<std::string> lines;
    if (style == TextStyle::Literal) {
        std::size_t start = 0;
        for (;;) {
            const std::size_t end = body.find('\n', start);
            lines.emplace_back(body.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
            if (end == std::string_view::npos) break;
            start = end + 1;
        }
    } else {
        // Folded: break only at a single space between two other characters,
        // which a reader turns back into that space; runs of spaces stay on their line.
        std::size_t start = 0;
        std::size_t candidate = std::string_view::npos;
        // Starts at 1 and stops before the last byte so that both neighbours exist. The neighbour
        // after the space must not be a space itself, since a continuation line starting with one
        // counts as more indented and keeps its line break.
        for (std::size_t p = 1; p + 1 < body.size(); ++p) {
            if (body[p] != ' ' || body[p - 1] == ' ' || body[p + 1] == ' ') continue;
            // The break goes to the previous candidate once the current one lies too far out. With
            // single spaces at 75 and 84, reaching 84 ends the line before 75 and starts the next
            // at 76. A word longer than the width stays whole.
            if (p - start > kFoldWidth && candidate != std::string_view::npos && candidate > start) {
                lines.emplace_back(body.substr(start, candidate - start));
                start = candidate + 1;
            }
            candidate = p;
        }
        // The loop only breaks on reaching a later space, so an overlong last stretch needs this
        // extra check. With 90 bytes and the last single space at 78, the line is split there.
        if (body.size() - start > kFoldWidth && candidate != std::string_view::npos && candidate > start) {
            lines.emplace_back(body.substr(start, candidate - start));
            start = candidate + 1;
        }
        lines.emplace_back(body.substr(start));
    }
    std::string out = " " + header + "\n";
    // Empty lines get no indentation, which avoids trailing blanks and still reads back as an
    // empty line.
    for (const auto& l : lines) out += (l.empty() ? "" : spaces(content_indent) + l) + "\n";
    // Starts at 1 because the last content line already ended with one of the counted line feeds.
    for (std::size_t k = 1; k < trailing; ++k) out += "\n";
    return out;
}

// Used where the text must stay on one line, above all for keys, so a key with a line feed is
// quoted and never becomes a block scalar.
std::string inline_text(std::string_view text) {
    return plain_safe(text) ? std::string(text) : double_quoted(text);
}

std::string after_key(const Value& v, std::size_t indent);
std::string emit_mapping(const Value& v, std::size_t indent);
std::string emit_sequence(const Value& v, std::size_t indent);

std::string text_after_key(std::string_view text, std::size_t indent) {
    const TextStyle style = text_style(text);
    if (style == TextStyle::Literal || style == TextStyle::Folded) return block_scalar(text, style, indent);
    return " " + (style == TextStyle::Plain ? std::string(text) : double_quoted(text)) + "\n";
}

// The result starts with its own space or line feed, so callers put it straight after ":" or "-".
// Empty collections are written as "[]" or "{}" because a bare key would read back as null.
std::string after_key(const Value& v, std::size_t indent) {
    switch (v.kind) {
        case Value::Kind::Raw: return " " + v.text + "\n";
        case Value::Kind::Text: return text_after_key(v.text, indent);
        case Value::Kind::Sequence:
            return v.items.empty() ? " []\n" : "\n" + emit_sequence(v, indent + 2);
        case Value::Kind::Mapping:
            return v.entries.empty() ? " {}\n" : "\n" + emit_mapping(v, indent + 2);
    }
    return "\n";
}

std::string emit_mapping(const Value& v, std::size_t indent) {
    std::string out;
    // Entries keep their stored order, and duplicate keys are not looked for.
    for (const auto& [key, value] : v.entries) out += spaces(indent) + inline_text(key) + ":" + after_key(value, indent);
    return out;
}

// An item that is itself a non-empty collection starts on the dash's line.
std::string nested_item(std::string block, std::size_t indent) {
    // The block was laid out at indent + 2, so exactly that many leading spaces are cut and the
    // dash with its space takes the same width. At indent 2, "    a: 1" becomes "  - a: 1" and
    // later lines already align. An empty block would break this, hence the emptiness tests in
    // emit_sequence.
    return spaces(indent) + "- " + block.substr(indent + 2);
}

std::string emit_sequence(const Value& v, std::size_t indent) {
    std::string out;
    for (const auto& item : v.items) {
        if (item.kind == Value::Kind::Mapping && !item.entries.empty()) {
            out += nested_item(emit_mapping(item, indent + 2), indent);
        } else if (item.kind == Value::Kind::Sequence && !item.items.empty()) {
            out += nested_item(emit_sequence(item, indent + 2), indent);
        } else {
            out += spaces(indent) + "-" + after_key(item, indent);
        }
    }
    return out;
}

}  // namespace

// Line feeds are considered first, then length, then the one-line forms. A text with line feeds
// and an unprintable character falls through to double quotes, the only form with escapes.
TextStyle text_style(std::string_view text) {
    const bool has_line_feed = text.find('\n') != std::string_view::npos;
    const bool only_line_feeds = text.find_first_not_of('\n') == std::string_view::npos;
    // A text of nothing but line feeds has no line a block scalar could carry.
    if (has_line_feed && !only_line_feeds && all_printable(text)) return TextStyle::Literal;
    if (!has_line_feed && code_points(text) > kFoldWidth) {
        // Trailing spaces rule out the plain form but survive in a folded block, so they are left
        // out of the test. Leading spaces are not, and such a text ends up quoted.
        const std::string core = trim_trailing_spaces(text);
        // Folding joins lines with single spaces only; a run of spaces is kept on its line.
        if (plain_safe(core)) return TextStyle::Folded;
    }
    return plain_safe(text) ? TextStyle::Plain : TextStyle::DoubleQuoted;
}

std::string double_quoted(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const char32_t c = next_code_point(text, i);
        // Each continue moves on to the next character of the loop, so only characters without a
        // short escape reach the code after the switch.
        switch (c) {
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\0': out += "\\0"; continue;
            case '\a': out += "\\a"; continue;
            case '\b': out += "\\b"; continue;
            case '\t': out += "\\t"; continue;
            case '\n': out += "\\n"; continue;
            case '\v': out += "\\v"; continue;
            case '\f': out += "\\f"; continue;
            case '\r': out += "\\r"; continue;
            case 0x1B: out += "\\e"; continue;
            case 0x85: out += "\\N"; continue;
            case 0x2028: out += "\\L"; continue;
            case 0x2029: out += "\\P"; continue;
            default: break;
        }
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) {
            out += fmt::format("\\x{:02X}", static_cast<unsigned>(c));
        } else if (c == 0xFEFF || c == 0xFFFE || c == 0xFFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out += fmt::format("\\u{:04X}", static_cast<unsigned>(c));
        } else {
            // Copies the original bytes instead of encoding the code point again.
            out.append(text.substr(start, i - start));
        }
    }
    return out + "\"";
}

std::string format_float(double value) {
    if (std::isnan(value)) return ".nan";
    if (std::isinf(value)) return value > 0 ? ".inf" : "-.inf";
    // Gives the shortest digits that read back as the same double, so 0.1 stays "0.1" while 1.0
    // arrives as "1".
    std::string text = fmt::format("{}", value);
    // Every reader takes "1.0" for a number with a fraction; some take "1" for an integer.
    if (text.find_first_of(".en") == std::string::npos) {
        text += ".0";
    } else if (text.find('.') == std::string::npos && text.find('e') != std::string::npos) {
        // Some readers take an exponent without a point for a text, so "1e+20" becomes "1.0e+20".
        text.insert(text.find('e'), ".0");
    }
    return text;
}

std::string emit(const Value& root) {
    switch (root.kind) {
        case Value::Kind::Mapping: return root.entries.empty() ? "{}\n" : emit_mapping(root, 0);
        case Value::Kind::Sequence: return root.items.empty() ? "[]\n" : emit_sequence(root, 0);
        case Value::Kind::Raw: return root.text + "\n";
        case Value::Kind::Text: {
            const TextStyle style = text_style(root.text);
            if (style == TextStyle::Literal || style == TextStyle::Folded) {
                // block_scalar begins with the space that follows a key; at the root there is no
                // key, so it is dropped.
                return block_scalar(root.text, style, 0).substr(1);
            }
            return inline_text(root.text) + "\n";
        }
    }
    return "\n";
}

}  // namespace kz::yaml
