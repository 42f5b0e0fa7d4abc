// Tables of Kavero's current data set written back from the interface, each
// whole, after checking that the data set and every file to be written are
// still exactly what the interface loaded.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/error.h"
#include "kvr/data_folder.h"
#include "kvr/table_writer.h"
#include "records/json_record.h"

namespace kz {

struct KvrWrite {
    std::string base;
    CsvRow header;
    CsvRows rows;
    std::optional<std::string> expected_hash;
};

// An object with the keys, or an array of the four values in field order.
std::expected<KvrWrite, std::string> read_kvr_write_json(const nlohmann::json& value);

struct KvrWriteResult {
    DataSet files;
    std::optional<std::string> backup;
};

template <>
struct RecordTraits<KvrWriteResult> {
    static constexpr std::string_view name = "KvrWriteResult";
    static constexpr auto fields =
        std::make_tuple(field("files", &KvrWriteResult::files), field("backup", &KvrWriteResult::backup));
};

// Checks everything, takes the backup when asked ("{time} before KVR page
// edits", all existing files of the data set), then replaces the tables as
// one set (table_set.h): all of them or, when one fails or changed meanwhile,
// none. Answers the backup.
Result<std::optional<std::string>> write_kvr_page_edits(const std::filesystem::path& folder, std::string_view suffix,
                                                        const std::vector<KvrWrite>& writes, bool make_backup,
                                                        std::string_view time_text,
                                                        const TableInstaller& install = install_table_if_unchanged);

inline constexpr std::chrono::seconds kPageEditBackupInterval{900};

using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

// kvr_write: under the folders' lock, a backup at most once per 900 s for one
// folder and data set, then the data set read again.
Result<KvrWriteResult> write_kvr_tables(const std::string& kvr_folder, std::string_view suffix,
                                        const std::vector<KvrWrite>& writes, const SteadyClock& clock);

}  // namespace kz

namespace kz::json {
template <>
struct Codec<KvrWrite> {
    static Json write(const KvrWrite& v);
    static Read<KvrWrite> read(const nlohmann::json& v) { return read_kvr_write_json(v); }
};
}  // namespace kz::json
