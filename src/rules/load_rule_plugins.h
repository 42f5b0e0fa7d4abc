// Gathering the rule plugins of the plugins folder for one operation, in the
// order in which they apply: ascending priority, then file name byte by byte.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "rules/rule_validation.h"

namespace kz {

// An edited plugin that is not saved yet: it takes the place of the file of
// the same name, or is added after the folder's files.
struct UnsavedRulePlugin {
    std::string file_name;
    std::string text;
};

struct RulePluginSet {
    std::vector<LoadedRulePlugin> loaded;
    // One line per file (or the unsaved plugin) that did not compile.
    std::vector<std::string> problems;
    // False when the folder exists but could not be listed. The plugins are
    // then unknown, so nothing may be classified with this set: an empty set
    // would clear every stored classification and staged row.
    bool folder_listed = true;

    // Why a set whose folder was not listed must not be used.
    std::string unlisted_problem() const {
        return problems.empty() ? "The plugins folder could not be read" : problems.front();
    }
};

// Never fails: a missing folder gives no plugins; a folder that cannot be
// listed gives a problem line and folder_listed false; a file that cannot be
// read counts as an empty text.
RulePluginSet load_rule_plugins(const std::filesystem::path& plugins_folder,
                                const std::optional<UnsavedRulePlugin>& unsaved = std::nullopt);

// Application order; stable, so equal keys keep the order they came in.
void sort_rule_plugins(std::vector<LoadedRulePlugin>& plugins);

}  // namespace kz
