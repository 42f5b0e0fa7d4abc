/*
 * Splits folder texts into components and compares them one by one, so "/data" doesn't cover
 * "/database". Both the search for save paths outside the statements folder and the rebasing of
 * configured folders rest on this prefix test. It works on text alone: links and ".." aren't
 * resolved.
 */
#include "backup/folder_paths.h"

#include "app/unicode_text.h"
#include "store/database.h"

namespace kz {
namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_drive(std::string_view c) {
    return c.size() == 2 && c[1] == ':' && ((c[0] >= 'A' && c[0] <= 'Z') || (c[0] >= 'a' && c[0] <= 'z'));
}

bool same_component(std::string_view a, std::string_view b, bool first) {
    // Both are known to be letters here, so setting bit 0x20 only lowers the case: 'C' (0x43)
    // becomes 'c' (0x63).
    if (first && is_drive(a) && is_drive(b)) return (a[0] | 0x20) == (b[0] | 0x20);
    return a == b;
}

// The number of leading components of `path` that `folder` covers, or none.
std::optional<std::size_t> covered(const std::vector<std::string>& path, const std::vector<std::string>& folder) {
    // An empty folder covers nothing; otherwise it would count as a prefix of every path.
    if (folder.empty() || folder.size() > path.size()) return std::nullopt;
    for (std::size_t i = 0; i < folder.size(); ++i) {
        if (!same_component(path[i], folder[i], i == 0)) return std::nullopt;
    }
    return folder.size();
}

}  // namespace

std::vector<std::string> path_components(std::string_view text) {
    std::vector<std::string> out;
    if (!text.empty() && is_separator(text.front())) out.emplace_back("/");
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && is_separator(text[at])) ++at;
        std::size_t end = at;
        while (end < text.size() && !is_separator(text[end])) ++end;
        // Trailing separators leave an empty run, which is dropped: "/a//b/" gives "/", "a", "b".
        if (end > at) out.emplace_back(text.substr(at, end - at));
        at = end;
    }
    return out;
}

bool path_lies_within(std::string_view path, std::string_view folder) {
    return covered(path_components(path), path_components(folder)).has_value();
}

std::optional<std::string> next_account_save_path(const std::vector<EmailAccount>& accounts,
                                                  std::size_t& position, std::string_view statements) {
    while (position < accounts.size()) {
        // The position advances before the tests, so skipped accounts aren't looked at again on
        // the next call.
        const std::string_view folder = trim_white_space(accounts[position++].save_path);
        if (folder.empty() || path_lies_within(folder, statements)) continue;
        return std::string(folder);
    }
    return std::nullopt;
}

void rebase_path(std::string_view source_folder, const std::filesystem::path& data_folder, std::string& value) {
    const auto path = path_components(trim_white_space(value));
    const auto prefix = covered(path, path_components(source_folder));
    if (!prefix) return;
    std::filesystem::path rebased = data_folder;
    if (*prefix == path.size()) {
        value = path_text(rebased / "");
        return;
    }
    // The prefix is at least one component, so a leading "/" is never appended, which would
    // replace the data folder.
    for (std::size_t i = *prefix; i < path.size(); ++i) rebased /= path[i];
    value = path_text(rebased);
}

}  // namespace kz
