// The plugins folder at the level of files: which names are plugin files and
// of which kind, names the interface may use, names for new plugins, and the
// listing of the folder with each plugin's problems.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/error.h"
#include "records/enums.h"
#include "records/record.h"

namespace kz {

struct PluginFileInfo {
    std::string file_name;
    std::string path;
    PluginKind kind = PluginKind::Parser;
    std::optional<std::string> name;
    std::optional<std::string> description;
    std::vector<std::string> errors;

    bool operator==(const PluginFileInfo&) const = default;
};

template <>
struct RecordTraits<PluginFileInfo> {
    static constexpr std::string_view name = "PluginFileInfo";
    static constexpr auto fields = std::make_tuple(
        field("fileName", &PluginFileInfo::file_name), field("path", &PluginFileInfo::path),
        field("kind", &PluginFileInfo::kind), field("name", &PluginFileInfo::name),
        field("description", &PluginFileInfo::description), field("errors", &PluginFileInfo::errors));
};

// What reading and checking one plugin text found: the name whenever the text
// reads (also an empty one), the description when it reads and is not empty,
// and the problem list (the reader's message alone when it does not read).
struct PluginTextSummary {
    std::optional<std::string> name;
    std::optional<std::string> description;
    std::vector<std::string> errors;
};

// Reads and checks a parser-plugin text; parser plugins are compiled by the
// statement-reading code, which supplies this.
using ParserTextCheck = std::function<PluginTextSummary(std::string_view text)>;

// The kind of a file name: lower-cased, it ends in ".yaml" or ".yml" and
// contains "parser" (tested first) or "rule".
std::optional<PluginKind> plugin_kind_of_file(std::string_view file_name);

// A name that stays inside the folder it is joined to and reads plainly: not
// empty, no leading ".", no "/" or "\\", no control or bidirectional-format
// character.
bool is_plain_file_name(std::string_view file_name);

// Refuses a name from the interface that is not a plain file name or is no
// plugin file name.
Result<void> check_plugin_file_name(std::string_view file_name);

// The file name for a new plugin, made from its display name.
std::string plugin_file_name(std::string_view display_name, PluginKind kind);

// A rule text read and checked under its file name.
PluginTextSummary rule_text_summary(std::string_view file_name, std::string_view text);

// The entry of one plugin file; none when the name has no kind.
std::optional<PluginFileInfo> load_plugin_file(const std::filesystem::path& folder, std::string_view file_name,
                                               std::string_view text, const ParserTextCheck& parser_check);

// The entry of one directory entry of the folder; none for anything that is
// not a regular plugin file.
std::optional<PluginFileInfo> plugin_file_info(const std::filesystem::path& folder,
                                               const std::filesystem::directory_entry& entry,
                                               const ParserTextCheck& parser_check);

// Writes the format guides, then lists the folder's plugin files: parsers
// before rules, each kind by file name byte for byte.
Result<std::vector<PluginFileInfo>> list_plugin_files(const std::filesystem::path& folder,
                                                      const ParserTextCheck& parser_check);

// The problems of a plugin text; empty when it makes a working plugin.
std::vector<std::string> plugin_text_problems(PluginKind kind, std::string_view file_name, std::string_view text,
                                              const ParserTextCheck& parser_check);

// A file name as text, bytes that are not UTF-8 replaced by U+FFFD.
std::string file_name_text(const std::filesystem::path& name);

// Whether `path`, links resolved, is a regular file directly inside
// `folder`: a link placed in the folder never makes a file elsewhere a plugin.
bool is_plugin_file_inside(const std::filesystem::path& folder, const std::filesystem::path& path);

// The text of the plugin file `file_name` of `folder`: Io when it cannot be
// read or is not UTF-8; Invalid when it is no regular file inside the folder,
// or is bigger than a plugin text may be (refused before it is read).
Result<std::string> read_plugin_file(const std::filesystem::path& folder, std::string_view file_name);

}  // namespace kz
