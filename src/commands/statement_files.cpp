/*
 * Turns a path the user chose into a list of statement files. list_statement_files_under trims and
 * expands the path, answers a regular file by itself and otherwise starts walk_statement_files,
 * which calls itself for sub-folders. All levels append to one list, so the cap counts the whole
 * tree. A folder that cannot be read is passed over silently; only the chosen path itself can
 * cause an error.
 */
#include "commands/statement_files.h"

#include <algorithm>
#include <cstdlib>

#include "app/unicode_text.h"
#include "reading/statement_document.h"
#include "library/plugin_files.h"

namespace kz {
namespace {

namespace fs = std::filesystem;

bool hidden(const fs::path& name) { return name.native().starts_with('.'); }

std::string relative_text(const fs::path& root, const fs::path& path) {
    const std::string& full = path.native();
    const std::string& start = root.native();
    if (!full.starts_with(start)) return file_name_text(full);
    // Erasing the slashes makes the roots "/a" and "/a/" both give "b.pdf" for "/a/b.pdf".
    std::string rest = full.substr(start.size());
    while (rest.starts_with('/')) rest.erase(0, 1);
    return file_name_text(rest);
}

}  // namespace

std::string expand_home(const std::string& path) {
    if (path != "~" && !path.starts_with("~/")) return path;
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') return path;
    // Only the "~" is cut off, so "~/x" with the home folder "/home/u" becomes "/home/u/x".
    return std::string(home) + path.substr(1);
}

void walk_statement_files(const fs::path& root, const fs::path& folder, unsigned depth,
                          std::vector<StatementFileEntry>& entries) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return;
        // Sorting comes after the walk, so which files fall beyond the cap depends on the order in
        // which the folders are read.
        if (entries.size() >= kStatementFileCap) return;
        const fs::directory_entry& entry = *it;
        if (hidden(entry.path().filename())) continue;
        std::error_code kind_ec;
        if (entry.is_directory(kind_ec)) {
            // The chosen folder has depth 0, so folders at depth 6 are still read but their
            // sub-folders are not.
            if (depth < kStatementFolderDepth) walk_statement_files(root, entry.path(), depth + 1, entries);
            continue;
        }
        const auto type = statement_file_type(entry.path());
        if (!type) continue;
        std::error_code size_ec;
        const auto size = entry.file_size(size_ec);
        // A file whose size cannot be read stays in the list with size 0.
        entries.push_back(StatementFileEntry{file_name_text(entry.path()), relative_text(root, entry.path()), *type,
                                             size_ec ? 0 : static_cast<std::uint64_t>(size)});
    }
}

Result<std::vector<StatementFileEntry>> list_statement_files_under(const std::string& path) {
    const std::string trimmed = expand_home(std::string(trim_white_space(path)));
    std::error_code ec;
    const auto status = fs::status(trimmed, ec);
    if (ec || !fs::exists(status)) return std::unexpected(AppError::invalid("{} doesn't exist", trimmed));
    std::vector<StatementFileEntry> entries;
    if (fs::is_regular_file(status)) {
        // The chosen file is looked at by itself: a walk of its folder could
        // stop at the cap before reaching it.
        const fs::path chosen(trimmed);
        const fs::path file = chosen.parent_path() / chosen.filename();
        const auto type = statement_file_type(file);
        // A chosen file that is hidden or of another type gives an empty list, not an error.
        if (type && !hidden(file.filename())) {
            std::error_code size_ec;
            const auto size = fs::file_size(file, size_ec);
            entries.push_back(StatementFileEntry{file_name_text(file), file_name_text(file.filename()), *type,
                                                 size_ec ? 0 : static_cast<std::uint64_t>(size)});
        }
        return entries;
    }
    walk_statement_files(trimmed, trimmed, 0, entries);
    std::stable_sort(entries.begin(), entries.end(),
                     [](const StatementFileEntry& a, const StatementFileEntry& b) { return a.relative < b.relative; });
    return entries;
}

}  // namespace kz
