/*
 * Gathers the rule plugins of a folder, compiles each and returns them in order of precedence,
 * with a message for those that could not be used. A text still being edited can stand in for its
 * file or join as a new one. A bad plugin does not stop the others, because failures are collected
 * in the set instead of ending the run.
 */
#include "rules/load_rule_plugins.h"

#include <fmt/format.h>

#include <algorithm>

#include "library/plugin_files.h"

namespace kz {
namespace {

// A plugin goes in whole or not at all: any compile problem leaves it out and adds one message
// with the number of problems.
void add_compiled(RulePluginSet& set, const std::string& file_name, std::string_view text) {
    auto compiled = compile_rule_plugin(file_name, text);
    if (compiled) {
        set.loaded.push_back(std::move(*compiled));
    } else {
        set.problems.push_back(fmt::format("{}: {} problem(s), skipped", file_name, compiled.error().size()));
    }
}

std::string folder_problem(const std::filesystem::path& folder, const std::error_code& ec) {
    return fmt::format("The plugins folder {} could not be read ({}); no rules were applied",
                       file_name_text(folder), ec.message());
}

}  // namespace

// The lower priority number comes first, and equal ones are ordered by file name. Rule matching
// takes the first hit, so this order decides which plugin wins.
void sort_rule_plugins(std::vector<LoadedRulePlugin>& plugins) {
    std::stable_sort(plugins.begin(), plugins.end(), [](const LoadedRulePlugin& a, const LoadedRulePlugin& b) {
        if (a.plugin.priority != b.plugin.priority) return a.plugin.priority < b.plugin.priority;
        return a.file_name < b.file_name;
    });
}

RulePluginSet load_rule_plugins(const std::filesystem::path& plugins_folder,
                                const std::optional<UnsavedRulePlugin>& unsaved) {
    RulePluginSet set;
    bool unsaved_used = false;
    std::error_code ec;
    std::filesystem::directory_iterator it(plugins_folder, ec);
    // A folder that does not exist simply means no plugins and is not reported; other errors are.
    if (ec && ec != std::errc::no_such_file_or_directory) {
        set.folder_listed = false;
        set.problems.push_back(folder_problem(plugins_folder, ec));
    }
    // increment reports through ec instead of throwing, and a failure ends the loop, to be handled
    // after it.
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string name = file_name_text(it->path().filename());
        if (plugin_kind_of_file(name) != PluginKind::Rule) continue;
        // The unsaved text is used before the file is checked or read, so it counts even if the
        // saved file is unreadable.
        if (unsaved && unsaved->file_name == name) {
            unsaved_used = true;
            add_compiled(set, name, unsaved->text);
            continue;
        }
        if (!is_plugin_file_inside(plugins_folder, it->path())) {
            // A link that leads out of the folder is no plugin file; anything
            // else of a rule name that is no file reads as an empty text.
            std::error_code link_ec;
            // A separate error code is needed, since an error stored in ec would end the listing.
            if (!it->is_symlink(link_ec)) add_compiled(set, name, "");
            continue;
        }
        auto text = read_plugin_file(plugins_folder, it->path().filename().native());
        if (!text && text.error().kind() == ErrorKind::Invalid) {
            set.problems.push_back(fmt::format("{}: {}, skipped", name, text.error().text()));
            continue;
        }
        // Read errors other than Invalid arrive here as an empty text, so the compiler decides
        // what becomes of them.
        add_compiled(set, name, text.value_or(std::string()));
    }
    // A listing that broke off part way would leave plugins out just as
    // silently as one that never started.
    if (ec && set.folder_listed && ec != std::errc::no_such_file_or_directory) {
        set.folder_listed = false;
        set.problems.push_back(folder_problem(plugins_folder, ec));
    }
    // No listed file took this name, so the text is added as a new plugin, even when the folder
    // could not be listed.
    if (unsaved && !unsaved_used) add_compiled(set, unsaved->file_name, unsaved->text);
    // Directory order is unspecified, so sorting is what makes the result repeatable.
    sort_rule_plugins(set.loaded);
    return set;
}

}  // namespace kz
