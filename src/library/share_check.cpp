/*
 * Works out what sharing a plugin would publish and what stands in the way. The plugin file is
 * read, its library block is taken from the given details or from the file, cleaned up and written
 * back at the end of the text. Validation and the personal data scan then run on that new text,
 * not on the file, so they judge what would be sent. Problems are gathered in the result instead
 * of ending the check; only a bad name or an unreadable file is returned as an error.
 */
#include "library/share_check.h"

#include <algorithm>

#include "app/unicode_text.h"
#include "commands/plugin_commands.h"
#include "config/settings_commands.h"
#include "library/library_names.h"
#include "library/library_settings.h"
#include "library/personal_data_scan.h"
#include "reading/parser_validation.h"
#include "library/plugin_files.h"
#include "library/share_submission.h"
#include "rules/rule_validation.h"
#include "store/local_time.h"

namespace kz {
namespace {

constexpr std::string_view kTagsProblem =
    "This rule plugin has tags (emergency fund, goals, accounts). Those are personal and never shared: move "
    "general category rules into a rule plugin of their own.";

// What the share check needs of a plugin text read without validation.
struct PluginHeader {
    std::string name;
    std::uint32_t version = 1;
    std::optional<LibraryInfo> library;
    bool has_tags = false;
};

// A text that can't be parsed gives an empty header with version 1, not an error, so the check
// goes on and validation_problems examines the text separately.
PluginHeader read_header(PluginKind kind, std::string_view text) {
    if (kind == PluginKind::Rule) {
        auto plugin = rule_plugin_from_yaml(text);
        if (!plugin) return {};
        return {plugin->name, plugin->version, plugin->library, !plugin->tags.empty()};
    }
    auto plugin = parser_plugin_from_yaml(text);
    if (!plugin) return {};
    return {plugin->name, plugin->version, plugin->library, false};
}

std::vector<std::string> suggested_domains(Store& store, std::string_view file_name) {
    std::vector<std::string> domains;
    {
        // The lock covers only the collecting of domains; sorting works on the local list after it
        // is released.
        auto locked = store.lock();
        domains = sender_domains_for_plugin(locked->config.accounts, file_name);
    }
    // std::unique removes only neighbouring duplicates, so the list must be sorted first.
    std::sort(domains.begin(), domains.end());
    domains.erase(std::unique(domains.begin(), domains.end()), domains.end());
    return domains;
}

std::string trimmed(std::string_view text) { return std::string(trim_white_space(text)); }

// Gives the block in the form that is published. Required fields and the path are worked out from
// the result, so this must run before required_field_problems and library_path_for.
LibraryInfo normalised_block(LibraryInfo block, PluginKind kind, const std::vector<std::string>& suggestions,
                             const std::string& today) {
    block.country = trimmed(block.country);
    block.institution = trimmed(block.institution);
    block.statementType = trimmed(block.statementType);
    block.maintainer = trimmed(block.maintainer);
    if (kind == PluginKind::Rule) {
        // These three describe a parser's statements; a rule plugin neither needs them in
        // required_field_problems nor uses them in its path.
        block.institution.clear();
        block.statementType.clear();
        block.emailDomains.clear();
    } else if (block.emailDomains.empty()) {
        block.emailDomains = suggestions;
    }
    std::vector<std::string> domains;
    for (const auto& d : block.emailDomains) {
        // Entries that are blank after trimming are dropped, whether they came from the block or
        // from the suggestions.
        if (std::string t = trimmed(d); !t.empty()) domains.push_back(std::move(t));
    }
    block.emailDomains = std::move(domains);
    if (!block.author || trim_white_space(block.author->name).empty()) {
        // A link given without a name is dropped along with the blank name.
        block.author = Author{"Anonymous", ""};
    } else {
        block.author = Author{trimmed(block.author->name), trimmed(block.author->link)};
    }
    if (block.maintainer.empty()) block.maintainer = std::string(library_settings::kDefaultMaintainer);
    // The date already in the block is replaced on each check.
    block.updated = today;
    return block;
}

std::vector<std::string> required_field_problems(const LibraryInfo& block, PluginKind kind) {
    std::vector<std::string> problems;
    const auto require = [&](const std::string& value, std::string_view key) {
        // The test for empty also catches blank values, because normalised_block has trimmed them.
        if (value.empty()) problems.push_back(fmt::format("library.{}: required for plugins in the library", key));
    };
    require(block.country, "country");
    if (kind == PluginKind::Parser) {
        require(block.institution, "institution");
        require(block.statementType, "statementType");
    }
    return problems;
}

std::vector<std::string> validation_problems(PluginKind kind, std::string_view file_name, std::string_view text) {
    if (kind == PluginKind::Rule) {
        auto compiled = compile_rule_plugin(file_name, text);
        return compiled ? std::vector<std::string>{} : std::move(compiled.error());
    }
    auto compiled = compile_parser_plugin(text);
    return compiled ? std::vector<std::string>{} : std::move(compiled.error());
}

}  // namespace

std::vector<std::string> sender_domains_for_plugin(const std::vector<EmailAccount>& accounts,
                                                   std::string_view file_name) {
    std::vector<std::string> domains;
    for (const auto& account : accounts) {
        for (const auto& sender : account.senders) {
            // Senders are matched by the exact plugin file name. Several senders can share a
            // domain, so the list may hold duplicates, which suggested_domains removes.
            if (!sender.parser_plugin || *sender.parser_plugin != file_name) continue;
            if (auto domain = email_domain_of(sender.address)) domains.push_back(std::move(*domain));
        }
    }
    return domains;
}

std::string text_to_share(std::string_view file_text, const LibraryInfo& block) {
    std::vector<std::string_view> kept;
    bool skipping = false;
    for (std::string_view line : split_lines(file_text)) {
        // Only a key at the very start of a line counts, so an indented "library:" elsewhere is
        // kept. Blank and indented lines after it go too: from "name: x", "library:", "  country:
        // in", "" and "version: 2", the first and last remain.
        if (line.starts_with("library:")) {
            skipping = true;
        } else if (skipping && (line.empty() || line.front() == ' ' || line.front() == '\t')) {
            // still inside the removed block
        } else {
            skipping = false;
            kept.push_back(line);
        }
    }
    while (!kept.empty() && trim_white_space(kept.back()).empty()) kept.pop_back();
    std::string text;
    for (std::string_view line : kept) {
        text.append(line);
        text += '\n';
    }
    if (kept.empty()) text += '\n';
    std::string block_yaml = write_library_block_yaml(block);
    // A view into block_yaml, which therefore has to be a named variable that outlives the append.
    const std::string_view body = trim_white_space(block_yaml);
    text.append(body);
    text += '\n';
    return text;
}

// Both forms have three pieces, the shape library_local_file_name shortens on install; "rules" in
// the middle is how it tells a rule path from a parser path.
std::string library_path_for(PluginKind kind, const LibraryInfo& block, std::string_view file_name,
                             std::string_view plugin_name) {
    const std::string country = slugify(block.country);
    if (kind == PluginKind::Parser) {
        return country + "/" + slugify(block.institution) + "/" + slugify(block.statementType) + "-parser.yaml";
    }
    // A file name that already has the ending is used as written, so "food-rule.yaml" gives
    // "in/rules/food-rule.yaml" for the country slug "in". Otherwise the plugin's name supplies
    // the slug.
    if (file_name.ends_with("-rule.yaml")) return country + "/rules/" + std::string(file_name);
    return country + "/rules/" + slugify(plugin_name) + "-rule.yaml";
}

Result<PreparedShare> prepare_share(Store& store, std::string_view file_name,
                                    const std::optional<LibraryInfo>& details) {
    const Settings settings = app_paths(store);
    const std::string name(file_name);
    TRY(check_plugin_file_name(name));
    // The dereference relies on the name check above having turned away names without a kind.
    const PluginKind kind = *plugin_kind_of_file(name);
    const std::filesystem::path plugin_path = std::filesystem::path(settings.plugins_dir) / name;
    const std::string file_text = TRY(read_plugin_text(settings.plugins_dir, name));
    const std::vector<std::string> suggestions = suggested_domains(store, name);
    const std::string today = local_time_text("%Y-%m-%d");
    const PluginHeader header = read_header(kind, file_text);

    // Given details replace the file's block as a whole; fields missing from them are not filled
    // in from the file.
    LibraryInfo block = details ? *details : header.library.value_or(LibraryInfo{});
    block = normalised_block(std::move(block), kind, suggestions, today);

    ShareCheck check;
    check.kind = kind;
    check.pluginName = header.name;
    check.version = header.version;
    check.yaml = text_to_share(file_text, block);
    check.problems = validation_problems(kind, name, check.yaml);
    for (auto& p : required_field_problems(block, kind)) check.problems.push_back(std::move(p));
    if (kind == PluginKind::Rule && header.has_tags) check.problems.emplace_back(kTagsProblem);
    // Adds to the problems found so far. The scanned text contains the new block, so details typed
    // in for sharing are scanned too.
    personal_data_problems(scan_personal_data(check.yaml), check.problems);
    check.path = library_path_for(kind, block, name, header.name);
    check.suggestedEmailDomains = suggestions;
    // The block is moved only here, after its last use for the text, the required fields and the
    // path.
    check.library = std::move(block);
    const SharedPlugins shared = read_shared_plugins(settings.plugins_dir);
    // The list lies in a folder other programs write too: an entry whose link
    // is not one a share reply could have given is not offered to be opened.
    if (const auto it = shared.find(name); it != shared.end() && is_review_link(it->second.url, review_host())) {
        check.lastShared = it->second;
    }
    return PreparedShare{std::move(check), plugin_path};
}

// Runs all of prepare_share and leaves out the plugin's path, so the check shown and the share
// prepared follow the same steps. A successful result can still hold problems.
Result<ShareCheck> check_share_plugin(Store& store, std::string_view file_name,
                                      const std::optional<LibraryInfo>& details) {
    return TRY(prepare_share(store, file_name, details)).check;
}

}  // namespace kz
