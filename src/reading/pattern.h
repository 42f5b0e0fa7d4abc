// Plugin patterns on RE2 only. Plugins come from a public library and from AI
// replies, so matching must stay linear in the text whatever the pattern;
// there is deliberately no backtracking engine to fall back to.
//
// Plugin authors write \d, \s, \w with their Unicode meaning (a no-break space
// is white space, an Arabic-Indic digit is a digit). RE2 gives those classes
// ASCII meaning, so the text is rewritten into explicit Unicode classes
// before compiling. Word boundaries (\b, \B) have no Unicode form in RE2 and
// no exact rewriting, and \S or \W inside a bracket class cannot be spliced
// into it; such patterns are refused rather than run with another meaning.
#pragma once

#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace kz {

// Group numbers by name, found by any string without building one.
using GroupNames = std::map<std::string, int, std::less<>>;

// One match: the text of each group by number (0 is the whole match), none
// for a group that took no part in it.
class PatternMatch {
public:
    PatternMatch(std::vector<std::optional<std::string_view>> groups,
                 const GroupNames* names)
        : groups_(std::move(groups)), names_(names) {}

    std::optional<std::string_view> group(std::size_t index) const {
        return index < groups_.size() ? groups_[index] : std::nullopt;
    }
    std::optional<std::string_view> group(std::string_view name) const;
    std::size_t group_count() const { return groups_.size() - 1; }

private:
    std::vector<std::optional<std::string_view>> groups_;
    const GroupNames* names_;
};

class Pattern {
public:
    // The compiled pattern, or the reason it was refused.
    static std::expected<Pattern, std::string> compile(std::string_view text);

    // Whether the pattern matches anywhere in the text.
    bool found_in(std::string_view text) const;

    // The leftmost match, with every group.
    std::optional<PatternMatch> first_match(std::string_view text) const;

    bool has_group(std::string_view name) const { return names_->contains(name); }
    const GroupNames& group_names() const { return *names_; }

    // The two programs behind the pattern, for callers that search many
    // patterns at once (an RE2::Set) and must agree with found_in: the
    // Unicode form, right for every text, and the ASCII form, which found_in
    // takes for texts of ASCII characters only (it may be the same program).
    const re2::RE2& unicode_engine() const { return *re_; }
    const re2::RE2& ascii_engine() const { return *ascii_re_; }

private:
    Pattern(std::shared_ptr<const re2::RE2> re, std::shared_ptr<const re2::RE2> ascii_re,
            std::shared_ptr<const GroupNames> names)
        : re_(std::move(re)), ascii_re_(std::move(ascii_re)), names_(std::move(names)) {}

    // A text of ASCII characters only is matched by the classes' ASCII form,
    // which finds the same matches faster.
    const re2::RE2& engine_for(std::string_view text) const;

    std::shared_ptr<const re2::RE2> re_;
    std::shared_ptr<const re2::RE2> ascii_re_;
    std::shared_ptr<const GroupNames> names_;
};

// Whether the text holds ASCII characters only, the texts on which a
// pattern's ASCII form is used.
bool is_ascii_text(std::string_view text);

// The text RE2 is given for a plugin pattern, or why it cannot be given one.
std::expected<std::string, std::string> unicode_pattern_text(std::string_view pattern);

// A bracket class of the Unicode word characters (those of \w), or of every
// other character when negated.
std::string unicode_word_class(bool negated);

}  // namespace kz
