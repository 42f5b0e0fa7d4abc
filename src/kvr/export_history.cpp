#include "kvr/export_history.h"

#include <algorithm>

#include "app/atomic_file.h"
#include "app/regular_file.h"
#include "reading/utf8.h"
#include "records/yaml_read.h"
#include "records/yaml_write.h"

namespace kz {

namespace fs = std::filesystem;

namespace {

using History = std::vector<ExportRecord>;

// Unreadable: bytes that are no history; Failed: the file could not be read at all.
enum class HistoryState { Missing, Read, Unreadable, Failed };

struct HistoryFile {
    HistoryState state = HistoryState::Missing;
    History entries;
    std::string bytes;
    std::optional<AppError> failure;
};

// Fifty entries of a few months each take kilobytes; the bound only keeps
// a file that is no history (or a link to an endless device) out of memory.
constexpr std::size_t kMaxHistoryBytes = std::size_t{16} << 20;

HistoryFile load_history(const fs::path& path) {
    HistoryFile file;
    auto bytes = read_own_file_if_there(path, kMaxHistoryBytes);
    if (!bytes) {
        file.state = HistoryState::Failed;
        file.failure = bytes.error();
        return file;
    }
    if (!*bytes) return file;
    file.bytes = std::move(**bytes);
    if (first_invalid_utf8(file.bytes)) {
        file.state = HistoryState::Unreadable;
        return file;
    }
    auto entries = yaml::read_text<History>(file.bytes);
    file.state = entries ? HistoryState::Read : HistoryState::Unreadable;
    if (entries) file.entries = std::move(*entries);
    return file;
}

// The old content under the first free "export-history.yaml.bad" name, so a
// damaged history is never thrown away by the list that replaces it.
Result<void> keep_bad_copy(const fs::path& path, const std::string& bytes) {
    for (int n = 1;; ++n) {
        const fs::path copy = n == 1 ? fs::path(path.string() + ".bad") : fs::path(fmt::format("{}.{}.bad", path.string(), n));
        if (TRY(write_new_file_atomically(copy, bytes))) return {};
    }
}

}  // namespace

fs::path export_history_path(const fs::path& config_folder) { return config_folder / "export-history.yaml"; }

std::vector<ExportRecord> read_export_history(const fs::path& config_folder) {
    return load_history(export_history_path(config_folder)).entries;
}

std::vector<std::string> changed_months(const std::vector<TableExportResult>& files) {
    std::vector<std::string> months;
    for (const auto& file : files) {
        for (const auto& change : file.changes) {
            if (change.change != "unchanged") months.push_back(change.month_year);
        }
    }
    return months;
}

ExportRecord export_record_of(const KvrExportResult& result, std::string when) {
    ExportRecord record;
    record.when = std::move(when);
    record.folder = result.folder;
    record.months = changed_months(result.files);
    std::sort(record.months.begin(), record.months.end());
    record.months.erase(std::unique(record.months.begin(), record.months.end()), record.months.end());
    for (const auto& file : result.files) record.changes += file.added + file.updated + file.removed;
    record.changes += result.goals.added.size() + result.accounts.added.size() + result.accounts.updated.size();
    record.backup = result.backup;
    return record;
}

Result<void> append_export_history(const fs::path& config_folder, const KvrExportResult& result,
                                   std::string_view when) {
    const fs::path path = export_history_path(config_folder);
    HistoryFile file = load_history(path);
    // A file that cannot even be read is not replaced: it may hold the whole history.
    if (file.state == HistoryState::Failed) return std::unexpected(*file.failure);
    if (file.state == HistoryState::Unreadable) TRY(keep_bad_copy(path, file.bytes));
    History& entries = file.entries;
    entries.insert(entries.begin(), export_record_of(result, std::string(when)));
    if (entries.size() > kExportHistoryKept) entries.resize(kExportHistoryKept);
    return write_file_atomically(path, yaml::write_document(entries));
}

}  // namespace kz
