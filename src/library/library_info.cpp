/*
 * Checks the optional library block of a plugin and converts it to YAML and to and from JSON. The
 * conversions leave the fields to the record layer, while the checks name each field they look at,
 * so a new field needs its own check here. Reading from JSON does not run
 * validate_library_section; a caller that needs a sound block must call it as well.
 */
#include "library/library_info.h"

#include <fmt/format.h>

#include "app/unicode_text.h"
#include "records/json_record.h"
#include "records/yaml_write.h"

namespace kz {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Ten characters of digits and dashes, dashes in the fifth and eighth
// places, a month 01-12 and a day 01-31. The year is not read and the day is
// not held against its month: the library only needs a sortable stamp.
bool looks_like_date(std::string_view t) {
    if (t.size() != 10 || t[4] != '-' || t[7] != '-') return false;
    for (char c : t) {
        if (!is_digit(c) && c != '-') return false;
    }
    // The loop also lets dashes through where digits belong, so the four places used in the sums
    // are checked again: "2026-1--04" gets this far and is refused here.
    if (!is_digit(t[5]) || !is_digit(t[6]) || !is_digit(t[8]) || !is_digit(t[9])) return false;
    // For "2026-10-04" this gives month 10 and day 4.
    const int month = (t[5] - '0') * 10 + (t[6] - '0');
    const int day = (t[8] - '0') * 10 + (t[9] - '0');
    return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

bool looks_like_email_domain(std::string_view entry) {
    if (entry.empty() || entry.front() != '@') return false;
    const std::string_view domain = entry.substr(1);
    return domain.find('.') != std::string_view::npos && domain.find('@') == std::string_view::npos &&
           !has_white_space(domain);
}

}  // namespace

std::vector<std::string> validate_library_section(const LibraryInfo& info) {
    std::vector<std::string> problems;
    // An empty date means the field was not given, which is allowed.
    if (!info.updated.empty() && !looks_like_date(info.updated)) {
        problems.push_back(fmt::format("library.updated: \"{}\" isn't a date like 2026-10-04", info.updated));
    }
    if (info.author) {
        // Trimmed for the test, so a name of nothing but spaces counts as missing.
        if (trim_white_space(info.author->name).empty()) {
            problems.emplace_back("library.author.name: required when author is set");
        }
        const std::string_view link = trim_white_space(info.author->link);
        // The link is optional, but one that is given must start with a lower-case scheme, as the
        // comparison is exact.
        if (!link.empty() && !link.starts_with("https://") && !link.starts_with("http://")) {
            problems.emplace_back("library.author.link: must start with https:// or http://");
        }
    }
    for (const auto& entry : info.emailDomains) {
        // Spaces around an entry are forgiven for the check only; the block keeps its text as
        // given. A blank entry is reported, since it has no @.
        const std::string_view trimmed = trim_white_space(entry);
        if (!looks_like_email_domain(trimmed)) {
            problems.push_back(
                fmt::format("library.emailDomains: \"{}\" should look like @examplebank.com", trimmed));
        }
    }
    return problems;
}

std::string write_library_block_yaml(const LibraryInfo& info) {
    yaml::Value root = yaml::Value::mapping();
    root.entries.emplace_back("library", yaml::Writer<LibraryInfo>::write(info));
    return yaml::emit(root);
}

std::expected<LibraryInfo, std::string> read_library_info_json(const nlohmann::json& value) {
    return json::from_json<LibraryInfo>(value);
}

std::expected<std::optional<LibraryInfo>, std::string> library_info_from_json(const nlohmann::json* value) {
    if (!value || value->is_null()) return std::optional<LibraryInfo>{};
    auto info = read_library_info_json(*value);
    if (!info) return std::unexpected(info.error());
    return std::optional<LibraryInfo>(std::move(*info));
}

nlohmann::ordered_json write_library_info_json(const LibraryInfo& info) { return json::to_json(info); }

// An absent author becomes an explicit JSON null here, whereas the writer of the whole block
// leaves the member out.
nlohmann::ordered_json write_author_json(const std::optional<Author>& author) {
    return author ? json::to_json(*author) : nlohmann::ordered_json(nullptr);
}

}  // namespace kz
