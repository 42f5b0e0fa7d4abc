// The work of apply_rules: every rule plugin over every stored row, after a
// backup of the database.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "app/error.h"
#include "records/record.h"

namespace kz {

// Carries the outcome of one run over the stored rows from apply_rules_to_database to its caller,
// with a record description that gives each member its outside name.
struct ApplyRulesSummary {
    // The function fills this struct by position, so swapping two of these counters would compile
    // and silently report one as the other.
    std::uint64_t total = 0;
    std::uint64_t categorised = 0;
    std::uint64_t income = 0;
    std::uint64_t expense = 0;
    std::uint64_t ignored = 0;
    std::uint64_t networth = 0;
    std::vector<std::string> rule_files;
    std::vector<std::string> rule_problems;
    std::string backup;
};

template <>
struct RecordTraits<ApplyRulesSummary> {
    static constexpr std::string_view name = "ApplyRulesSummary";
    static constexpr auto fields = std::make_tuple(
        field("total", &ApplyRulesSummary::total), field("categorised", &ApplyRulesSummary::categorised),
        field("income", &ApplyRulesSummary::income), field("expense", &ApplyRulesSummary::expense),
        field("ignored", &ApplyRulesSummary::ignored), field("networth", &ApplyRulesSummary::networth),
        field("ruleFiles", &ApplyRulesSummary::rule_files), field("ruleProblems", &ApplyRulesSummary::rule_problems),
        field("backup", &ApplyRulesSummary::backup));
};

// Fails without writing a row when the plugins folder cannot be listed, no database exists or the
// backup fails; a plugin that did not load is reported in rule_problems instead.
Result<ApplyRulesSummary> apply_rules_to_database(const std::filesystem::path& database_path,
                                                  const std::filesystem::path& plugins_folder);

}  // namespace kz
