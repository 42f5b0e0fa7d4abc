/*
 * Tells from a file name whether a file is a rule or a parser plugin, builds file names from
 * display names, and summarises plugin files with their errors for a listing. The name alone sets
 * the kind, and the kind picks the reader: rule texts are read and validated here, while parser
 * texts go to the check the caller passes in. Listing a folder takes its entries through the same
 * steps as a single text, so a plugin with errors appears together with them and does not end the
 * listing.
 */
#include "rules/plugin_files.h"

#include <algorithm>

#include "app/atomic_file.h"
#include "app/percent_decode.h"
#include "reading/utf8.h"
#include "rules/format_guides.h"
#include "rules/rule_validation.h"
#include "app/unicode_text.h"

namespace kz {
namespace {

bool ends_with(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The lower-cased name cut at every character that is not an ASCII letter or
// digit, the pieces joined with "-".
std::string slug_of(std::string_view display_name) {
    const std::string lower = unicode_lower(display_name);
    std::string slug;
    std::string piece;
    const auto flush = [&] {
        // Neighbouring cuts leave an empty piece; skipping it keeps double, leading and trailing
        // hyphens out.
        if (piece.empty()) return;
        if (!slug.empty()) slug += '-';
        slug += piece;
        piece.clear();
    };
    // "Bank & Café 2" gives the pieces bank, caf and 2, so bank-caf-2: the bytes of a letter
    // outside ASCII are cuts too.
    for (char c : lower) {
        if (is_ascii_alnum(c)) {
            piece += c;
        } else {
            flush();
        }
    }
    flush();
    return slug.empty() ? std::string("plugin") : slug;
}

// Any name holding "parser" lists as a parser plugin, so a rule plugin's
// name must not keep the word; "parsing" keeps its sense without it.
std::string without_parser_word(std::string slug) {
    for (std::size_t at = slug.find("parser"); at != std::string::npos; at = slug.find("parser", at)) {
        slug.replace(at, 6, "parsing");
        at += 7;
    }
    return slug;
}

}  // namespace

std::optional<PluginKind> plugin_kind_of_file(std::string_view file_name) {
    const std::string lower = unicode_lower(file_name);
    if (!ends_with(lower, ".yaml") && !ends_with(lower, ".yml")) return std::nullopt;
    // Tested first, so a name with both words, such as parser-rules.yaml, is a parser plugin.
    if (contains(lower, "parser")) return PluginKind::Parser;
    if (contains(lower, "rule")) return PluginKind::Rule;
    return std::nullopt;
}

bool is_plain_file_name(std::string_view file_name) {
    // The leading dot rules out "." and ".." as well as hidden files.
    if (file_name.empty() || file_name.front() == '.') return false;
    return std::ranges::none_of(file_name, [](char c) {
        // Where char is signed, the bytes of letters outside ASCII are negative and would pass for
        // control characters without this cast.
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f || c == '/' || c == '\\';
    });
}

Result<void> check_plugin_file_name(std::string_view file_name) {
    const bool refused = !is_plain_file_name(file_name) || !plugin_kind_of_file(file_name);
    if (refused) {
        return std::unexpected(AppError::invalid(
            "'{}' isn't a valid plugin file name: it must end in .yaml and contain 'parser' or 'rule'", file_name));
    }
    return {};
}

std::string plugin_file_name(std::string_view display_name, PluginKind kind) {
    std::string slug = slug_of(display_name);
    // Must come before the word is looked for: a rule plugin called "Parser Fixes" becomes
    // parsing-fixes-rule.yaml, which plugin_kind_of_file takes for a rule.
    if (kind == PluginKind::Rule) slug = without_parser_word(std::move(slug));
    const std::string_view word = kind == PluginKind::Parser ? "parser" : "rule";
    // A slug that already holds the word gets only the ending: food-rules becomes food-rules.yaml.
    if (contains(slug, word)) return slug + ".yaml";
    return slug + "-" + std::string(word) + ".yaml";
}

PluginTextSummary rule_text_summary(std::string_view file_name, std::string_view text) {
    PluginTextSummary summary;
    auto plugin = rule_plugin_from_yaml(text);
    if (!plugin) {
        summary.errors.push_back(std::move(plugin.error()));
        return summary;
    }
    // Copied before validation takes the plugin over, so one that reads but fails validation still
    // shows its name and description.
    summary.name = plugin->name;
    if (!plugin->description.empty()) summary.description = plugin->description;
    auto loaded = validate_rule_plugin(file_name, std::move(*plugin));
    if (!loaded) summary.errors = std::move(loaded.error());
    return summary;
}

std::optional<PluginFileInfo> load_plugin_file(const std::filesystem::path& folder, std::string_view file_name,
                                               std::string_view text, const ParserTextCheck& parser_check) {
    const auto kind = plugin_kind_of_file(file_name);
    if (!kind) return std::nullopt;
    PluginTextSummary summary =
        *kind == PluginKind::Rule ? rule_text_summary(file_name, text) : parser_check(text);
    return PluginFileInfo{
        .file_name = std::string(file_name),
        .path = to_valid_utf8((folder / std::filesystem::path(std::string(file_name))).native()),
        .kind = *kind,
        .name = std::move(summary.name),
        .description = std::move(summary.description),
        .errors = std::move(summary.errors),
    };
}

std::string file_name_text(const std::filesystem::path& name) { return to_valid_utf8(name.native()); }

std::optional<std::string> read_utf8_file(const std::filesystem::path& path) {
    auto bytes = read_file(path);
    // Bytes that are not valid UTF-8 count as unreadable, so the caller gets the whole text or
    // nothing.
    if (!bytes || first_invalid_utf8(*bytes)) return std::nullopt;
    return std::move(*bytes);
}

std::optional<PluginFileInfo> plugin_file_info(const std::filesystem::path& folder,
                                               const std::filesystem::directory_entry& entry,
                                               const ParserTextCheck& parser_check) {
    std::error_code ec;
    if (!entry.is_regular_file(ec) || ec) return std::nullopt;
    const std::string name = file_name_text(entry.path().filename());
    if (!plugin_kind_of_file(name)) return std::nullopt;
    // A file that cannot be read is judged as an empty text and so keeps its place in the list.
    const std::string text = read_utf8_file(entry.path()).value_or(std::string());
    return load_plugin_file(folder, name, text, parser_check);
}

Result<std::vector<PluginFileInfo>> list_plugin_files(const std::filesystem::path& folder,
                                                      const ParserTextCheck& parser_check) {
    TRY(write_format_guides(folder));
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return std::unexpected(AppError::io(ec));
    std::vector<PluginFileInfo> list;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (auto info = plugin_file_info(folder, *it, parser_check)) list.push_back(std::move(*info));
    }
    // A failed increment makes the iterator equal to the end, so the loop stops before its own
    // test; without this one a partial list would pass as complete.
    if (ec) return std::unexpected(AppError::io(ec));
    // A directory iterator promises no order; parsers go first, then names compare byte by byte.
    std::stable_sort(list.begin(), list.end(), [](const PluginFileInfo& a, const PluginFileInfo& b) {
        if (a.kind != b.kind) return a.kind == PluginKind::Parser;
        return a.file_name < b.file_name;
    });
    return list;
}

std::vector<std::string> plugin_text_problems(PluginKind kind, std::string_view file_name, std::string_view text,
                                              const ParserTextCheck& parser_check) {
    if (kind == PluginKind::Rule) {
        auto compiled = compile_rule_plugin(file_name, text);
        return compiled ? std::vector<std::string>{} : std::move(compiled.error());
    }
    return parser_check(text).errors;
}

}  // namespace kz
