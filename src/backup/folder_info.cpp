#include "backup/folder_info.h"

#include <algorithm>
#include <map>

#include "app/list_files.h"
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
    return ec ? 0 : size;
}

template <typename F>
void for_each_entry(const fs::path& folder, F&& f) {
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

bool is_month_folder_name(std::string_view name) {
    return name.size() == 7 && std::all_of(name.begin(), name.begin() + 4, [](char c) { return c >= '0' && c <= '9'; }) &&
           name[4] == '-';
}

void add_archives(const fs::path& archive_folder, std::map<std::string, ArchivedYear>& years) {
    for_each_entry(archive_folder, [&](const fs::directory_entry& entry) {
        const std::string name = path_text(entry.path().filename());
        if (name.size() != 8 || !name.ends_with(".zip")) return;
        ArchivedYear& year = years[name.substr(0, 4)];
        year.year = name.substr(0, 4);
        year.archived = true;
        if (year.files == 0) year.bytes = size_of(entry.path());
    });
}

}  // namespace

std::string write_app_folder_info_json(const AppFolderInfo& info) { return json::to_json_text(info); }

std::vector<StatementMonthFile> list_statement_month_files(const fs::path& statements) {
    std::vector<StatementMonthFile> out;
    for_each_entry(statements, [&](const fs::directory_entry& institution) {
        const std::string name = path_text(institution.path().filename());
        if (name.starts_with('.') || name == "Archive" || !is_folder(institution)) return;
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
    const fs::path data_folder = data_folder_of(store.lock()->config_path);
    const fs::path statements = data_folder / "Statements";
    for (const fs::path& relative : TRY(list_files_recursive(statements))) {
        info.statements_files += 1;
        info.statements_bytes += size_of(statements / relative);
    }
    info.database_bytes = size_of(app_paths(store).database_path);
    info.folder = path_text(data_folder);

    std::map<std::string, ArchivedYear> years;
    for (const StatementMonthFile& file : list_statement_month_files(statements)) {
        if (!info.oldest_month || file.month < *info.oldest_month) info.oldest_month = file.month;
        ArchivedYear& year = years[file.month.substr(0, 4)];
        year.year = file.month.substr(0, 4);
        year.files += 1;
        year.bytes += size_of(file.path);
    }
    add_archives(statements / "Archive", years);
    for (auto it = years.rbegin(); it != years.rend(); ++it) info.years.push_back(it->second);
    return info;
}

}  // namespace kz
