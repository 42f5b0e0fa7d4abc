#include "reading/pattern.h"

#include <re2/re2.h>

#include <cstdint>
#include <cstring>

namespace kz {

bool is_ascii_text(std::string_view text) {
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t eight;
        std::memcpy(&eight, text.data() + i, 8);
        if (eight & 0x8080808080808080ull) return false;
    }
    for (; i < text.size(); ++i) {
        if (static_cast<unsigned char>(text[i]) & 0x80) return false;
    }
    return true;
}

namespace {

// The White_Space characters, as bracket-class content.
constexpr std::string_view kSpaceSet =
    "\\t-\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}";
// Word characters: alphabetic (letters, letter numbers and the circled and
// squared letters that are symbols by category), marks, decimal digits,
// connector punctuation and the two joiners.
constexpr std::string_view kWordSet =
    "\\p{L}\\p{M}\\p{Nd}\\p{Nl}\\p{Pc}\\x{200C}\\x{200D}\\x{24B6}-\\x{24E9}\\x{1F130}-\\x{1F149}"
    "\\x{1F150}-\\x{1F169}\\x{1F170}-\\x{1F189}";

// What the rewritten classes become: alone, and inside a bracket class.
struct ClassSets {
    std::string_view digit;
    std::string_view not_digit;
    std::string_view digit_inside;
    std::string_view not_digit_inside;
    std::string_view space;  // bracket-class content
    std::string_view word;   // bracket-class content
};

constexpr ClassSets kUnicodeSets{"\\p{Nd}", "\\P{Nd}", "\\p{Nd}", "\\P{Nd}", kSpaceSet, kWordSet};

// The same classes cut down to ASCII: on a text of ASCII characters only
// they hold exactly what the Unicode ones hold, and they compile to a far
// smaller program, which the matcher walks for every group it reports.
constexpr ClassSets kAsciiSets{"[0-9]", "[^0-9]", "0-9", "\\D", "\\t-\\r ", "0-9A-Za-z_"};

class Rewriter {
public:
    Rewriter(std::string_view in, const ClassSets& sets) : in_(in), sets_(sets) {}

    std::expected<std::string, std::string> run() {
        while (i_ < in_.size()) {
            const char c = in_[i_];
            if (quoted_) {
                copy_quoted();
            } else if (c == '\\') {
                if (auto failure = escape(); !failure.empty()) return std::unexpected(failure);
            } else if (c == '[') {
                if (auto failure = bracket_class(); !failure.empty()) return std::unexpected(failure);
            } else {
                out_ += c;
                ++i_;
            }
        }
        return out_;
    }

private:
    // Inside \Q...\E everything is literal until \E.
    void copy_quoted() {
        if (in_.substr(i_, 2) == "\\E") {
            out_ += "\\E";
            i_ += 2;
            quoted_ = false;
        } else {
            out_ += in_[i_++];
        }
    }

    // Copies an escape that names something other than the rewritten
    // classes, braces included (\p{Greek}, \x{20AC}).
    void copy_escape() {
        const std::size_t start = i_;
        i_ += 2;
        const char e = in_[start + 1];
        if ((e == 'p' || e == 'P' || e == 'x') && i_ < in_.size() && in_[i_] == '{') {
            const std::size_t close = in_.find('}', i_);
            i_ = close == std::string_view::npos ? in_.size() : close + 1;
        }
        out_.append(in_.substr(start, i_ - start));
    }

    std::string escape() {
        if (i_ + 1 >= in_.size()) {
            out_ += in_[i_++];  // a trailing backslash: RE2 names the fault
            return {};
        }
        switch (in_[i_ + 1]) {
            case 'd': out_ += sets_.digit; break;
            case 'D': out_ += sets_.not_digit; break;
            case 's': out_ += class_of(sets_.space, false); break;
            case 'S': out_ += class_of(sets_.space, true); break;
            case 'w': out_ += class_of(sets_.word, false); break;
            case 'W': out_ += class_of(sets_.word, true); break;
            // The format guide teaches \b; RE2's boundary is ASCII-only,
            // which differs only beside letters outside ASCII.
            case 'b':
            case 'B': copy_escape(); return {};
            case 'Q':
                out_ += "\\Q";
                i_ += 2;
                quoted_ = true;
                return {};
            default: copy_escape(); return {};
        }
        i_ += 2;
        return {};
    }

    static std::string class_of(std::string_view set, bool negated) {
        return std::string(negated ? "[^" : "[") + std::string(set) + "]";
    }

    // A bracket class up to its closing bracket; a "]" right after "[" or
    // "[^" is a literal one, and POSIX classes ([:alpha:]) are copied whole.
    std::string bracket_class() {
        out_ += '[';
        ++i_;
        if (i_ < in_.size() && in_[i_] == '^') {
            out_ += '^';
            ++i_;
        }
        if (i_ < in_.size() && in_[i_] == ']') {
            out_ += ']';
            ++i_;
        }
        while (i_ < in_.size()) {
            const char c = in_[i_];
            if (c == ']') {
                out_ += ']';
                ++i_;
                return {};
            }
            if (c == '[' && in_.substr(i_, 2) == "[:") {
                const std::size_t close = in_.find(":]", i_ + 2);
                if (close != std::string_view::npos) {
                    out_.append(in_.substr(i_, close + 2 - i_));
                    i_ = close + 2;
                    continue;
                }
            }
            if (c == '\\' && i_ + 1 < in_.size()) {
                switch (in_[i_ + 1]) {
                    case 'd': out_ += sets_.digit_inside; break;
                    case 'D': out_ += sets_.not_digit_inside; break;
                    case 's': out_ += sets_.space; break;
                    case 'w': out_ += sets_.word; break;
                    case 'S':
                    case 'W':
                        return "\\S and \\W can't stand inside [...]; write the characters the class should "
                               "hold instead";
                    default: copy_escape(); continue;
                }
                i_ += 2;
                continue;
            }
            out_ += c;
            ++i_;
        }
        return {};  // unclosed: RE2 names the fault
    }

    std::string_view in_;
    const ClassSets& sets_;
    std::size_t i_ = 0;
    bool quoted_ = false;
    std::string out_;
};

}  // namespace

std::optional<std::string_view> PatternMatch::group(std::string_view name) const {
    const auto it = names_->find(name);
    if (it == names_->end()) return std::nullopt;
    return group(static_cast<std::size_t>(it->second));
}

std::expected<std::string, std::string> unicode_pattern_text(std::string_view pattern) {
    return Rewriter(pattern, kUnicodeSets).run();
}

std::string unicode_word_class(bool negated) { return std::string(negated ? "[^" : "[") + std::string(kWordSet) + "]"; }

std::expected<Pattern, std::string> Pattern::compile(std::string_view text) {
    RE2::Options options;  // the engine's defaults, without its own logging
    options.set_log_errors(false);
    // Syntax errors are reported on the text as the author wrote it, not on
    // its rewritten form; the rewriting keeps the syntax as it is.
    if (const RE2 as_written(re2::StringPiece(text.data(), text.size()), options); !as_written.ok()) {
        return std::unexpected(as_written.error());
    }
    auto rewritten = unicode_pattern_text(text);
    if (!rewritten) return std::unexpected(rewritten.error());
    auto re = std::make_shared<const RE2>(*rewritten, options);
    if (!re->ok()) return std::unexpected(re->error());
    // The ASCII form has the same groups; should it not compile, every text
    // takes the Unicode form.
    std::shared_ptr<const RE2> ascii = re;
    if (auto ascii_text = Rewriter(text, kAsciiSets).run(); ascii_text && *ascii_text != *rewritten) {
        auto compiled = std::make_shared<const RE2>(*ascii_text, options);
        if (compiled->ok() && compiled->NumberOfCapturingGroups() == re->NumberOfCapturingGroups()) {
            ascii = std::move(compiled);
        }
    }
    const auto& groups = re->NamedCapturingGroups();
    auto names = std::make_shared<const GroupNames>(groups.begin(), groups.end());
    return Pattern(std::move(re), std::move(ascii), std::move(names));
}

const RE2& Pattern::engine_for(std::string_view text) const { return is_ascii_text(text) ? *ascii_re_ : *re_; }

bool Pattern::found_in(std::string_view text) const {
    return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), engine_for(text));
}

std::optional<PatternMatch> Pattern::first_match(std::string_view text) const {
    if (text.data() == nullptr) text = std::string_view("", 0);  // a group's text is never null when it matched
    const RE2& re = engine_for(text);
    const int n = re.NumberOfCapturingGroups() + 1;
    std::vector<re2::StringPiece> pieces(static_cast<std::size_t>(n));
    if (!re.Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), RE2::UNANCHORED, pieces.data(),
                    n)) {
        return std::nullopt;
    }
    std::vector<std::optional<std::string_view>> groups;
    groups.reserve(pieces.size());
    for (const auto& p : pieces) {
        if (p.data() == nullptr) {
            groups.emplace_back();
        } else {
            groups.emplace_back(std::string_view(p.data(), p.size()));
        }
    }
    return PatternMatch(std::move(groups), names_.get());
}

}  // namespace kz
