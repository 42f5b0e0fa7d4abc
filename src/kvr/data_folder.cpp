/*
 * Finds the data sets of a folder and reads their tables. The networth file alone makes a data set
 * known: its name gives the suffix from which the paths of the other tables are built, and the
 * first suffix in byte order is the one read. Each table is read whole, fingerprinted and parsed
 * into a snapshot, whose data rows are then moved out while the header stays. The fingerprint lets
 * a later check tell whether the file still holds the bytes that were loaded. A missing table is
 * no error, but one that cannot be read or parsed fails the whole read.
 */
#include "kvr/data_folder.h"

#include <openssl/sha.h>

#include <algorithm>

#include "app/regular_file.h"
#include "app/unicode_text.h"
#include "store/database.h"
#include "store/row_identity.h"

namespace kz {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNetworthPrefix = "networth_";
constexpr std::string_view kCsvExtension = ".csv";

}  // namespace

bool is_kvr_table(std::string_view name) {
    return std::find(kKvrTables.begin(), kKvrTables.end(), name) != kKvrTables.end();
}

fs::path kvr_table_path(const fs::path& folder, std::string_view table, std::string_view suffix) {
    // The suffix brings its own underscore: networth and _x give networth_x.csv, the reverse of
    // data_set_suffix_of.
    return folder / fmt::format("{}{}.csv", table, suffix);
}

std::optional<std::string> data_set_suffix_of(std::string_view name) {
    if (name.size() < kNetworthPrefix.size() + kCsvExtension.size()) return std::nullopt;
    if (!name.starts_with(kNetworthPrefix) || !name.ends_with(kCsvExtension)) return std::nullopt;
    // For networth_x.csv that is 14 - 9 - 4 = 1 byte, x, and the underscore the prefix took is put
    // back. The shortest name accepted, networth_.csv, gives a bare underscore; networth.csv gives
    // none.
    const auto middle = name.substr(kNetworthPrefix.size(), name.size() - kNetworthPrefix.size() - kCsvExtension.size());
    return "_" + std::string(middle);
}

std::vector<std::string> list_data_set_suffixes(const fs::path& folder) {
    std::vector<std::string> suffixes;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return suffixes;
    // A listing that breaks off midway is not reported: the suffixes found so far are returned.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::error_code kind_error;
        // A folder with a fitting name makes no data set. The separate error code lets an entry
        // that cannot be examined be skipped without ending the loop.
        if (!fs::is_regular_file(it->path(), kind_error)) continue;
        if (auto suffix = data_set_suffix_of(path_text(it->path().filename()))) suffixes.push_back(std::move(*suffix));
    }
    // Directory order is unspecified; sorting makes every caller that takes the first suffix
    // choose the same data set.
    std::sort(suffixes.begin(), suffixes.end());
    return suffixes;
}

std::string path_error_text(const fs::path& path, std::error_code error) {
    return fmt::format("{}: {}", path_text(path), error.message());
}

std::string backup_error_text(const fs::path& path, std::error_code error) {
    return fmt::format("backup of {}: {}", path_text(path), error.message());
}

std::string fingerprint_of(std::string_view bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    // The length is given because the digest may contain zero bytes.
    return hex_lower(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

namespace {
bool is_data_record(const CsvRow& record) { return !record.empty() && !trim_white_space(record[0]).empty(); }
}  // namespace

CsvRows TableSnapshot::rows() const {
    CsvRows out;
    for (std::size_t i = 1; i < records.size(); ++i) {
        if (is_data_record(records[i])) out.push_back(records[i]);
    }
    return out;
}

CsvRows TableSnapshot::take_rows() {
    CsvRows out;
    // Without the check, size() - 1 would wrap around for a file with no records.
    if (records.size() > 1) out.reserve(records.size() - 1);
    for (std::size_t i = 1; i < records.size(); ++i) {
        if (is_data_record(records[i])) out.push_back(std::move(records[i]));
    }
    // Keeps the header for header() and drops the moved-out records, so a second call gives no
    // rows.
    records.resize(std::min<std::size_t>(records.size(), 1));
    return out;
}

Result<std::optional<std::string>> read_table_bytes(const fs::path& path, std::size_t max_bytes) {
    auto bytes = read_regular_file(path, max_bytes);
    if (bytes) return std::move(*bytes);
    // Only a file that is not there counts as missing. Any other failure stays an error, so an
    // unreadable table is never taken for an absent one.
    if (bytes.error().io_code() == std::errc::no_such_file_or_directory) return std::nullopt;
    if (bytes.error().kind() != ErrorKind::Io) {
        return std::unexpected(AppError::invalid("{} {}", path_text(path), bytes.error().text()));
    }
    return std::unexpected(AppError::invalid(path_error_text(path, bytes.error().io_code())));
}

bool is_as_loaded(const std::optional<std::string>& bytes, const std::optional<std::string>& expected_hash) {
    // A snapshot of a missing file carries an empty hash, hence the two forms of "no file". A file
    // that has appeared since matches neither, as a fingerprint is never empty.
    if (!bytes) return !expected_hash || expected_hash->empty();
    return expected_hash && *expected_hash == fingerprint_of(*bytes);
}

Result<TableSnapshot> read_table_snapshot(const fs::path& path) {
    auto bytes = TRY(read_table_bytes(path));
    TableSnapshot snapshot;
    // An empty file differs from a missing one: it exists and has a fingerprint, but no records.
    if (!bytes) return snapshot;
    snapshot.exists = true;
    // The fingerprint and the records come from the same bytes, so a later
    // write can never be checked against a version other than the one shown.
    snapshot.hash = fingerprint_of(*bytes);
    auto records = read_kvr_csv(*bytes);
    if (!records) return std::unexpected(AppError::invalid("{}: {}", path_text(path), records.error()));
    snapshot.records = std::move(*records);
    return snapshot;
}

Result<CsvRows> read_csv_table(const fs::path& path) { return TRY(read_table_snapshot(path)).take_rows(); }

// Nothing is parsed, so a file that is not valid UTF-8 has a fingerprint too, and a change of line
// ends alone alters it.
Result<std::optional<std::string>> hash_file(const fs::path& path) {
    const auto bytes = TRY(read_table_bytes(path));
    if (!bytes) return std::nullopt;
    return fingerprint_of(*bytes);
}

Result<DataSet> read_kvr_tables(const fs::path& folder) {
    DataSet set;
    set.folder = path_text(folder);
    const auto suffixes = list_data_set_suffixes(folder);
    // Without a networth file the set has no suffix and no tables, even if other table files are
    // there.
    if (suffixes.empty()) return set;
    set.suffix = suffixes.front();
    for (const std::string_view table : kKvrTables) {
        auto snapshot = TRY(read_table_snapshot(kvr_table_path(folder, table, *set.suffix)));
        if (!snapshot.exists) continue;
        CsvRows rows = snapshot.take_rows();
        // The header can still be copied here because take_rows leaves it in the snapshot.
        TableFile file{snapshot.header(), std::move(rows), std::move(snapshot.hash)};
        set.files.emplace(std::string(table), std::move(file));
    }
    return set;
}

}  // namespace kz
