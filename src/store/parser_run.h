// A saved parser plugin over a statement file or a folder of them: every file
// of the plugin's kinds is read, stored and classified, after a backup.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/error.h"
#include "reading/parser_validation.h"
#include "reading/passwords.h"
#include "records/record.h"
#include "store/read_with_parser.h"

namespace kz {

struct ParseRunResult {
    std::string database;
    std::vector<FileParseResult> files;
    std::vector<std::string> rule_files;
    std::vector<std::string> rule_problems;
    std::optional<std::string> backup;
};

template <>
struct RecordTraits<ParseRunResult> {
    static constexpr std::string_view name = "ParseRunResult";
    static constexpr auto fields = std::make_tuple(
        field("database", &ParseRunResult::database), field("files", &ParseRunResult::files),
        field("ruleFiles", &ParseRunResult::rule_files), field("ruleProblems", &ParseRunResult::rule_problems),
        field("backup", &ParseRunResult::backup));
};

struct ParserRunInputs {
    std::string statements_path;
    LoadedParserPlugin plugin;
    std::filesystem::path plugins_folder;
    std::filesystem::path database_path;
    std::vector<PasswordSender> senders;
    std::string file_name;
    PasswordChoice password;
    bool replace_other = false;
};

Result<ParseRunResult> run_plugin_blocking(const ParserRunInputs& inputs, const SecretReader& read_secret);

}  // namespace kz
