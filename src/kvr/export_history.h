// export-history.yaml beside config.yaml: the newest 50 exports that wrote
// into Kavero's folder, newest first.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/error.h"
#include "kvr/export_records.h"
#include "records/record.h"

namespace kz {

struct ExportRecord {
    std::string when;  // local "%Y-%m-%d %H:%M"
    std::string folder;
    std::vector<std::string> months;
    std::uint64_t changes = 0;
    std::optional<std::string> backup;
};

template <>
struct RecordTraits<ExportRecord> {
    static constexpr std::string_view name = "ExportRecord";
    static constexpr auto fields = std::make_tuple(
        field("when", &ExportRecord::when, kRequired), field("folder", &ExportRecord::folder, kRequired),
        field("months", &ExportRecord::months, kRequired), field("changes", &ExportRecord::changes, kRequired),
        field("backup", &ExportRecord::backup));
};

inline constexpr std::size_t kExportHistoryKept = 50;

std::filesystem::path export_history_path(const std::filesystem::path& config_folder);

// Whatever the file holds, in file order; empty when it is missing or
// cannot be read.
std::vector<ExportRecord> read_export_history(const std::filesystem::path& config_folder);

// The months of every change other than "unchanged", in order, repeats kept.
std::vector<std::string> changed_months(const std::vector<TableExportResult>& files);

// The entry a written export adds.
ExportRecord export_record_of(const KvrExportResult& result, std::string when);

// Puts the entry first, keeps 50, and replaces the file atomically. A file
// that exists but cannot be read is first kept aside as a ".bad" copy.
Result<void> append_export_history(const std::filesystem::path& config_folder, const KvrExportResult& result,
                                   std::string_view when);

}  // namespace kz
