/*
 * Reads a date by walking a strptime-like format and the text side by side, with a new DateReader
 * for each format tried. Both positions only move forward, so a step that doesn't fit fails that
 * format and the caller goes on to the next. The first format that fits decides, which makes the
 * order of a list matter. Row dates are tried in two forms, collapsed and then stripped, and the
 * whole list is tried on the first form before the second.
 */
#include "reading/dates.h"

#include <array>

#include "app/unicode_text.h"

namespace kz {
namespace {

// Day comes before month in the numeric forms, so 03/04/2024 is 3 April. The %Y forms cannot take
// 05/03/24, and the %y forms cannot take 05/03/2024 because they would leave 24 unread.
constexpr std::array<std::string_view, 13> kBuiltin{
    "%Y-%m-%d", "%d/%m/%Y", "%d-%m-%Y", "%d.%m.%Y", "%d %b %Y", "%d-%b-%Y", "%d %B %Y",
    "%b %d %Y", "%B %d %Y", "%d/%m/%y", "%d-%m-%y", "%d %b %y", "%d-%b-%y"};

// Lower case, as starts_with_folded folds only the text, and in calendar order, because name()
// returns the index plus one as the month number.
constexpr std::array<std::string_view, 12> kMonths{"january", "february", "march",     "april",   "may",      "june",
                                                   "july",    "august",   "september", "october", "november", "december"};
constexpr std::array<std::string_view, 7> kWeekdays{"monday", "tuesday",  "wednesday", "thursday",
                                                    "friday", "saturday", "sunday"};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool starts_with_folded(std::string_view text, std::string_view lower_word) {
    if (text.size() < lower_word.size()) return false;
    for (std::size_t i = 0; i < lower_word.size(); ++i) {
        if (ascii_lower(text[i]) != lower_word[i]) return false;
    }
    return true;
}

// Reads a format over a text left to right; numbers take as many digits as
// they may (greedy, as strptime does), names match case-insensitively.
class DateReader {
public:
    DateReader(std::string_view format, std::string_view text) : f_(format), t_(text) {}

    std::optional<Date> run() {
        while (fi_ < f_.size()) {
            const char c = f_[fi_];
            if (c == '%') {
                if (!directive()) return std::nullopt;
            } else if (is_white_space(static_cast<unsigned char>(c))) {
                ++fi_;
                skip_text_space();
            } else {
                if (ti_ >= t_.size() || t_[ti_] != c) return std::nullopt;
                ++fi_;
                ++ti_;
            }
        }
        // Text left over fails the format, and so does a format that set no year, month or day.
        // 31/02/2024 gets past this line and is refused by ok().
        if (ti_ != t_.size() || !year_ || !month_ || !day_) return std::nullopt;
        const Date date{std::chrono::year(*year_), std::chrono::month(*month_), std::chrono::day(*day_)};
        if (!date.ok()) return std::nullopt;
        return date;
    }

private:
    // A space in the format stands for any run of white space, also none.
    void skip_text_space() {
        const std::string_view rest = t_.substr(ti_);
        const std::string_view trimmed = trim_white_space(rest);
        // The trimmed view begins at the next word, so the distance between the two data pointers
        // is the space to skip. An all-blank rest has no next word and is passed over whole.
        ti_ = trimmed.empty() ? t_.size() : ti_ + static_cast<std::size_t>(trimmed.data() - rest.data());
    }

    // Moves past the digits only when there are at least min of them. There is no backtracking:
    // %d%m%Y on 5032024 reads day 50 and month 32, then fails on 024. With max at most 4 here,
    // value cannot overflow.
    std::optional<int> digits(std::size_t min, std::size_t max) {
        std::size_t n = 0;
        int value = 0;
        while (n < max && ti_ + n < t_.size() && is_digit(t_[ti_ + n])) {
            value = value * 10 + (t_[ti_ + n] - '0');
            ++n;
        }
        if (n < min) return std::nullopt;
        ti_ += n;
        return value;
    }

    // The longest listed word at the current position whose first `prefix`
    // letters (or all of it, when prefix is 0) match.
    template <std::size_t N>
    std::optional<unsigned> name(const std::array<std::string_view, N>& words, std::size_t prefix) {
        // No two words of a list share their first three letters, so the first match is the only
        // one. With prefix 3, January matches as jan and leaves uary unread, which is why full
        // names need the %B formats.
        for (std::size_t i = 0; i < N; ++i) {
            const std::string_view w = prefix ? words[i].substr(0, prefix) : words[i];
            if (starts_with_folded(t_.substr(ti_), w)) {
                ti_ += w.size();
                return static_cast<unsigned>(i + 1);
            }
        }
        return std::nullopt;
    }

    bool directive() {
        if (fi_ + 1 >= f_.size()) return false;
        char d = f_[fi_ + 1];
        fi_ += 2;
        if (d == '-' && fi_ < f_.size()) d = f_[fi_++];  // "%-d": the glibc flag for no padding
        switch (d) {
            case 'Y': return set(year_, digits(4, 4));
            case 'y': {
                const auto yy = digits(2, 2);
                if (!yy) return false;
                year_ = *yy < 70 ? 2000 + *yy : 1900 + *yy;
                return true;
            }
            case 'm': return set_unsigned(month_, digits(1, 2));
            case 'd':
            case 'e': return set_unsigned(day_, digits(1, 2));
            case 'b':
            case 'h': return set_name(month_, name(kMonths, 3));
            case 'B': return set_name(month_, name(kMonths, 0));
            // A weekday must be a listed name but is not compared with the date. The time
            // directives below are likewise read, range-checked and dropped.
            case 'a': return name(kWeekdays, 3).has_value();
            case 'A': return name(kWeekdays, 0).has_value();
            case 'H': return in_range(digits(1, 2), 0, 23);
            case 'M': return in_range(digits(1, 2), 0, 59);
            case 'S': return in_range(digits(1, 2), 0, 60);
            case '%':
                if (ti_ >= t_.size() || t_[ti_] != '%') return false;
                ++ti_;
                return true;
            default: return false;  // a directive this reader does not know reads nothing
        }
    }

    static bool in_range(std::optional<int> v, int lo, int hi) { return v && *v >= lo && *v <= hi; }
    static bool set(std::optional<int>& slot, std::optional<int> v) {
        slot = v;
        return v.has_value();
    }
    static bool set_unsigned(std::optional<unsigned>& slot, std::optional<int> v) {
        if (!v) return false;
        slot = static_cast<unsigned>(*v);
        return true;
    }
    static bool set_name(std::optional<unsigned>& slot, std::optional<unsigned> v) {
        slot = v;
        return v.has_value();
    }

    std::string_view f_;
    std::string_view t_;
    std::size_t fi_ = 0;
    std::size_t ti_ = 0;
    std::optional<int> year_;
    std::optional<unsigned> month_;
    std::optional<unsigned> day_;
};

}  // namespace

std::span<const std::string_view> builtin_date_formats() { return kBuiltin; }

std::optional<Date> read_date_with_format(std::string_view format, std::string_view text) {
    return DateReader(format, text).run();
}

std::optional<Date> parse_statement_date(const std::vector<std::string>& formats, std::string_view text) {
    if (!formats.empty()) {
        for (const auto& f : formats) {
            if (auto d = read_date_with_format(f, text)) return d;
        }
        return std::nullopt;
    }
    for (const auto f : kBuiltin) {
        if (auto d = read_date_with_format(f, text)) return d;
    }
    return std::nullopt;
}

// "Mar 5, 2024" becomes "Mar 5 2024", which fits %b %d %Y. "0 5/0 3/2 0 2 4" fits no built-in
// format until it is stripped to 05/03/2024. Formats with spaces can still fit stripped text,
// since a space in a format also matches nothing.
std::optional<Date> parse_row_date(std::string_view text, const std::vector<std::string>& formats) {
    std::string spaced(text);
    for (char& c : spaced) {
        if (c == ',') c = ' ';
    }
    const std::string collapsed = collapse_whitespace(spaced);
    if (auto d = parse_statement_date(formats, collapsed)) return d;
    const std::string stripped = strip_whitespace(collapsed);
    // Nothing was removed, so a second try would give the same answer.
    if (stripped == collapsed) return std::nullopt;
    return parse_statement_date(formats, stripped);
}

}  // namespace kz
