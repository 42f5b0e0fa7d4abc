// The plugin-file commands: list, read, save, move aside and check the
// plugin files that lie directly in the plugins folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/error.h"
#include "records/enums.h"
#include "library/plugin_files.h"

namespace kz {

// Writes the format guides (creating the folder), then lists the plugins.
Result<std::vector<PluginFileInfo>> list_plugins_for_store(const std::filesystem::path& plugins_dir);

// The file's text unchanged; a missing or non-UTF-8 file fails as Io.
Result<std::string> read_plugin_text(const std::filesystem::path& plugins_dir, const std::string& file_name);

// Saves a new plugin (no file name: named from the plugin's name) or replaces
// a named one; the text gets a final line feed and must have no problems.
Result<PluginFileInfo> save_plugin_file(const std::filesystem::path& plugins_dir,
                                        const std::optional<std::string>& file_name, const std::string& content,
                                        PluginKind kind);

// Moves the file into ".deleted" under "{date time} {name}"; "" when there
// is no such file. A second removal within the same second never replaces the
// first one's file.
Result<std::string> move_plugin_to_deleted(const std::filesystem::path& plugins_dir, const std::string& file_name);

// The problems of a text as given, checked as `kind`; a rule text under its
// file name, or "new-rule.yaml" when none is given.
std::vector<std::string> plugin_problems_of_text(const std::string& content, PluginKind kind,
                                                 const std::optional<std::string>& file_name);

// Problem lines as one message: joined by line feeds, nothing around them.
std::string join_lines(const std::vector<std::string>& lines);

}  // namespace kz
