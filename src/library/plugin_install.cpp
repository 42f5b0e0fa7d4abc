/*
 * Brings one catalogue entry onto the disk as a plugin file. The entry's path is flattened to a
 * local name, and digests of the files already in the folder decide whether nothing happens, a
 * copy is replaced or a new one is written beside it. The text is then downloaded, compared with
 * the entry and tested as a plugin while still in memory. Last, under the folder lock, the format
 * guides, the plugin and its record are written in that order; the record is what lets a later
 * update tell an edited copy from an untouched one.
 */
#include "library/plugin_install.h"

#include <fmt/format.h>

#include <vector>

#include "app/atomic_file.h"
#include "app/own_files.h"
#include "app/percent_decode.h"
#include "library/installed_plugins.h"
#include "reading/parser_text_check.h"
#include "reading/utf8.h"
#include "library/format_guides.h"
#include "library/plugin_files.h"
#include "store/read_with_parser.h"

namespace kz {
namespace {

constexpr const char* kMismatch =
    "The downloaded plugin doesn't match the library's catalogue (it may have just changed). Try again in a few "
    "minutes.";
constexpr const char* kNotPluginName = "not a plugin file name";

// Empty pieces are kept: "a//b" gives "a", "" and "b", and an empty path gives one empty piece,
// which has_dot_or_empty_piece relies on. The pieces are views into the caller's text and must not
// outlive it.
std::vector<std::string_view> path_pieces(std::string_view path) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        const auto slash = path.find('/', start);
        pieces.push_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) return pieces;
        start = slash + 1;
    }
}

// A piece that is empty, "." or ".." would make the download address point
// somewhere else than the entry says once the client normalises it.
bool has_dot_or_empty_piece(std::string_view path) {
    for (const auto piece : path_pieces(path)) {
        if (piece.empty() || piece == "." || piece == "..") return true;
    }
    return false;
}

bool ends_with(std::string_view text, std::string_view end) { return text.ends_with(end); }

PluginInstallResult unchanged(const std::string& file_name, const CatalogueEntry& entry) {
    return {file_name, entry.version, false, std::nullopt};
}

// Where the library's version goes, or the unchanged answer when it is on
// disk already.
struct Target {
    std::string file_name;
    // The name of the user's own copy, set only when the library's version is written beside it.
    std::optional<std::string> kept_yours;
    // When true, file_name already has the entry's digest and nothing is downloaded.
    bool already_there = false;
};

// The copy under this name was installed from this entry's path and is as
// it was written, so the library may replace it.
bool is_unedited_install(const InstalledPlugins& installed, const std::string& name, const CatalogueEntry& entry,
                         const std::optional<std::string>& current) {
    // The path counts because different entries can share a local name: "in/bank/x-parser.yaml"
    // and "us/bank/x-parser.yaml" both become "bank-x-parser.yaml", and one must not overwrite the
    // other as if it were an update.
    const auto record = installed.find(name);
    return current && record != installed.end() && record->second.path == entry.path &&
           record->second.sha256 == *current;
}

// A versioned copy the user edited in turn is kept as well: the next free
// label ("4", "4-2", "4-3", ...) is taken instead.
Target versioned_target(const std::filesystem::path& folder, const InstalledPlugins& installed,
                        const std::string& name, const CatalogueEntry& entry) {
    // For version 4 of "bank-x-parser.yaml" this tries "bank-x-v4-parser.yaml", then
    // "bank-x-v4-2-parser.yaml", and so on until a name can be used.
    for (unsigned attempt = 1;; ++attempt) {
        const std::string label =
            attempt == 1 ? std::to_string(entry.version) : fmt::format("{}-{}", entry.version, attempt);
        std::string candidate = versioned_file_name(name, label);
        const auto current = file_sha256_hex(folder, candidate);
        // Tested before the name counts as taken, otherwise installing the same version again
        // would add another copy each time.
        if (current && *current == entry.sha256) return {std::move(candidate), std::nullopt, true};
        // No digest alone doesn't make a name free, since something unreadable as a plugin may
        // still stand there.
        const bool free = !current && !std::filesystem::exists(folder / candidate);
        if (free || is_unedited_install(installed, candidate, entry, current)) {
            return {std::move(candidate), name, false};
        }
    }
}

Target choose_target(const std::filesystem::path& folder, const InstalledPlugins& installed, const std::string& name,
                     const CatalogueEntry& entry) {
    const auto current = file_sha256_hex(folder, name);
    // A file there that gave no digest (too large to be a plugin, or no
    // regular file) is the user's, kept like an edited copy.
    if (!current && !exists_here(folder / name)) return {name, std::nullopt, false};
    if (!current) return versioned_target(folder, installed, name, entry);
    // Equal content is enough here, with or without a record of an install.
    if (*current == entry.sha256) return {name, std::nullopt, true};
    if (is_unedited_install(installed, name, entry, current)) return {name, std::nullopt, false};
    // Reached by a copy that was edited, came from another entry or has no record.
    return versioned_target(folder, installed, name, entry);
}

Result<std::string> checked_download(const CatalogueEntry& entry, const std::string& files_base_url) {
    auto body = library_http_get(library_file_url(files_base_url, entry.path), kPluginFileLimit);
    if (!body) return std::unexpected(AppError::invalid(body.error()));
    // A match also guarantees that the digest recorded after the install is that of the text
    // written, which is_unedited_install compares against later.
    if (body->size() != entry.size || file_hash(*body) != entry.sha256) {
        return std::unexpected(AppError::invalid(kMismatch));
    }
    if (first_invalid_utf8(*body)) return std::unexpected(AppError::invalid("The downloaded plugin isn't text."));
    return std::move(*body);
}

// The kind is taken from the name the file will have on disk. The text has matched the catalogue
// by now, so problems found here are about what this app accepts, and the message says to update
// it.
Result<void> check_plugin_works(const std::string& file_name, const std::string& text) {
    const auto kind = plugin_kind_of_file(file_name);
    if (!kind) return std::unexpected(AppError::invalid(kNotPluginName));
    const auto problems = plugin_text_problems(*kind, file_name, text, parser_text_check());
    if (!problems.empty()) {
        return std::unexpected(AppError::invalid(
            "This plugin doesn't work with this version of the app ({}). Update Kavero Zederarevo.",
            fmt::join(problems, "; ")));
    }
    return {};
}

}  // namespace

std::string library_local_file_name(std::string_view catalogue_path) {
    const auto pieces = path_pieces(catalogue_path);
    if (pieces.size() == 3) {
        // The first piece is dropped for parsers, so the name alone doesn't identify an entry; the
        // path kept in the record does.
        const auto first = pieces[1] == "rules" ? pieces[0] : pieces[1];
        return fmt::format("{}-{}", first, pieces[2]);
    }
    std::string name(catalogue_path);
    for (char& c : name) {
        if (c == '/') c = '-';
    }
    return name;
}

std::string versioned_file_name(std::string_view file_name, std::string_view label) {
    for (const std::string_view end : {std::string_view("-parser.yaml"), std::string_view("-rule.yaml")}) {
        if (ends_with(file_name, end)) {
            // The label goes before the ending so that the name still ends as its kind requires:
            // "bank-x-parser.yaml" is cut to "bank-x" and becomes "bank-x-v4-parser.yaml".
            return fmt::format("{}-v{}{}", file_name.substr(0, file_name.size() - end.size()), label, end);
        }
    }
    return fmt::format("v{}-{}", label, file_name);
}

std::string library_file_url(std::string_view files_base_url, std::string_view catalogue_path) {
    std::string url(files_base_url);
    bool first = true;
    for (const auto piece : path_pieces(catalogue_path)) {
        if (!first) url += '/';
        // Encoding piece by piece leaves the separating slashes alone. No slash is put before the
        // first piece, so the base must end with its own.
        url += percent_encode(piece);
        first = false;
    }
    return url;
}

Result<PluginInstallResult> install_library_plugin(const std::filesystem::path& plugins_folder,
                                                   const CatalogueEntry& entry, const std::string& files_base_url) {
    const InstalledPlugins installed = read_installed_plugins(plugins_folder);
    // Flattening hides the path's pieces, "a/../b.yaml" becoming "..-b.yaml", so the check below
    // looks at the entry's path as well as at this name.
    const std::string name = library_local_file_name(entry.path);
    // The name is joined to the plugins folder: whatever the catalogue says,
    // it must stay a plain file name there.
    if (!is_plain_file_name(name) || name.find(':') != std::string::npos || has_dot_or_empty_piece(entry.path)) {
        return std::unexpected(AppError::invalid(kNotPluginName));
    }
    const Target target = choose_target(plugins_folder, installed, name, entry);
    if (target.already_there) return unchanged(target.file_name, entry);

    // Download and check come before the lock and the first write, so nothing is written when
    // either fails.
    const std::string text = TRY(checked_download(entry, files_base_url));
    TRY(check_plugin_works(target.file_name, text));
    TRY(with_plugins_folder_lock(plugins_folder, [&]() -> Result<void> {
        TRY(write_format_guides(plugins_folder));
        // The plugin goes before its record. If recording fails, the next install finds the right
        // digest and reports no change; a record written first would make an untouched old copy
        // look edited.
        TRY(write_file_atomically(plugins_folder / target.file_name, text));
        return record_installed_plugin(plugins_folder, target.file_name, {entry.path, entry.version, entry.sha256});
    }));
    return PluginInstallResult{target.file_name, entry.version, true, target.kept_yours};
}

Result<PluginInstallResult> library_install_blocking(const std::string& catalogue_path,
                                                     const std::filesystem::path& plugins_folder) {
    auto fetched = fetch_library_catalogue();
    if (!fetched) return std::unexpected(AppError::invalid(fetched.error()));
    // The entry points into the fetched catalogue, so fetched has to stay alive until the install
    // returns.
    const CatalogueEntry* entry = find_catalogue_entry(fetched->catalogue, catalogue_path);
    if (entry == nullptr) return std::unexpected(AppError::invalid("That plugin is no longer in the library."));
    return install_library_plugin(plugins_folder, *entry, fetched->files_base_url);
}

}  // namespace kz
