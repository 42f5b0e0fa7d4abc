// What reading statement files reports: per account, and for files added by
// hand.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/received_file.h"
#include "records/record.h"

namespace kz {

// Counts start at zero and both lists start empty, so a default-made summary already reads as a
// run that took in nothing.
struct ImportSummary {
    std::uint64_t parsed = 0;
    std::uint64_t already_parsed = 0;
    std::uint64_t no_parser = 0;
    std::uint64_t rows = 0;
    std::uint64_t categorised = 0;
    std::uint64_t networth = 0;
    std::vector<std::string> errors;
    // One text a stored statement with rows not read, naming its file.
    std::vector<std::string> not_read;

    // Compares member by member, and the two lists element by element, so the same errors in
    // another order make two summaries unequal.
    bool operator==(const ImportSummary&) const = default;
};

struct AccountSummary {
    std::string account;
    ImportSummary summary;

    bool operator==(const AccountSummary&) const = default;
};

struct AddStatementsResult {
    std::vector<ReceivedFile> files;
    bool parser_linked = false;
    ImportSummary summary;
};

// Must be declared before anything uses RecordTraits for ImportSummary, since C++ allows no
// specialisation once the general template was instantiated for the type.
template <>
struct RecordTraits<ImportSummary> {
    static constexpr std::string_view name = "ImportSummary";
    // The outside names are spelled by hand in camel case, so already_parsed is paired with
    // alreadyParsed. Renaming a member leaves its outside name alone, and a new member joins the
    // tuple only when it is added here.
    static constexpr auto fields = std::make_tuple(
        field("parsed", &ImportSummary::parsed), field("alreadyParsed", &ImportSummary::already_parsed),
        field("noParser", &ImportSummary::no_parser), field("rows", &ImportSummary::rows),
        field("categorised", &ImportSummary::categorised), field("networth", &ImportSummary::networth),
        field("errors", &ImportSummary::errors), field("notRead", &ImportSummary::not_read));
};

template <>
struct RecordTraits<AccountSummary> {
    static constexpr std::string_view name = "AccountSummary";
    static constexpr auto fields =
        std::make_tuple(field("account", &AccountSummary::account), field("summary", &AccountSummary::summary));
};

template <>
struct RecordTraits<AddStatementsResult> {
    static constexpr std::string_view name = "AddStatementsResult";
    static constexpr auto fields =
        std::make_tuple(field("files", &AddStatementsResult::files),
                        field("parserLinked", &AddStatementsResult::parser_linked),
                        field("summary", &AddStatementsResult::summary));
};

}  // namespace kz
