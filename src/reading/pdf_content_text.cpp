#include "reading/pdf_content_text.h"

#include <array>
#include <limits>
#include <string>
#include <vector>

#include "app/percent_decode.h"

namespace kz {
namespace {

// Every byte is white space, a delimiter or a regular character; a table
// answers in one load, which the scanner does for every byte of the stream.
enum ByteClass : unsigned char { regular, white, delimiter };

constexpr std::array<ByteClass, 256> kByteClasses = [] {
    std::array<ByteClass, 256> classes{};
    for (const char c : {' ', '\n', '\r', '\t', '\f', '\v', '\0'}) classes[static_cast<unsigned char>(c)] = white;
    for (const char c : {'(', ')', '<', '>', '[', ']', '{', '}', '/', '%'}) {
        classes[static_cast<unsigned char>(c)] = delimiter;
    }
    return classes;
}();

ByteClass class_of(char c) { return kByteClasses[static_cast<unsigned char>(c)]; }
bool is_white(char c) { return class_of(c) == white; }
bool is_regular(char c) { return class_of(c) == regular; }

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// `bad` is what the object reader would refuse: a stray ")" or ">", a
// spoilt hex string, a string the stream ends inside.
enum class Kind { end, string, open_array, close_array, open_dict, close_dict, name, word, other, bad };

struct Token {
    Token(Kind k = Kind::end, std::uint64_t b = 0, std::string_view t = {}) : kind(k), bytes(b), text(t) {}

    Kind kind;
    std::uint64_t bytes;    // a string's decoded length
    std::string_view text;  // a word, or a name with its slash
};

// Tokens one at a time; nothing is built but a name with #-escapes, which
// is decoded into a buffer of the scanner's own.
class Scanner {
public:
    explicit Scanner(std::string_view s) : s_(s) {}

    Token next() {
        skip_white_and_comments();
        if (i_ >= s_.size()) return {};
        const char c = s_[i_];
        switch (c) {
            case '(': ++i_; return literal_string();
            case '<':
                if (peek(1) == '<') {
                    i_ += 2;
                    return {Kind::open_dict};
                }
                ++i_;
                return hex_string();
            case '>':
                if (peek(1) == '>') {
                    i_ += 2;
                    return {Kind::close_dict};
                }
                ++i_;
                return {Kind::bad};
            case '[': ++i_; return {Kind::open_array};
            case ']': ++i_; return {Kind::close_array};
            case '/': ++i_; return name();
            default:
                if (!is_regular(c)) {  // a stray ')', '{' or '}'
                    ++i_;
                    return {c == ')' ? Kind::bad : Kind::other};
                }
                return {Kind::word, 0, run_of_regular(i_)};
        }
    }

    // After the `ID` operator: one white-space byte, then binary data up to
    // an `EI` standing as a word of its own that content plausibly follows,
    // as the object reader judges it; the search for the next one goes on
    // after the token that spoilt the last, and when none is plausible the
    // last found ends the image. Without any, or when the one chosen leaves
    // the image empty, the reader finds no end and the image runs to the end
    // of the stream.
    void skip_inline_image() {
        if (i_ < s_.size()) ++i_;
        std::size_t ei = std::string_view::npos;
        for (std::size_t p = s_.find("EI", i_); p != std::string_view::npos;) {
            const bool after_break = p == i_ || !is_regular(s_[p - 1]);
            const bool before_break = p + 2 == s_.size() || !is_regular(s_[p + 2]);
            if (!after_break || !before_break) {
                p = s_.find("EI", p + 1);
                continue;
            }
            ei = p;
            const std::size_t spoilt_at = implausible_content_end(p + 2);
            if (spoilt_at == std::string_view::npos) break;
            p = s_.find("EI", spoilt_at);
        }
        i_ = ei == std::string_view::npos || ei == i_ ? s_.size() : ei + 2;
    }

private:
    // Whether the next ten tokens after `from` look like content: none the
    // reader refuses, no word with bytes outside printable ASCII, none that
    // mixes letters with other characters (binary data rarely spells only
    // letters, and operators have nothing else but "*"). None when they do,
    // else where the token that spoils them ends.
    std::size_t implausible_content_end(std::size_t from) const {
        Scanner check(s_.substr(from));
        for (int k = 0; k < 10; ++k) {
            const Token t = check.next();
            if (t.kind == Kind::end) break;
            if (t.kind == Kind::bad || (t.kind == Kind::word && !plausible_word(t.text))) return from + check.i_;
        }
        return std::string_view::npos;
    }

    static bool plausible_word(std::string_view word) {
        bool letters = false;
        bool others = false;
        for (const char c : word) {
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '*') {
                letters = true;
            } else if (static_cast<signed char>(c) < 32) {
                return false;
            } else {
                others = true;
            }
        }
        return !(letters && others);
    }

    char peek(std::size_t ahead) const { return i_ + ahead < s_.size() ? s_[i_ + ahead] : '\0'; }

    void skip_white_and_comments() {
        while (i_ < s_.size()) {
            const char c = s_[i_];
            if (is_white(c)) {
                ++i_;
            } else if (c == '%') {
                while (i_ < s_.size() && s_[i_] != '\n' && s_[i_] != '\r') ++i_;
            } else {
                return;
            }
        }
    }

    std::string_view run_of_regular(std::size_t from) {
        while (i_ < s_.size() && is_regular(s_[i_])) ++i_;
        return s_.substr(from, i_ - from);
    }

    // After "(": balanced parentheses nest; a line end of CR, LF or CR LF
    // is one byte, and so is every escape but a backslash before a line end.
    // A string still open at the end of the stream is no string.
    Token literal_string() {
        std::uint64_t bytes = 0;
        int depth = 1;
        while (i_ < s_.size()) {
            const char c = s_[i_++];
            if (c == '\\') {
                if (i_ >= s_.size()) break;
                const char e = s_[i_++];
                if (e >= '0' && e <= '7') {
                    for (int k = 0; k < 2 && i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '7'; ++k) ++i_;
                } else if (e == '\r' || e == '\n') {
                    if (e == '\r' && i_ < s_.size() && s_[i_] == '\n') ++i_;
                    continue;
                }
                ++bytes;
                continue;
            }
            if (c == '(') {
                ++depth;
            } else if (c == ')' && --depth == 0) {
                return {Kind::string, bytes};
            } else if (c == '\r' && i_ < s_.size() && s_[i_] == '\n') {
                ++i_;
            }
            ++bytes;
        }
        return {Kind::bad};
    }

    // After "<": hex digits with white space between, an odd last digit
    // padded; any other byte spoils the string.
    Token hex_string() {
        std::uint64_t digits = 0;
        while (i_ < s_.size()) {
            const char c = s_[i_++];
            if (c == '>') return {Kind::string, (digits + 1) / 2};
            if (hex_digit_value(c) >= 0) {
                ++digits;
            } else if (!is_white(c)) {
                return {Kind::bad};
            }
        }
        return {Kind::bad};
    }

    // After "/": the name as the object reader spells it, with "#xx" decoded.
    Token name() {
        const std::size_t from = i_ - 1;
        const std::string_view raw = run_of_regular(i_);
        const std::string_view written = s_.substr(from, i_ - from);
        if (raw.find('#') == std::string_view::npos) return {Kind::name, 0, written};
        decoded_.assign(1, '/');
        for (std::size_t k = 0; k < raw.size(); ++k) {
            const int high = k + 2 < raw.size() && raw[k] == '#' ? hex_digit_value(raw[k + 1]) : -1;
            const int low = high >= 0 ? hex_digit_value(raw[k + 2]) : -1;
            if (low >= 0) {
                decoded_ += static_cast<char>(high * 16 + low);
                k += 2;
            } else {
                decoded_ += raw[k];
            }
        }
        return {Kind::name, 0, decoded_};
    }

    std::string_view s_;
    std::size_t i_ = 0;
    std::string decoded_;
};

bool shows_text(std::string_view op) { return op == "Tj" || op == "TJ" || op == "'" || op == "\""; }

// The operand an operator sees: the last whole object before it. Only the
// shown text of a string or an array, and the name of a `Do`, matter here.
struct Operand {
    enum class Kind { none, text, name } kind = Kind::none;
    std::uint64_t bytes = 0;
    std::string name;
};

class Counter {
public:
    Counter(const TextCost& limit, const XObjectTextCost& xobject) : limit_(limit), xobject_(xobject) {}

    // Whether counting goes on.
    bool take(const Token& t, Scanner& scan) {
        if (!open_.empty()) {
            inside_compound(t);
            return true;
        }
        switch (t.kind) {
            case Kind::string: last_ = {Operand::Kind::text, t.bytes, {}}; return true;
            case Kind::open_array:
            case Kind::open_dict:
                open_.push_back(t.kind == Kind::open_array);
                array_bytes_ = 0;
                faults_ = 0;
                since_fault_ = 0;
                return true;
            case Kind::name:
                last_.kind = Operand::Kind::name;
                last_.name.assign(t.text);
                return true;
            case Kind::word: return operate(t.text, scan);
            default: last_.kind = Operand::Kind::none; return true;
        }
    }

    const TextCost& cost() const { return cost_; }

private:
    // Inside an array or dictionary, as the object reader takes it: a brace,
    // a close that does not match the innermost open one and a refused
    // token are faults, and six faults with no more than three good tokens
    // between any two abandon the object, after which its remaining tokens
    // are read as content again.
    void inside_compound(const Token& t) {
        const bool mismatched = (t.kind == Kind::close_array || t.kind == Kind::close_dict) &&
                                open_.back() != (t.kind == Kind::close_array);
        if (mismatched || t.kind == Kind::bad || t.kind == Kind::other) {
            fault();
            return;
        }
        ++since_fault_;
        switch (t.kind) {
            case Kind::open_array:
            case Kind::open_dict: open_.push_back(t.kind == Kind::open_array); break;
            case Kind::close_array:
            case Kind::close_dict:
                open_.pop_back();
                if (open_.empty()) {
                    last_.kind = t.kind == Kind::close_array ? Operand::Kind::text : Operand::Kind::none;
                    last_.bytes = array_bytes_;
                }
                break;
            case Kind::string:
                if (open_.size() == 1 && open_.front()) array_bytes_ = saturating_add(array_bytes_, t.bytes);
                break;
            default: break;
        }
    }

    void fault() {
        if (since_fault_ > 3) {
            faults_ = 1;
        } else if (++faults_ > 5) {
            open_.clear();
            last_.kind = Operand::Kind::none;
        }
        since_fault_ = 0;
    }

    // Numbers come here too: as operands of no interest they end the
    // operand as any operator does. The operators that count are all short.
    bool operate(std::string_view op, Scanner& scan) {
        bool more = true;
        if (op.size() > 2) {
            // neither a show, nor `Do`, nor `ID`
        } else if (shows_text(op)) {
            more = add({1, last_.kind == Operand::Kind::text ? last_.bytes : 0});
        } else if (op == "Do" && last_.kind == Operand::Kind::name) {
            more = add(xobject_(last_.name));
        } else if (op == "ID") {
            scan.skip_inline_image();
        }
        last_.kind = Operand::Kind::none;
        return more;
    }

    bool add(const TextCost& more) {
        cost_.shows = saturating_add(cost_.shows, more.shows);
        cost_.bytes = saturating_add(cost_.bytes, more.bytes);
        return cost_.shows <= limit_.shows && cost_.bytes <= limit_.bytes;
    }

    const TextCost& limit_;
    const XObjectTextCost& xobject_;
    TextCost cost_;
    Operand last_;
    std::vector<bool> open_;  // the open arrays (true) and dictionaries, outermost first
    std::uint64_t array_bytes_ = 0;  // the strings directly in the outermost array
    int faults_ = 0;
    int since_fault_ = 0;  // good tokens since the last fault
};

}  // namespace

TextCost content_text_cost(std::string_view content, const TextCost& limit, const XObjectTextCost& xobject) {
    Scanner scan(content);
    Counter counter(limit, xobject);
    for (Token t = scan.next(); t.kind != Kind::end; t = scan.next()) {
        if (!counter.take(t, scan)) break;
    }
    return counter.cost();
}

}  // namespace kz
