/*
 * Takes the bytes of one statement file to stored, classified rows in two steps. The first hashes,
 * unlocks and parses the file without touching the database; the second takes that outcome and a
 * connection and decides whether anything is stored. The hash of the bytes is the statement's
 * identity and ties the two steps together. A file passed over for a known reason gives 0 rows and
 * a text in `skipped`, while a failure comes back as an error text.
 */
#include "store/read_with_parser.h"

#include <fmt/format.h>
#include <openssl/evp.h>

#include "app/atomic_file.h"
#include "app/unicode_text.h"
#include "reading/parser_engine.h"
#include "store/apply_classification.h"
#include "store/row_identity.h"
#include "store/statement_versions.h"

namespace kz {

std::string file_hash(std::string_view bytes) {
    // Fetched once: SHA256() looks the digest up on every call, under a lock
    // that every thread hashing statement files then waits for.
    static EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, sha256, nullptr);
    // Only the first `length` bytes of the buffer are filled: 32 for SHA-256, which gives 64 hex
    // digits.
    return hex_lower(std::string_view(reinterpret_cast<const char*>(digest), length));
}

bool file_has_identity(const std::filesystem::path& path, std::string_view hash) {
    std::error_code ec;
    // symlink_status does not follow links, so a link to a matching file does not count, and
    // nothing but a regular file is opened. With `ec` given, a missing path gives false rather
    // than an exception.
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec))) return false;
    const auto bytes = read_file(path);
    return bytes && file_hash(*bytes) == hash;
}

StatementContent statement_content(const ParseOutput& output) {
    StatementContent content;
    content.fields = output.fields;
    content.rows.reserve(output.rows.size());
    for (const ParsedRow& r : output.rows) {
        content.rows.push_back(StatementRow{r.seq, r.rowType, r.date, std::string(r.description), r.debit, r.credit, r.amount,
                                            r.balance, r.page});
    }
    // `refused` holds indices into `unmatched`, so a refused line is counted among the unmatched
    // ones too.
    for (const std::size_t i : output.refused) {
        const UnmatchedLine& line = output.unmatched[i];
        content.refused.push_back(
            {line.page, std::string(first_characters(line.text, kMaxRefusedRowText)), line.reason});
    }
    return content;
}

DbResult<StoredStatementCounts> store_and_classify(Connection& connection, std::string_view hash,
                                                   const std::filesystem::path& path, std::string_view plugin_file,
                                                   const StatementContent& content, const RulePlugins& rules,
                                                   const CarriedRowIds& carried) {
    // Rows and their classification are committed as one: a failure in either returns before the
    // commit.
    auto unit = TRY(Transaction::begin(connection));
    StoredStatementCounts stored;
    stored.rows = TRY(save_statement(connection, hash, path, plugin_file, content, carried));
    // Must follow save_statement: the rows to classify are found by the statement's hash.
    stored.counts = TRY(apply_classification(connection, rules, std::string(hash)));
    stored.not_read = content.refused.size();
    if (!content.refused.empty()) {
        const RefusedRow& first = content.refused.front();
        stored.first_not_read = fmt::format("{} ({})", first.text, first.reason);
    }
    TRY(unit.commit());
    return stored;
}

namespace {

// The longest of the prefixes that begins the file's name.
std::optional<std::string_view> sender_prefix_of(const std::vector<std::string>& prefixes,
                                                 const std::filesystem::path& path) {
    const std::string name = path_text(path.filename());
    std::optional<std::string_view> longest;
    for (const std::string& prefix : prefixes) {
        // With prefixes "ab" and "abc", the file "abcd.pdf" gives "abc". The result is a view into
        // `prefixes`, which must outlive it.
        if (name.starts_with(prefix) && (!longest || prefix.size() > longest->size())) longest = prefix;
    }
    return longest;
}

}  // namespace

// None both when the plugin has no table and when its table names no sheet.
std::optional<std::string> plugin_sheet(const LoadedParserPlugin& plugin) {
    const auto& table = plugin.plugin.table;
    return table ? table->sheet : std::nullopt;
}

ParsedStatement parse_statement(const ParserRun& run, const std::filesystem::path& path, std::string_view bytes,
                                const PasswordCandidates& candidates) {
    // The empty error is a placeholder that both branches below overwrite. The hash is kept even
    // when unlocking or parsing fails, since store_parsed_statement looks it up before it looks at
    // the output.
    ParsedStatement parsed{file_hash(bytes), std::unexpected(std::string())};
    auto document = resolve_pdf_password(path, bytes, candidates, plugin_sheet(run.plugin));
    if (!document) {
        parsed.output = std::unexpected(std::move(document.error()));
    } else {
        parsed.output = run_parser_plugin(run.plugin, *document);
    }
    return parsed;
}

std::expected<std::uint64_t, std::string> store_parsed_statement(Connection& connection, const ParserRun& run,
                                                                 const std::filesystem::path& path,
                                                                 const ParsedStatement& parsed,
                                                                 FileParseResult& result) {
    auto stored = plugin_of_statement(connection, parsed.hash);
    if (!stored) return std::unexpected(stored.error().text());
    // Checked before the parse outcome, so a file already stored by another plugin is skipped even
    // if this parser failed on it. One stored by this same plugin goes on and is stored again.
    if (*stored && **stored != run.plugin_file && !run.replace_other) {
        result.skipped = fmt::format("already read by {}", **stored);
        result.stored_by = **stored;
        return 0;
    }
    if (!parsed.output) return std::unexpected(parsed.output.error());
    const ParseOutput& output = *parsed.output;
    // Set before the check for rows, so a file without rows still reports its unmatched lines.
    result.unmatched = output.unmatched.size();
    if (output.rows.empty()) {
        result.skipped = std::string(kNoRowsSkipped);
        return 0;
    }
    auto saved = store_statement_version(connection, sender_prefix_of(run.sender_prefixes, path), parsed.hash, path,
                                         run.plugin_file, statement_content(output), run.rules);
    if (!saved) return std::unexpected(saved.error().text());
    // Another copy stands for this statement, so the counts below stay unset.
    if (saved->replaced_by) {
        result.skipped = fmt::format("{} is another copy of this statement and is read in its place", *saved->replaced_by);
        return 0;
    }
    result.categorised = saved->stored.counts.categorised;
    result.networth = saved->stored.counts.networth != 0;
    return saved->stored.rows;
}

std::expected<std::uint64_t, std::string> read_statement_with_parser(Connection& connection, const ParserRun& run,
                                                                     const std::filesystem::path& path,
                                                                     std::string_view bytes,
                                                                     const PasswordCandidates& candidates,
                                                                     FileParseResult& result) {
    return store_parsed_statement(connection, run, path, parse_statement(run, path, bytes, candidates), result);
}

}  // namespace kz
