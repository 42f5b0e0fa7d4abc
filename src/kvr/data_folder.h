// Kavero's data folder: data sets named by the suffix of their table files,
// the nine tables, reading a table with the fingerprint of exactly the bytes
// read, and the texts of the errors every operation on the folder shares.
#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/error.h"
#include "kvr/csv_dialect.h"
#include "records/record.h"

namespace kz {

// Always gone through in this order.
inline constexpr std::array<std::string_view, 9> kKvrTables{
    "networth", "income", "expense", "goals", "ef", "settings", "planned", "accounts", "transfer_rules"};

inline constexpr std::string_view kKvrBackupsFolder = ".kavero-automation-backups";

// The most this program reads of one file of the folder, or writes as one:
// Kavero's tables are far smaller, and a file that claims more (or a device
// that never ends) must not take the memory.
inline constexpr std::size_t kMaxKvrFileBytes = std::size_t{64} << 20;

bool is_kvr_table(std::string_view name);

// "{table}{suffix}.csv" in the folder.
std::filesystem::path kvr_table_path(const std::filesystem::path& folder, std::string_view table,
                                     std::string_view suffix);

// The suffix a directory entry's name stands for: "networth_x.csv" gives "_x".
std::optional<std::string> data_set_suffix_of(std::string_view file_name);

// Ascending by bytes; a folder that cannot be listed has none.
std::vector<std::string> list_data_set_suffixes(const std::filesystem::path& folder);

// "{}: {}", "backup of {}: {}".
std::string path_error_text(const std::filesystem::path& path, std::error_code error);
std::string backup_error_text(const std::filesystem::path& path, std::error_code error);

// The SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string fingerprint_of(std::string_view bytes);

// The whole file; none when it does not exist. Only a regular file is read
// (not a link, a FIFO or a device), and at most `max_bytes` of it.
Result<std::optional<std::string>> read_table_bytes(const std::filesystem::path& path,
                                                    std::size_t max_bytes = kMaxKvrFileBytes);

// Whether a file's bytes (none: no file) are those whose fingerprint was
// loaded; an absent or empty fingerprint stands for "there was no file".
bool is_as_loaded(const std::optional<std::string>& bytes, const std::optional<std::string>& expected_hash);

// A table file as one read saw it: whether it was there, the fingerprint of
// the bytes read, and every record of those bytes (the header first).
struct TableSnapshot {
    bool exists = false;
    std::string hash;
    CsvRows records;

    // The data records: the header left out, and records whose first field
    // is blank dropped (they are no rows of Kavero's).
    CsvRows rows() const;
    // The same, moved out: afterwards only the header is left.
    CsvRows take_rows();
    CsvRow header() const { return records.empty() ? CsvRow{} : records.front(); }
};

// One read of the file. A path whose metadata cannot be read is a missing
// table, without error.
Result<TableSnapshot> read_table_snapshot(const std::filesystem::path& path);

// The data records of a table file; none for a missing file.
Result<CsvRows> read_csv_table(const std::filesystem::path& path);

// The fingerprint of a file; none when it does not exist.
Result<std::optional<std::string>> hash_file(const std::filesystem::path& path);

struct TableFile {
    CsvRow header;
    CsvRows rows;
    std::string hash;
};

struct DataSet {
    std::string folder;
    std::optional<std::string> suffix;
    std::map<std::string, TableFile> files;
    // Set once, when opening the folder undid a cut-off write of this
    // program and kept a table Kavero saved since: what the user is told.
    std::optional<std::string> notice;
};

template <>
struct RecordTraits<TableFile> {
    static constexpr std::string_view name = "TableFile";
    static constexpr auto fields = std::make_tuple(field("header", &TableFile::header),
                                                   field("rows", &TableFile::rows), field("hash", &TableFile::hash));
};

template <>
struct RecordTraits<DataSet> {
    static constexpr std::string_view name = "DataSet";
    static constexpr auto fields = std::make_tuple(field("folder", &DataSet::folder),
                                                   field("suffix", &DataSet::suffix), field("files", &DataSet::files),
                                                   field("notice", &DataSet::notice));
};

// The current data set (the first suffix) with every table file it has.
Result<DataSet> read_kvr_tables(const std::filesystem::path& folder);

}  // namespace kz
