// Checking a read parser plugin as a whole: every problem in one ordered
// list, or the checked form that the parser engine runs.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "reading/parser_plugin.h"
#include "reading/pattern.h"

namespace kz {

struct CompiledPdfSection {
    Pattern start;
    std::vector<Pattern> end;
    std::vector<Pattern> ignore;
    Pattern pattern;
};

struct CompiledBalancesSection {
    Pattern pattern;
    std::optional<Pattern> start;
    std::vector<Pattern> end;
    std::vector<Pattern> ignore;
};

struct LoadedParserPlugin {
    ParserPlugin plugin;                                // as read, nothing trimmed
    std::vector<std::pair<std::string, Pattern>> fields;  // by name, byte order
    std::optional<Pattern> openingBalance;
    std::optional<CompiledPdfSection> pdf;
    std::optional<CompiledBalancesSection> balances;
    std::vector<Pattern> skip;
    Sign sign = Sign::Signed;  // the effective sign, never auto
};

using ProblemList = std::vector<std::string>;
using PluginCheck = std::expected<LoadedParserPlugin, ProblemList>;

// Reads and validates a plugin text; a reading error is the only problem.
PluginCheck compile_parser_plugin(std::string_view text);

PluginCheck validate_parser_plugin(ParserPlugin plugin);

// "{name}: invalid regex: {message}" is appended when the pattern is refused.
std::optional<Pattern> compile_pattern(std::string_view name, std::string_view text, ProblemList& problems);

std::optional<std::pair<std::string, Pattern>> compile_field_pattern(const std::string& name,
                                                                     const std::string& text,
                                                                     ProblemList& problems);

// Every item is compiled, also after a failure; item i is named prefix[i].
std::vector<Pattern> compile_pattern_list(const std::vector<std::string>& texts, std::string_view prefix,
                                          ProblemList& problems);

}  // namespace kz
