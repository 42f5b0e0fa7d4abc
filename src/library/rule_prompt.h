// The prompt with which a user asks an AI assistant to write or improve a
// rule plugin. Besides the task, usage notes, output rules and format guide
// it shows what the rules give the stored rows: a count per classification
// always, and the rows themselves only when the user agreed to share them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "records/record.h"

namespace kz {

struct RulePromptRequest {
    std::optional<std::string> fileName;
    std::string newName;
    std::string request;
    std::optional<std::string> currentYaml;
    bool includeTransactions = false;
};

template <>
struct RecordTraits<RulePromptRequest> {
    static constexpr std::string_view name = "RulePromptRequest";
    static constexpr auto fields = std::make_tuple(
        field("fileName", &RulePromptRequest::fileName), field("newName", &RulePromptRequest::newName),
        field("request", &RulePromptRequest::request), field("currentYaml", &RulePromptRequest::currentYaml),
        field("includeTransactions", &RulePromptRequest::includeTransactions, kRequired));
};

struct RulePromptRow {
    std::string description;
    double amount = 0;
    std::optional<std::string> label;
    bool balance = false;
};

struct RulePromptLayout {
    std::string new_name;
    std::string plugin_path;
    std::string request;
    std::vector<std::string> problems;
    std::vector<std::string> parser_files;
    std::vector<std::pair<std::string, std::size_t>> label_counts;  // by label, byte order
    std::optional<std::string> current_text;
    std::size_t stored_count = 0;
    std::optional<std::vector<RulePromptRow>> rows;
    bool updating = false;
};

inline constexpr std::size_t kUncategorisedCap = 200;
inline constexpr std::size_t kExampleCap = 100;
inline constexpr std::size_t kDescriptionCap = 140;

std::string build_rule_plugin_prompt(const RulePromptLayout& layout);

// "in|out|balance {abs amount:.2} | {description}".
std::string example_row_line(const RulePromptRow& row);

std::vector<std::string> quote_names_in_backticks(const std::vector<std::string>& names);

}  // namespace kz
