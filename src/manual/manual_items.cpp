/*
 * Turns the YAML text into items and refuses the whole list when any check fails.
 * parse_manual_items reads the text into records first and then runs validate, which collects the
 * problems of every item instead of stopping at the first. Code that receives the items can
 * therefore count on real months, finite numbers, unique names and a kind other than Ignore.
 */
#include "manual/manual_items.h"

#include <fmt/format.h>

#include <cmath>
#include <set>

#include "app/unicode_text.h"
#include "records/yaml_read.h"

namespace kz {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// An absent text and one of white space alone are treated alike.
bool is_blank(const std::optional<std::string>& text) {
    return !text || trim_white_space(*text).empty();
}

// The type a kind allows, as the problem that names it when the type is wrong.
void check_type(const Item& item, const std::string& label, std::vector<std::string>& problems) {
    // A missing type becomes an empty view, so for income and expenses it fails the same
    // comparison as a wrong word. The view points into the item and must not outlive it.
    const std::string_view type = item.type ? trim_white_space(*item.type) : std::string_view();
    switch (item.kind) {
        case Kind::Income:
            if (type != "active" && type != "passive")
                problems.push_back(fmt::format("{}.type: active or passive for income", label));
            break;
        case Kind::Expense:
            if (type != "essential" && type != "non-essential")
                problems.push_back(fmt::format("{}.type: essential or non-essential for expenses", label));
            break;
        // Ignore is a value of the shared enum but has no meaning for a manual item, so it is
        // reported as a wrong kind.
        case Kind::Ignore:
            problems.push_back(fmt::format("{}.kind: asset, liability, income or expense", label));
            break;
        case Kind::Asset:
        case Kind::Liability:
            if (!is_blank(item.type))
                problems.push_back(fmt::format("{}.type: not used for {}; remove it", label, word_of(item.kind)));
            break;
    }
}

// The two months are compared only when both are well formed, since text order equals calendar
// order only then. An end equal to the start passes and gives an item of a single month.
void check_months(const Item& item, const std::string& label, std::vector<std::string>& problems) {
    const bool start_ok = is_month_text(item.start);
    if (!start_ok) problems.push_back(fmt::format("{}.start: a month like 2026-04", label));
    if (item.end) {
        if (!is_month_text(*item.end)) {
            problems.push_back(fmt::format("{}.end: a month like 2028-03", label));
        } else if (start_ok && *item.end < item.start) {
            problems.push_back(fmt::format("{}.end is before start", label));
        }
    }
}

// Infinities are refused as well as NaN. An absent value passes because a change may set just one
// of its two numbers.
bool finite_or_absent(const std::optional<double>& value) { return !value || std::isfinite(*value); }

// A change's values feed every later month and the stored rows, so a value
// that is not a number would end up as a broken row; it is refused here like
// the item's own.
void check_changes(const Item& item, const std::string& label, std::vector<std::string>& problems) {
    for (std::size_t k = 0; k < item.changes.size(); ++k) {
        const Change& change = item.changes[k];
        if (!is_month_text(change.from))
            problems.push_back(fmt::format("{}.changes[{}].from: a month like 2027-04", label, k + 1));
        // Without either value the change would have no effect on the expansion, so it is reported
        // rather than silently passed over.
        if (!change.amount && !change.increment)
            problems.push_back(fmt::format("{}.changes[{}]: give a new amount and/or increment", label, k + 1));
        if (!finite_or_absent(change.amount) || !finite_or_absent(change.increment))
            problems.push_back(fmt::format("{}.changes[{}]: amount and increment must be numbers", label, k + 1));
    }
}

std::vector<std::string> validate(const std::vector<Item>& items) {
    std::vector<std::string> problems;
    // Names are compared trimmed and in lower case, so "Rent" and " rent " clash. manual_item_key
    // builds the database key from the same form, so this check is what keeps two items from
    // sharing one stored statement; change both together.
    std::set<std::string> names_seen;
    for (std::size_t n = 0; n < items.size(); ++n) {
        const Item& item = items[n];
        const std::string_view name = trim_white_space(item.name);
        const std::string label = fmt::format("items[{}] ({})", n + 1, name);
        // An empty name is not entered in the set, so several unnamed items each get this message
        // and not the one about duplicates. The remaining checks still run for them.
        if (name.empty()) {
            problems.push_back(fmt::format("items[{}]: name is required", n + 1));
        } else if (!names_seen.insert(unicode_lower(name)).second) {
            problems.push_back(fmt::format("{}: the name is used twice; each item needs its own", label));
        }
        check_type(item, label, problems);
        if (trim_white_space(item.category).empty())
            problems.push_back(fmt::format("{}.category is required", label));
        check_months(item, label, problems);
        check_changes(item, label, problems);
        if (!std::isfinite(item.amount) || !std::isfinite(item.increment))
            problems.push_back(fmt::format("{}: amount and increment must be numbers", label));
    }
    return problems;
}

}  // namespace

bool is_month_text(std::string_view text) {
    // The length is checked first, which keeps every index used below in range.
    if (text.size() != 7 || text[4] != '-') return false;
    for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u}) {
        if (!is_digit(text[i])) return false;
    }
    // "2026-13" gives 13 and "2026-00" gives 0; both are refused.
    const int month = (text[5] - '0') * 10 + (text[6] - '0');
    return month >= 1 && month <= 12;
}

std::expected<std::vector<Item>, std::vector<std::string>> parse_manual_items(std::string_view text) {
    auto file = yaml::read_text<ManualItems>(text);
    // A text that does not read yields no items to check, so its single message becomes the whole
    // list of problems.
    if (!file) return std::unexpected(std::vector<std::string>{file.error()});
    auto problems = validate(file->items);
    if (!problems.empty()) return std::unexpected(std::move(problems));
    return std::move(file->items);
}

}  // namespace kz
