#include "library/personal_data_scan.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "app/unicode_text.h"
#include "reading/pattern.h"

namespace kz {
namespace {

struct Row {
    std::string_view label;
    std::string_view pattern;
    bool iban_check;
};

// Order matters: a hit taken by an earlier row hides what later rows match
// on the same text.
constexpr std::array<Row, 10> kRows{{
    {"IBAN", R"(\b[A-Z]{2}\d{2}(?: ?[A-Z0-9]{4}){2,7}(?: ?[A-Z0-9]{1,4})?\b)", true},
    {"card number", R"(\b\d{4}[ -]\d{4}[ -]\d{4}[ -]\d{1,7}\b)", false},
    {"account, card or phone number", R"(\b\d{9,}\b)", false},
    {"phone number", R"(\+\d{1,3}[ -]?\(?\d{2,5}\)?[ -]?\d{3,5}[ -]?\d{3,5}\b)", false},
    {"email address", R"([A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(?:\.[A-Za-z0-9-]+)+)", false},
    {"PAN (India)", R"(\b[A-Z]{3}[ABCFGHLJPT][A-Z]\d{4}[A-Z]\b)", false},
    {"SSN (US)", R"(\b\d{3}-\d{2}-\d{4}\b)", false},
    {"NI number (UK)", R"(\b[A-CEGHJ-PR-TW-Z][A-CEGHJ-NPR-TW-Z] ?\d{2} ?\d{2} ?\d{2} ?[A-D]\b)", false},
    {"name", R"(\b(?:Mr|Mrs|Ms|Miss|Dr|Shri|Smt|Kumari|Herr|Frau)\.? [A-Z][a-z]+)", false},
    {"name", R"((?i:dear|customer name|account holder|holder name|nominee)\s*[:=]?\s+[A-Z][a-z]+ [A-Z][a-z]+)", false},
}};

// RE2's \b knows only ASCII word characters, and RE2 has no look-around.
// Every \b of the table stands at the very start or end of its pattern,
// next to an element that can only match a word character, so there it
// means "the neighbouring character is not a word character". That is
// written as one consumed non-word character outside the hit's group; the
// line is padded with a non-word character at each end so the edges of the
// line count too. The search for the next hit restarts one character before
// the previous hit's end, where its leading neighbour may stand.
std::string engine_pattern(std::string_view pattern) {
    constexpr std::string_view boundary = "\\b";
    const bool leading = pattern.starts_with(boundary);
    if (leading) pattern.remove_prefix(boundary.size());
    const bool trailing = pattern.ends_with(boundary);
    if (trailing) pattern.remove_suffix(boundary.size());
    const std::string non_word = unicode_word_class(true);
    // The table is fixed and holds nothing the rewriting refuses.
    const std::string core = unicode_pattern_text(pattern).value();
    return (leading ? non_word : "") + "(" + core + ")" + (trailing ? non_word : "");
}

std::vector<PersonalDataPattern> build_patterns() {
    RE2::Options options;
    options.set_log_errors(false);
    std::vector<PersonalDataPattern> table;
    for (const Row& row : kRows) {
        PersonalDataPattern p;
        p.label = std::string(row.label);
        p.pattern = std::make_unique<const RE2>(engine_pattern(row.pattern), options);
        p.check = row.iban_check ? std::function<bool(std::string_view)>(iban_checksum_ok)
                                 : [](std::string_view) { return true; };
        table.push_back(std::move(p));
    }
    return table;
}

struct Span {
    std::size_t begin;
    std::size_t end;
};

bool overlaps(const std::vector<Span>& taken, Span s) {
    return std::any_of(taken.begin(), taken.end(), [&](const Span& t) { return t.begin < s.end && s.begin < t.end; });
}

void scan_line(std::string_view line, std::size_t number, std::vector<PersonalDataFinding>& findings) {
    // The padding is a line feed: lines never hold one.
    const std::string padded = "\n" + std::string(line) + "\n";
    const re2::StringPiece text(padded);
    std::vector<Span> taken;
    for (std::size_t r = 0; r < kRows.size(); ++r) {
        const PersonalDataPattern& row = personal_data_patterns()[r];
        const bool leading = kRows[r].pattern.starts_with("\\b");
        std::size_t from = 0;
        std::array<re2::StringPiece, 2> groups;
        while (from < padded.size() &&
               row.pattern->Match(text, from, padded.size(), RE2::UNANCHORED, groups.data(), 2)) {
            const re2::StringPiece hit = groups[1];
            if (hit.empty()) break;  // no row matches empty text; guard the loop all the same
            // Offsets in the padded line; the hit never covers the padding.
            const std::size_t begin = static_cast<std::size_t>(hit.data() - padded.data());
            const std::size_t end = begin + hit.size();
            from = leading ? end - 1 : end;
            const Span span{begin - 1, end - 1};
            if (overlaps(taken, span)) continue;
            const std::string_view matched(hit.data(), hit.size());
            if (!row.check(matched)) continue;
            taken.push_back(span);
            findings.push_back({mask_personal_data(matched), row.label, number});
        }
    }
}

}  // namespace

const std::vector<PersonalDataPattern>& personal_data_patterns() {
    static const std::vector<PersonalDataPattern> table = build_patterns();
    return table;
}

std::vector<PersonalDataFinding> scan_personal_data(std::string_view text) {
    std::vector<PersonalDataFinding> findings;
    std::size_t number = 0;
    for (const std::string_view line : split_lines(text)) scan_line(line, ++number, findings);
    return findings;
}

bool iban_checksum_ok(std::string_view hit) {
    const std::string compact = strip_whitespace(hit);
    if (compact.size() < 15) return false;
    const std::string moved = compact.substr(4) + compact.substr(0, 4);
    unsigned remainder = 0;
    const auto add_digit = [&](unsigned d) { remainder = (remainder * 10 + d) % 97; };
    for (const char c : moved) {
        if (c >= '0' && c <= '9') {
            add_digit(static_cast<unsigned>(c - '0'));
        } else if (c >= 'A' && c <= 'Z') {
            const unsigned value = static_cast<unsigned>(c - 'A') + 10;
            add_digit(value / 10);
            add_digit(value % 10);
        } else {
            return false;
        }
    }
    return remainder == 1;
}

std::string mask_personal_data(std::string_view hit) {
    const std::size_t count = character_count(hit);
    std::string masked(first_characters(hit, 2));
    if (count > 2) masked.append(std::min<std::size_t>(count - 2, 12), '*');
    return masked;
}

void personal_data_problems(std::vector<PersonalDataFinding> findings, std::vector<std::string>& problems) {
    for (const auto& f : findings) {
        problems.push_back(fmt::format(
            "Line {}: looks like personal data ({}: {}). Remove it, or use a pattern like \\d+ instead.", f.line,
            f.label, f.text));
    }
}

}  // namespace kz
