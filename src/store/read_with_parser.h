// One statement file read with a parser plugin the user chose, whatever
// sender it came from: stored and classified unless another plugin's
// statement of the same file must be kept.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reading/parse_output.h"
#include "reading/parser_validation.h"
#include "reading/passwords.h"
#include "records/record.h"
#include "rules/classify.h"
#include "store/apply_classification.h"
#include "store/database.h"
#include "store/statement_storage.h"

namespace kz {

struct FileParseResult {
    std::string path;
    std::string relative;
    std::uint64_t transactions = 0;
    std::uint64_t categorised = 0;
    bool networth = false;
    std::uint64_t unmatched = 0;
    std::optional<std::string> error;
    std::optional<std::string> skipped;
    std::optional<std::string> stored_by;

    bool operator==(const FileParseResult&) const = default;
};

template <>
struct RecordTraits<FileParseResult> {
    static constexpr std::string_view name = "FileParseResult";
    static constexpr auto fields = std::make_tuple(
        field("path", &FileParseResult::path), field("relative", &FileParseResult::relative),
        field("transactions", &FileParseResult::transactions), field("categorised", &FileParseResult::categorised),
        field("networth", &FileParseResult::networth), field("unmatched", &FileParseResult::unmatched),
        field("error", &FileParseResult::error), field("skipped", &FileParseResult::skipped),
        field("storedBy", &FileParseResult::stored_by));
};

inline constexpr std::string_view kNoRowsSkipped =
    "this parser read no rows from it (probably another institution's statement); nothing was changed";

// The lower-case hexadecimal SHA-256 of a file's bytes: its statement identity.
std::string file_hash(std::string_view bytes);

// Whether `path` is a regular file, not a link, whose bytes have the
// identity `hash`: whether a statement's recorded file still holds it.
bool file_has_identity(const std::filesystem::path& path, std::string_view hash);

// What the store keeps of a parser's output.
StatementContent statement_content(const ParseOutput& output);

// The sheet a plugin's table section names, if any.
std::optional<std::string> plugin_sheet(const LoadedParserPlugin& plugin);

struct StoredStatementCounts {
    std::uint64_t rows = 0;
    ClassificationCounts counts;
    // The rows of the file not read, and the first of them as the month's
    // row names it: the user is told of them where the statement is counted.
    std::uint64_t not_read = 0;
    std::string first_not_read;
};

// Stores a read statement and classifies its rows as one unit: a failure, or
// a kill between the two, never leaves the rows stored but unclassified,
// which later runs would count as read and never classify. Inside a batch
// transaction it is a savepoint of the batch.
DbResult<StoredStatementCounts> store_and_classify(Connection& connection, std::string_view hash,
                                                   const std::filesystem::path& path, std::string_view plugin_file,
                                                   const StatementContent& content, const RulePlugins& rules,
                                                   const CarriedRowIds& carried = {});

struct ParserRun {
    const LoadedParserPlugin& plugin;
    std::string_view plugin_file;
    bool replace_other = false;
    const RulePlugins& rules;
    // The name prefixes of the watched senders' statement files: a file
    // named with one is compared with that sender's other statements
    // (store_statement_version).
    std::vector<std::string> sender_prefixes = {};
};

// A statement file read and parsed but not stored: the part of reading a
// file with a parser that needs no database, so that worker threads can do
// it while one writer stores.
struct ParsedStatement {
    std::string hash;
    std::expected<ParseOutput, std::string> output;
};

ParsedStatement parse_statement(const ParserRun& run, const std::filesystem::path& path, std::string_view bytes,
                                const PasswordCandidates& candidates);

// The writer's part: a statement another plugin stored is kept unless the
// run replaces it, a failure or a file without rows stores nothing, nor
// does an earlier version of a stored statement, else it is stored and
// classified. The number of rows stored (0 when skipped, with
// `result.skipped` saying why), or the message of the failure for
// `result.error`.
std::expected<std::uint64_t, std::string> store_parsed_statement(Connection& connection, const ParserRun& run,
                                                                 const std::filesystem::path& path,
                                                                 const ParsedStatement& parsed,
                                                                 FileParseResult& result);

// Both parts on one thread; the caller goes on with its next file either way.
std::expected<std::uint64_t, std::string> read_statement_with_parser(Connection& connection, const ParserRun& run,
                                                                     const std::filesystem::path& path,
                                                                     std::string_view bytes,
                                                                     const PasswordCandidates& candidates,
                                                                     FileParseResult& result);

}  // namespace kz
