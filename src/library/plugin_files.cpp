/*
 * Tells parser and rule plugins apart by file name, reads their files under checks of place, size
 * and encoding, and turns each text into an entry with its name, description and problems. A
 * listing first writes the format guides, then takes each directory entry through the name test,
 * the resolved-path test, the bounded read and the summary for its kind, and sorts the result.
 * Rule texts are checked by the rule code, while parser texts go to a callback that the caller
 * supplies. No list is kept between calls, so each listing reads the folder afresh.
 */
#include "library/plugin_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "app/atomic_file.h"
#include "app/own_files.h"
#include "app/path_error.h"
#include "app/percent_decode.h"
#include "app/regular_file.h"
#include "reading/utf8.h"
#include "records/yaml_tree.h"
#include "library/format_guides.h"
#include "rules/rule_validation.h"
#include "app/unicode_text.h"

namespace kz {
namespace {

// The length is compared first because the subtraction would wrap around for a text shorter than
// the ending.
bool ends_with(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Plain ranges keep the locale out of it, and the bytes of characters outside ASCII match none of
// them.
bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The lower-cased name cut at every character that is not an ASCII letter or
// digit, the pieces joined with "-".
std::string slug_of(std::string_view display_name) {
    const std::string lower = unicode_lower(display_name);
    std::string slug;
    std::string piece;
    // A run of separators finds the piece empty after the first one, so "My  Bank (UK)" gives
    // "my-bank-uk" with no doubled or leading "-".
    const auto flush = [&] {
        if (piece.empty()) return;
        if (!slug.empty()) slug += '-';
        slug += piece;
        piece.clear();
    };
    for (char c : lower) {
        if (is_ascii_alnum(c)) {
            piece += c;
        } else {
            flush();
        }
    }
    // The last piece has no separator after it to end it.
    flush();
    // A name without one ASCII letter or digit leaves nothing, so a rule plugin of that name gets
    // "plugin-rule.yaml".
    return slug.empty() ? std::string("plugin") : slug;
}

// Any name holding "parser" lists as a parser plugin, so a rule plugin's
// name must not keep the word; "parsing" keeps its sense without it.
std::string without_parser_word(std::string slug) {
    for (std::size_t at = slug.find("parser"); at != std::string::npos; at = slug.find("parser", at)) {
        slug.replace(at, 6, "parsing");
        // Steps over the 7 characters just written, so the search goes on behind them:
        // "my-parser-fees" becomes "my-parsing-fees".
        at += 7;
    }
    return slug;
}

}  // namespace

std::optional<PluginKind> plugin_kind_of_file(std::string_view file_name) {
    const std::string lower = unicode_lower(file_name);
    if (!ends_with(lower, ".yaml") && !ends_with(lower, ".yml")) return std::nullopt;
    if (contains(lower, "parser")) return PluginKind::Parser;
    if (contains(lower, "rule")) return PluginKind::Rule;
    return std::nullopt;
}

bool is_plain_file_name(std::string_view file_name) {
    return !file_name.empty() && file_name.front() != '.' && !contains(file_name, "/") &&
           !contains(file_name, "\\") && !has_control_or_bidi_format(file_name);
}

Result<void> check_plugin_file_name(std::string_view file_name) {
    const bool refused = !is_plain_file_name(file_name) || !plugin_kind_of_file(file_name);
    if (refused) {
        return std::unexpected(AppError::invalid(
            "'{}' isn't a valid plugin file name: it must end in .yaml and contain 'parser' or 'rule'", file_name));
    }
    return {};
}

// The result is always read back by plugin_kind_of_file as the kind given here. "My Bank" as a
// parser gives "my-bank-parser.yaml", "Rent Rules" as a rule gives "rent-rules.yaml" because the
// word is already there, and "Fee Parser" as a rule gives "fee-parsing-rule.yaml". Whether a file
// of that name exists is not looked at.
std::string plugin_file_name(std::string_view display_name, PluginKind kind) {
    std::string slug = slug_of(display_name);
    if (kind == PluginKind::Rule) slug = without_parser_word(std::move(slug));
    const std::string_view word = kind == PluginKind::Parser ? "parser" : "rule";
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
    // Name and description are copied before the plugin is moved into the validation, and they
    // stay when that fails, so a faulty plugin can still be shown by its name.
    summary.name = plugin->name;
    if (!plugin->description.empty()) summary.description = plugin->description;
    auto loaded = validate_rule_plugin(file_name, std::move(*plugin));
    if (!loaded) summary.errors = std::move(loaded.error());
    return summary;
}

// Works on the text it is handed and does not read the file; the folder serves only to build the
// path shown. For a parser name the callback must hold a function, as calling an empty one throws.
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

namespace {

// Uses the same limits as the bounded read in read_small_file, so the early check and the read
// agree on what is too large.
std::optional<std::string> plugin_size_fault(std::uint64_t bytes) {
    return yaml::input_size_fault(bytes, yaml::plugin_limits());
}

// The failure of a file that is there but is not UTF-8 text.
class Utf8Category : public std::error_category {
public:
    const char* name() const noexcept override { return "utf-8"; }
    std::string message(int) const override { return "stream did not contain valid UTF-8"; }
};

AppError not_utf8_error() {
    // An error_code holds a pointer to its category and compares categories by address, so one
    // static object has to serve every call; a local one would dangle. The value is 1 because 0
    // would mean success.
    static const Utf8Category category;
    return AppError::io(std::error_code(1, category));
}

// The file the name leads to, links resolved, when that is a regular file
// directly inside the folder; an Io error when the name leads nowhere.
Result<std::optional<std::filesystem::path>> resolve_inside(const std::filesystem::path& folder,
                                                            const std::filesystem::path& path) {
    std::error_code ec;
    const auto file = std::filesystem::canonical(path, ec);
    if (ec) return std::unexpected(io_error_at(path.string(), ec));
    // The folder is resolved as well, or a folder that is itself reached through a link would
    // never equal the parent of the resolved file.
    const auto home = std::filesystem::canonical(folder, ec);
    if (ec) return std::unexpected(io_error_at(folder.string(), ec));
    // A link to another file of the same folder passes, while one leading elsewhere, a file in a
    // sub-folder and a directory give an empty optional, which callers can tell from an Io error.
    if (file.parent_path() != home || !std::filesystem::is_regular_file(file, ec) || ec) return std::nullopt;
    return file;
}

Result<std::string> read_small_file(const std::filesystem::path& file) {
    // No link is followed any more, nor is a FIFO put there since waited
    // on: the resolved file is the one checked.
    const OwnedFd fd = TRY(open_own_file(AT_FDCWD, file.string(), SIZE_MAX));
    // The size is taken from the open descriptor, not from the path, so it belongs to the very
    // file that is read below.
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(io_error_at(file.string(), {errno, std::generic_category()}));
    if (auto fault = plugin_size_fault(static_cast<std::uint64_t>(st.st_size))) {
        return std::unexpected(AppError::invalid(std::move(*fault)));
    }
    // Bounded again by the read: the file may grow after the check.
    return read_open_regular_file(fd.get(), yaml::plugin_limits().input_bytes);
}

}  // namespace

bool is_plugin_file_inside(const std::filesystem::path& folder, const std::filesystem::path& path) {
    auto file = resolve_inside(folder, path);
    // Two layers are tested: the resolving must succeed and must also yield a file, so an error
    // counts as "not inside".
    return file && file->has_value();
}

Result<std::string> read_plugin_file(const std::filesystem::path& folder, std::string_view file_name) {
    // Joining an absolute name drops the folder, and ".." climbs out of it; the parent test on the
    // resolved path refuses both unless they lead straight back into the folder.
    const auto file = TRY(resolve_inside(folder, folder / std::filesystem::path(std::string(file_name))));
    if (!file) return std::unexpected(AppError::invalid("'{}' is not a file of the plugins folder", file_name));
    auto text = TRY(read_small_file(*file));
    if (first_invalid_utf8(text)) return std::unexpected(not_utf8_error());
    return text;
}

std::optional<PluginFileInfo> plugin_file_info(const std::filesystem::path& folder,
                                               const std::filesystem::directory_entry& entry,
                                               const ParserTextCheck& parser_check) {
    std::error_code ec;
    // This test follows links, so a link to a regular file gets past it and the resolved-path test
    // decides.
    if (!entry.is_regular_file(ec) || ec) return std::nullopt;
    const std::string name = file_name_text(entry.path().filename());
    if (!plugin_kind_of_file(name) || !is_plugin_file_inside(folder, entry.path())) return std::nullopt;
    // Reads by the native name, since the text form may have had bytes replaced and then no longer
    // names the file on disk.
    auto text = read_plugin_file(folder, entry.path().filename().native());
    // A file too large, or not UTF-8 text, is listed with that reading
    // failure rather than as an empty plugin.
    if (!text && (text.error().kind() == ErrorKind::Invalid || text.error() == not_utf8_error())) {
        // The name was found to have a kind above, so an entry is certain to come back. The empty
        // text only serves to fill in file name, path and kind; what checking it produced is
        // overwritten below.
        auto info = *load_plugin_file(folder, name, "", parser_check);
        info.name.reset();
        info.description.reset();
        info.errors = {text.error().text()};
        return info;
    }
    return load_plugin_file(folder, name, text.value_or(std::string()), parser_check);
}

Result<std::vector<PluginFileInfo>> list_plugin_files(const std::filesystem::path& folder,
                                                      const ParserTextCheck& parser_check) {
    TRY(write_format_guides(folder));
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return std::unexpected(io_error_at(folder.string(), ec));
    std::vector<PluginFileInfo> list;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (auto info = plugin_file_info(folder, *it, parser_check)) list.push_back(std::move(*info));
    }
    // A failed increment turns the iterator into the end iterator, so the loop may simply stop;
    // without this test a half-read folder would pass for a complete, shorter list.
    if (ec) return std::unexpected(io_error_at(folder.string(), ec));
    // Directory order is unspecified, so the sort is what makes the listing repeatable. Names
    // compare by byte, which puts "B-rule.yaml" before "a-rule.yaml".
    std::stable_sort(list.begin(), list.end(), [](const PluginFileInfo& a, const PluginFileInfo& b) {
        if (a.kind != b.kind) return a.kind == PluginKind::Parser;
        return a.file_name < b.file_name;
    });
    return list;
}

std::vector<std::string> plugin_text_problems(PluginKind kind, std::string_view file_name, std::string_view text,
                                              const ParserTextCheck& parser_check) {
    if (kind == PluginKind::Rule) {
        // Only the failure list is wanted here; a plugin that compiles is dropped and an empty
        // list returned.
        auto compiled = compile_rule_plugin(file_name, text);
        return compiled ? std::vector<std::string>{} : std::move(compiled.error());
    }
    return parser_check(text).errors;
}

}  // namespace kz
