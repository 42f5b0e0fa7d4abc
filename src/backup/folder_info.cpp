/*
 * Measures the data folder for display: the statements by year, the yearly archives and the
 * database. The top folders of the statements are tallied in parallel into separate slots, merged
 * into one total, and the archives are then laid over the merged years. That order matters,
 * because an archive's size counts for a year only if no loose files were found for it. A separate
 * walk lists the month files themselves, using the same rules for folder names.
 */
#include "backup/folder_info.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>

#include "app/list_files.h"
#include "app/ordered_work.h"
#include "backup/backup_export.h"
#include "config/settings_commands.h"
#include "records/json_record.h"
#include "store/database.h"

namespace kz {
namespace fs = std::filesystem;
namespace {

// Links followed; a file whose size cannot be read counts 0.
std::uint64_t size_of(const fs::path& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    // On an error file_size returns the largest possible value, which must not reach a total.
    return ec ? 0 : size;
}

template <typename F>
void for_each_entry(const fs::path& folder, F&& f) {
    // A folder that cannot be opened gives no entries, and an error on the way ends the loop, so
    // callers see a shorter list rather than a failure.
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return;
        f(*it);
    }
}

bool is_folder(const fs::directory_entry& entry) {
    std::error_code ec;
    return entry.is_directory(ec);
}

// The length is tested first, which keeps the four-digit range and name[4] inside the string.
bool is_month_folder_name(std::string_view name) {
    return name.size() == 7 && std::all_of(name.begin(), name.begin() + 4, [](char c) { return c >= '0' && c <= '9'; }) &&
           name[4] == '-';
}

bool is_institution_folder_name(std::string_view name) { return !name.starts_with('.') && name != "Archive"; }

// What one folder at the top of the statements folder holds: its files, and
// those of them that are statements of a month (Institution/YYYY-MM/file,
// as list_statement_month_files finds them) by year.
struct FolderTally {
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    std::map<std::string, ArchivedYear> years;
    std::optional<std::string> oldest_month;
};

// The month of a file of an institution's folder, given relative to it.
std::optional<std::string> statement_month_of(const WalkedFile& file) {
    if (!file.regular) return std::nullopt;
    auto part = file.relative.begin();
    if (part == file.relative.end()) return std::nullopt;
    std::string month = path_text(*part);
    // The first step must find a file name and the second must find the end, so the file lies
    // directly in the month folder: "2024-03/a.pdf" gives "2024-03", while "a.pdf" and
    // "2024-03/x/a.pdf" give none.
    if (!is_month_folder_name(month) || ++part == file.relative.end() || ++part != file.relative.end()) {
        return std::nullopt;
    }
    return month;
}

void add_month_file(FolderTally& tally, const std::string& month, std::uint64_t bytes) {
    // Comparing as text gives date order because the year comes first at a fixed width: "2023-12"
    // sorts before "2024-01".
    if (!tally.oldest_month || month < *tally.oldest_month) tally.oldest_month = month;
    ArchivedYear& year = tally.years[month.substr(0, 4)];
    year.year = month.substr(0, 4);
    year.files += 1;
    year.bytes += bytes;
}

// Files under a dotted folder or Archive still count towards the totals, but are given no year and
// cannot set the oldest month.
Result<FolderTally> tally_folder(const fs::path& statements, const std::string& name) {
    FolderTally tally;
    const bool institution = is_institution_folder_name(name);
    TRY(walk_files(statements / name, [&](const WalkedFile& file) {
        tally.files += 1;
        tally.bytes += file.size;
        if (!institution) return;
        if (auto month = statement_month_of(file)) add_month_file(tally, *month, file.size);
    }));
    return tally;
}

// The same year can come from several institutions, so its counts are added: 3 files and 2 files
// for 2024 make 5.
void merge_tally(FolderTally& into, FolderTally&& from) {
    into.files += from.files;
    into.bytes += from.bytes;
    if (from.oldest_month && (!into.oldest_month || *from.oldest_month < *into.oldest_month)) {
        into.oldest_month = from.oldest_month;
    }
    for (auto& [key, year] : from.years) {
        ArchivedYear& kept = into.years[key];
        kept.year = year.year;
        kept.files += year.files;
        kept.bytes += year.bytes;
    }
}

// The whole statements folder, its top folders walked side by side: the
// first render of the window waits for this answer, and years of statements
// are thousands of files in as many month folders, each a few calls to the
// file system. Links are neither followed nor counted.
Result<FolderTally> tally_statements(const fs::path& statements) {
    // Files lying directly in the statements folder count towards the totals but belong to no
    // year. One whose size cannot be read still counts as a file, with 0 bytes.
    const FolderEntries top = TRY(list_folder(statements));
    FolderTally total;
    for (const std::string& name : top.files) {
        struct stat info {};
        total.files += 1;
        if (::lstat((statements / name).c_str(), &info) == 0) total.bytes += static_cast<std::uint64_t>(info.st_size);
    }
    // Sized before the work starts and written by index, so each task touches its own slot and
    // needs no lock. The merge runs on this thread afterwards, in folder order, and the first
    // failed folder it meets fails the whole tally.
    std::vector<std::optional<Result<FolderTally>>> folders(top.folders.size());
    run_in_parallel(folders.size(), worker_count(), [&](std::size_t i) {
        folders[i] = tally_folder(statements, top.folders[i]);
    });
    for (auto& folder : folders) merge_tally(total, TRY(std::move(*folder)));
    return total;
}

void add_archives(const fs::path& archive_folder, std::map<std::string, ArchivedYear>& years) {
    for_each_entry(archive_folder, [&](const fs::directory_entry& entry) {
        const std::string name = path_text(entry.path().filename());
        // Eight characters ending in ".zip" leave four for the year: "2023.zip" is taken as 2023.
        if (name.size() != 8 || !name.ends_with(".zip")) return;
        ArchivedYear& year = years[name.substr(0, 4)];
        year.year = name.substr(0, 4);
        year.archived = true;
        // A year that still has loose files keeps their byte count and is merely marked archived.
        // With no loose files, a "2022.zip" of 5000 bytes makes 2022 show 5000 bytes and 0 files.
        if (year.files == 0) year.bytes = size_of(entry.path());
    });
}

}  // namespace

std::string write_app_folder_info_json(const AppFolderInfo& info) { return json::to_json_text(info); }

// Entries come in whatever order the file system gives them. The folder and file tests here follow
// links, unlike the tally above, so a linked month folder is listed although it is not counted
// there.
std::vector<StatementMonthFile> list_statement_month_files(const fs::path& statements) {
    std::vector<StatementMonthFile> out;
    for_each_entry(statements, [&](const fs::directory_entry& institution) {
        const std::string name = path_text(institution.path().filename());
        if (!is_institution_folder_name(name) || !is_folder(institution)) return;
        for_each_entry(institution.path(), [&](const fs::directory_entry& month) {
            const std::string month_name = path_text(month.path().filename());
            if (!is_month_folder_name(month_name) || !is_folder(month)) return;
            for_each_entry(month.path(), [&](const fs::directory_entry& file) {
                std::error_code ec;
                if (file.is_regular_file(ec)) out.push_back({file.path(), month_name});
            });
        });
    });
    return out;
}

Result<AppFolderInfo> describe_app_folder(const std::optional<fs::path>& documents, Store& store) {
    if (!documents) return std::unexpected(AppError::invalid("unknown path"));
    AppFolderInfo info;
    info.old_statements = path_text(*documents / "KVR Statements");
    // The lock lasts for this statement alone, so the walk over the statements runs without
    // holding up other users of the store.
    const fs::path data_folder = data_folder_of(store.lock()->config_path);
    const fs::path statements = data_folder / "Statements";
    FolderTally tally = TRY(tally_statements(statements));
    info.statements_files = tally.files;
    info.statements_bytes = tally.bytes;
    info.oldest_month = std::move(tally.oldest_month);
    std::map<std::string, ArchivedYear> years = std::move(tally.years);
    info.database_bytes = size_of(app_paths(store).database_path);
    info.folder = path_text(data_folder);
    add_archives(statements / "Archive", years);
    // The map is sorted by year, so walking it backwards puts the newest first.
    for (auto it = years.rbegin(); it != years.rend(); ++it) info.years.push_back(it->second);
    return info;
}

}  // namespace kz
