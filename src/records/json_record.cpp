/*
 * Supplies the parts of the JSON codecs that need no template: the wording of read errors and the
 * text of strings and numbers in results. Values are appended straight to the caller's buffer,
 * without a tree in between. That text has to equal what dump writes for the same value, since a
 * result may take either route. A string with broken UTF-8 therefore leaves the direct route and
 * goes through dump as a whole.
 */
#include "records/json_record.h"

#include <iterator>

namespace kz::json {

std::string found(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null: return "null";
        case nlohmann::json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
        case nlohmann::json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
        case nlohmann::json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
        case nlohmann::json::value_t::number_float: return fmt::format("floating point `{}`", value.get<double>());
        // Dumping adds the quotes and escapes. The replace handler is needed because the default
        // one throws on bytes that are not UTF-8, and the caller would get an exception instead of
        // a message.
        case nlohmann::json::value_t::string: return fmt::format("string {}", nlohmann::json(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        case nlohmann::json::value_t::array: return "sequence";
        case nlohmann::json::value_t::object: return "map";
        default: return "a value";
    }
}

std::string expected_words(const std::vector<std::string_view>& words) {
    if (words.empty()) return "nothing";
    if (words.size() == 1) return fmt::format("`{}`", words[0]);
    if (words.size() == 2) return fmt::format("`{}` or `{}`", words[0], words[1]);
    std::string out = "one of ";
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i) out += ", ";
        out += fmt::format("`{}`", words[i]);
    }
    return out;
}

std::string dump(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace kz::json

namespace kz::json {
namespace {

// The length of the well-formed UTF-8 sequence at `at` (Unicode's table of
// well-formed byte sequences), or 0 when the bytes there are not one.
std::size_t utf8_sequence(std::string_view text, std::size_t at) {
    // char may be signed, and a byte such as 0xC3 would then be negative and miss the ranges
    // below.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    const std::size_t left = text.size() - at;
    // The bound is tested before the byte is read, so a sequence cut short at the end of the text
    // gives false instead of a read past it.
    const auto tail = [&](std::size_t i, unsigned char low = 0x80, unsigned char high = 0xBF) {
        return i < left && byte(at + i) >= low && byte(at + i) <= high;
    };
    if (lead >= 0xC2 && lead <= 0xDF) return tail(1) ? 2 : 0;
    // The raised lower bound refuses overlong forms: E0 80 80 would spell U+0000 in three bytes.
    if (lead == 0xE0) return tail(1, 0xA0) && tail(2) ? 3 : 0;
    if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) return tail(1) && tail(2) ? 3 : 0;
    // ED A0 80 would be U+D800, the first surrogate, so the second byte ends at 9F.
    if (lead == 0xED) return tail(1, 0x80, 0x9F) && tail(2) ? 3 : 0;
    if (lead == 0xF0) return tail(1, 0x90) && tail(2) && tail(3) ? 4 : 0;
    if (lead >= 0xF1 && lead <= 0xF3) return tail(1) && tail(2) && tail(3) ? 4 : 0;
    // F4 8F BF BF is U+10FFFF, the last code point, so a second byte above 8F is refused.
    if (lead == 0xF4) return tail(1, 0x80, 0x8F) && tail(2) && tail(3) ? 4 : 0;
    return 0;
}

}  // namespace

void append_text(std::string& out, std::string_view text) {
    const std::size_t start = out.size();
    out += '"';
    for (std::size_t i = 0; i < text.size();) {
        // A run that needs neither escaping nor a UTF-8 check is copied with one append.
        std::size_t plain = i;
        while (plain < text.size()) {
            const unsigned char p = static_cast<unsigned char>(text[plain]);
            if (p < 0x20 || p >= 0x80 || p == '"' || p == '\\') break;
            ++plain;
        }
        out.append(text.substr(i, plain - i));
        i = plain;
        if (i == text.size()) break;
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const std::size_t length = utf8_sequence(text, i);
            if (length == 0) {
                // Bytes that are not UTF-8 are replaced the way dump replaces them.
                out.resize(start);
                // dump writes its own quotes around the whole text, so everything from the opening
                // quote on had to be cut first; what the buffer held before this call stays.
                out += dump(Json(std::string(text)));
                return;
            }
            out.append(text.substr(i, length));
            i += length;
            continue;
        }
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c <= 0x1F) {
                    out += fmt::format("\\u{:04x}", c);
                } else {
                    out += static_cast<char>(c);
                }
        }
        ++i;
    }
    out += '"';
}

void append_number(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    std::array<char, 64> buffer{};
    char* end = nlohmann::detail::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    // to_chars writes no terminating zero, so the length comes from the returned end.
    out.append(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
}

void append_number(std::string& out, std::int64_t value) { fmt::format_to(std::back_inserter(out), "{}", value); }

void append_number(std::string& out, std::uint64_t value) { fmt::format_to(std::back_inserter(out), "{}", value); }

void append_dumped(std::string& out, const Json& value) { out += dump(value); }

}  // namespace kz::json
