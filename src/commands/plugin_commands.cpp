/*
 * Lists, reads, saves and removes the plugin files of one folder, and checks plugin text that is
 * not saved yet. A save settles the file name first, then checks the text under that name, and
 * writes only when no problem was found. A removal is a rename into a subfolder that never
 * replaces a file already there. File names given by the caller are checked before a path is built
 * from them.
 */
#include "commands/plugin_commands.h"

#include <fcntl.h>
#include <stdio.h>

#include <unistd.h>

#include <cerrno>

#include "app/atomic_file.h"
#include "app/own_files.h"
#include "app/path_error.h"
#include "app/private_folders.h"
#include "reading/parser_plugin.h"
#include "reading/parser_text_check.h"
#include "library/format_guides.h"
#include "rules/rule_plugin.h"
#include "rules/rule_validation.h"
#include "store/local_time.h"

namespace kz {
namespace {

namespace fs = std::filesystem;

// Text that already ends in a line feed stays as it is, so repeated saves do not grow the file;
// empty text becomes a single line feed.
std::string with_final_line_feed(const std::string& content) {
    if (!content.empty() && content.back() == '\n') return content;
    return content + '\n';
}

// The name a new plugin is saved under, from the name inside its text.
Result<std::string> new_plugin_file_name(const fs::path& plugins_dir, const std::string& text, PluginKind kind) {
    // The text has to parse before it can be named, so a broken new plugin fails here with the
    // parser's own message.
    std::string display_name;
    if (kind == PluginKind::Rule) {
        auto plugin = rule_plugin_from_yaml(text);
        if (!plugin) return std::unexpected(AppError::invalid(plugin.error()));
        display_name = plugin->name;
    } else {
        auto plugin = parser_plugin_from_yaml(text);
        if (!plugin) return std::unexpected(AppError::invalid(plugin.error()));
        display_name = plugin->name;
    }
    std::string file_name = plugin_file_name(display_name, kind);
    // Only new plugins come through here, so a taken name is refused rather than overwritten.
    if (exists_here(plugins_dir / file_name)) {
        return std::unexpected(
            AppError::invalid("{} already exists. Select it in the list to update it.", file_name));
    }
    return file_name;
}


// Renames without ever replacing: false when `to` is taken.
Result<bool> rename_if_free(const fs::path& from, const fs::path& to) {
    // The kernel checks and renames in one step, so no other process can take the name between a
    // check and the move.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) return false;
    // These two codes mean the flag is not supported and lead to the fallback below; other
    // failures are final.
    if (errno != EINVAL && errno != ENOSYS) return std::unexpected(io_error_at(to.string(), {errno, std::generic_category()}));
    // A file system without the no-replace flag: a hard link refuses a taken
    // name in the same way, and the old name is dropped once the link holds.
    if (::link(from.c_str(), to.c_str()) != 0) {
        if (errno == EEXIST) return false;
        return std::unexpected(io_error_at(to.string(), {errno, std::generic_category()}));
    }
    // Until this succeeds the file has both names; a failure is reported although the new name
    // already exists.
    if (::unlink(from.c_str()) != 0) return std::unexpected(io_error_at(from.string(), {errno, std::generic_category()}));
    return true;
}

}  // namespace

Result<std::vector<PluginFileInfo>> list_plugins_for_store(const fs::path& plugins_dir) {
    return list_plugin_files(plugins_dir, parser_text_check());
}

Result<std::string> read_plugin_text(const fs::path& plugins_dir, const std::string& file_name) {
    TRY(check_plugin_file_name(file_name));
    return read_plugin_file(plugins_dir, file_name);
}

Result<PluginFileInfo> save_plugin_file(const fs::path& plugins_dir, const std::optional<std::string>& file_name,
                                        const std::string& content, PluginKind kind) {
    // Comes first: if the guides cannot be written, the save ends before the plugin is touched.
    TRY(write_format_guides(plugins_dir));
    const std::string text = with_final_line_feed(content);
    // A given name means an update and may replace that file; without one the name comes from the
    // text.
    const std::string name = file_name ? *file_name : TRY(new_plugin_file_name(plugins_dir, text, kind));
    TRY(check_plugin_file_name(name));
    // From here the kind follows the file name, not the caller's argument. The dereference relies
    // on the name check just above.
    const PluginKind file_kind = *plugin_kind_of_file(name);
    const auto check = parser_text_check();
    // The text checked is the one written, final line feed included.
    const auto problems = plugin_text_problems(file_kind, name, text, check);
    if (!problems.empty()) return std::unexpected(AppError::invalid(join_lines(problems)));
    TRY(write_file_atomically(plugins_dir / name, text));
    return *load_plugin_file(plugins_dir, name, text, check);
}

Result<std::string> move_plugin_to_deleted(const fs::path& plugins_dir, const std::string& file_name) {
    TRY(check_plugin_file_name(file_name));
    const fs::path source = plugins_dir / file_name;
    // A file that is already gone is no error: the empty string tells the caller that nothing was
    // moved.
    if (!exists_here(source)) return std::string();
    const fs::path deleted = plugins_dir / ".deleted";
    std::error_code ec;
    create_private_directories(deleted, ec);
    if (ec) return std::unexpected(io_error_at(deleted.string(), ec));
    const std::string stamp = local_time_text("%Y-%m-%d %H-%M-%S");
    // The stamp has whole seconds: a later removal in the same second gets
    // a number after the stamp rather than replacing the earlier file.
    for (int n = 1;; ++n) {
        // For a.yaml and a stamp S the names tried are "S a.yaml", then "S (2) a.yaml", "S (3)
        // a.yaml" and so on.
        const std::string target_name =
            n == 1 ? stamp + " " + file_name : stamp + " (" + std::to_string(n) + ") " + file_name;
        const fs::path target = deleted / target_name;
        // Only a taken name leads to another round; any other failure leaves the function through
        // TRY, so the loop cannot spin on an error.
        if (TRY(rename_if_free(source, target))) return file_name_text(target);
    }
}

std::vector<std::string> plugin_problems_of_text(const std::string& content, PluginKind kind,
                                                 const std::optional<std::string>& file_name) {
    if (kind == PluginKind::Parser) return parser_text_summary(content).errors;
    auto compiled = compile_rule_plugin(file_name.value_or("new-rule.yaml"), content);
    return compiled ? std::vector<std::string>{} : std::move(compiled.error());
}

// Line feeds go between lines, not after the last: "a" and "b" give "a\nb", and an empty list
// gives an empty string.
std::string join_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) {
        if (!out.empty()) out += '\n';
        out += line;
    }
    return out;
}

}  // namespace kz
