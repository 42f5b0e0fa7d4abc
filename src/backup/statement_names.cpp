#include "backup/statement_names.h"

#include <openssl/evp.h>

#include <memory>

#include "backup/backup_import.h"
#include "backup/folder_paths.h"
#include "backup/manifest.h"
#include "reading/utf8.h"
#include "store/database.h"
#include "store/row_identity.h"

namespace kz {
namespace fs = std::filesystem;
namespace {

bool is_ascii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// The hash the store gives a statement file (file_hash), taken a piece at a
// time so that a large entry costs no memory; the reader checks its size
// and checksum as for the write.
Result<std::string> entry_hash(const ZipReader& zip, const ZipEntry& entry) {
    auto stream = zip.stream(entry);
    if (!stream) return std::unexpected(zip_entry_error(stream.error()));
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        return std::unexpected(AppError::io_message("SHA-256 is not available"));
    }
    std::string piece(std::size_t(1) << 20, '\0');
    while (true) {
        const auto got = stream->read(piece.data(), piece.size());
        if (!got) return std::unexpected(zip_entry_error(got.error()));
        if (*got == 0) break;
        EVP_DigestUpdate(context.get(), piece.data(), *got);
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    return hex_lower(std::string_view(reinterpret_cast<const char*>(digest), length));
}

// The path a statement file of these bytes had where the backup was made:
// a stored statement's, else a file a later version is read in place of.
// A store that cannot answer (damaged, of another shape) knows none.
std::optional<std::string> stored_path(Connection& store, const std::string& hash) {
    for (const char* sql : {"SELECT file_path FROM statements WHERE file_hash = ?1",
                            "SELECT file_path FROM replaced_statements WHERE file_hash = ?1"}) {
        auto select = store.prepare_cached(sql);
        if (!select || !(*select)->bind(1, std::string_view(hash))) continue;
        const auto found = (*select)->step();
        if (!found || !*found) continue;
        if (auto text = (*select)->text(0)) return std::move(*text);
    }
    return std::nullopt;
}

// Moves `entry` to `path` unless another entry has that path: two entries
// of the same bytes, the store naming only one file.
void take_path(Restorable& entry, std::string path, std::set<std::string>& taken) {
    if (taken.contains(path)) return;
    taken.erase(entry.path);
    taken.insert(path);
    entry.path = std::move(path);
}

}  // namespace

std::optional<std::string> path_named_by_store(std::string_view entry_path, std::string_view stored) {
    const auto entry = path_components(entry_path);
    const auto named = path_components(stored);
    if (entry.size() < 2 || entry[0] != "Statements" || named.size() < entry.size() - 1) return std::nullopt;
    std::string out = "Statements";
    for (std::size_t i = 1; i < entry.size(); ++i) {
        const std::string& part = named[named.size() - (entry.size() - i)];
        if (is_ascii(entry[i]) && part != entry[i]) return std::nullopt;
        out += "/" + part;
    }
    // No "..", ".", root, NUL nor broken UTF-8 from a store that is outside input too.
    if (first_invalid_utf8(out) || safe_entry_path(out) != out) return std::nullopt;
    return out;
}

Result<std::vector<Restorable>> named_from_store(const ZipReader& zip, std::vector<Restorable> legacy,
                                                 const fs::path& database, std::set<std::string> taken) {
    if (legacy.empty() || database.empty()) return legacy;
    auto store = Connection::open_immutable(database);
    if (!store) return legacy;
    for (const Restorable& r : legacy) taken.insert(r.path);
    for (Restorable& r : legacy) {
        const auto stored = stored_path(*store, TRY(entry_hash(zip, *r.entry)));
        const auto named = stored ? path_named_by_store(r.path, *stored) : std::nullopt;
        if (named) take_path(r, *named, taken);
    }
    return legacy;
}

}  // namespace kz
