// Preparing a plugin file for the public library: its `library` block
// filled in from what the user entered, the place it would take in the
// library, the exact text that would be submitted, and every problem that
// stands in the way (validation, missing library fields, personal tags,
// personal data). Nothing is written.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/error.h"
#include "config/store.h"
#include "library/library_info.h"
#include "library/shared_plugins.h"
#include "records/enums.h"
#include "records/record.h"

namespace kz {

struct ShareCheck {
    PluginKind kind = PluginKind::Parser;
    std::string pluginName;
    std::uint32_t version = 1;
    LibraryInfo library;
    std::vector<std::string> suggestedEmailDomains;
    std::string path;
    std::string yaml;
    std::vector<std::string> problems;
    std::optional<SharedEntry> lastShared;
};

template <>
struct RecordTraits<ShareCheck> {
    static constexpr std::string_view name = "ShareCheck";
    static constexpr auto fields = std::make_tuple(
        field("kind", &ShareCheck::kind), field("pluginName", &ShareCheck::pluginName),
        field("version", &ShareCheck::version), field("library", &ShareCheck::library),
        field("suggestedEmailDomains", &ShareCheck::suggestedEmailDomains), field("path", &ShareCheck::path),
        field("yaml", &ShareCheck::yaml), field("problems", &ShareCheck::problems),
        field("lastShared", &ShareCheck::lastShared));
};

struct PreparedShare {
    ShareCheck check;
    std::filesystem::path plugin_path;
};

// Fails only for a refused file name or a file that does not read as UTF-8
// text; everything else is a problem in the check.
Result<PreparedShare> prepare_share(Store& store, std::string_view file_name,
                                    const std::optional<LibraryInfo>& details);

// The body of share_prepare.
Result<ShareCheck> check_share_plugin(Store& store, std::string_view file_name,
                                      const std::optional<LibraryInfo>& details);

// "@domain" of every watched sender linked to the plugin file, in account
// and then sender order, repeats kept.
std::vector<std::string> sender_domains_for_plugin(const std::vector<EmailAccount>& accounts,
                                                   std::string_view file_name);

// The plugin text with its own top-level `library` blocks removed, trailing
// blank lines dropped, "\n" line ends, and the new block appended last.
std::string text_to_share(std::string_view file_text, const LibraryInfo& block);

// The library path proposed for the plugin.
std::string library_path_for(PluginKind kind, const LibraryInfo& block, std::string_view file_name,
                             std::string_view plugin_name);

}  // namespace kz
