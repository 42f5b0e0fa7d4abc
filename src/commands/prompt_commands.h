// The commands behind the plugin editors' AI help and password choice:
// build_prompt and build_rule_prompt settle which plugin file a prompt is
// about, which draft it shows and what that draft's problems are, and hand
// the layout to the prompt builders; resolve_password names the statement
// password a choice stands for.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/error.h"
#include "config/config_file.h"
#include "config/store.h"
#include "library/parser_prompt.h"
#include "library/rule_prompt.h"
#include "reading/passwords.h"
#include "store/queries.h"
#include "rules/classify.h"

namespace kz {

// What build_prompt hands to its blocking job.
struct ParserPromptInput {
    std::string newName;
    std::string statementsPath;
    std::string request;
    std::vector<EmailAccount> accounts;
    std::string pluginPath;
    std::vector<std::string> problems;
    std::optional<std::string> sampleFile;
    std::optional<PreviewResults> previewResults;
    std::optional<std::string> draft;
    PasswordSource password;
    bool includeSample = false;
    bool updating = false;
    bool mentionPassword = false;
};

// The text when one of its lines begins with any of `words` at its very
// start; none otherwise.
std::optional<std::string> draft_with_line_start(const std::optional<std::string>& text,
                                                 std::initializer_list<std::string_view> words);

// "pdf:" or "table:": a new parser draft is shown once it has reading rules.
std::optional<std::string> draft_with_reading_rules(const std::optional<std::string>& text);

bool any_sender_has_file_password(const std::vector<EmailAccount>& accounts);

// Everything up to the job: the plugin file, the draft, its problems and the
// password flag. Writes the format guides.
Result<ParserPromptInput> prepare_parser_prompt(Store& store, PromptRequest req);

// The job: the text sample when asked for, then the layout.
Result<std::string> build_prompt_blocking(ParserPromptInput input, const SecretReader& read_secret);

// The label of each row under the rules, none where no rule matches; stored
// classifications play no part.
std::vector<std::optional<std::string>> classify_rows_for_prompt(const StoredRows& rows,
                                                                 const RulePlugins& plugins);

std::vector<RulePromptRow> collect_rule_prompt_rows(const StoredRows& rows,
                                                    const std::vector<std::optional<std::string>>& labels);

// The body of build_rule_prompt.
Result<std::string> prepare_rule_prompt(Store& store, RulePromptRequest req);

// The body of resolve_password: a single candidate is the answer without
// opening any file; otherwise the first that opens it, none when none does.
Result<std::optional<std::string>> resolve_statement_password(Store& store, const PasswordSource& source,
                                                              const std::optional<std::string>& file_path,
                                                              const SecretReader& read_secret);

}  // namespace kz
