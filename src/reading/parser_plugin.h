// The parser-plugin format: how one institution's statement files are cut
// into transactions, balances and statement-level fields. Records hold the
// texts exactly as written; validation compiles and checks them.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "library/library_info.h"
#include "records/enums.h"
#include "records/record.h"

namespace kz {

// How a row's amount gets its sign. Auto is only a written value: effective_sign replaces it
// during validation with one of the other four, chosen from the groups and columns the plugin
// offers.
enum class Sign { Auto, DebitCredit, Signed, CrDr, Balance };

template <>
struct EnumTraits<Sign> {
    // The words are the spellings used in a plugin text, so changing one breaks plugins that
    // already use it. A sixth enumerator needs its own pair here and the array size raised.
    static constexpr std::string_view name = "Sign";
    static constexpr std::array<std::pair<Sign, std::string_view>, 5> words{{{Sign::Auto, "auto"},
                                                                            {Sign::DebitCredit, "debitCredit"},
                                                                            {Sign::Signed, "signed"},
                                                                            {Sign::CrDr, "crDr"},
                                                                            {Sign::Balance, "balance"}}};
};

// All texts are regular expressions. Validation wants the named groups date and description in
// pattern, plus at least one of amount, debit or credit; a balance or type group is optional but
// can change which sign rule Auto resolves to.
struct PdfSection {
    std::string start;
    std::vector<std::string> end;
    std::vector<std::string> ignore;
    std::string pattern;
};

// Which optional columns are set matters beyond reading cells: with sign left at Auto, a debit or
// credit column selects DebitCredit, otherwise a type column selects CrDr, otherwise a balance
// column selects Balance.
struct TableColumns {
    std::string date;
    std::string description;
    std::optional<std::string> amount;
    std::optional<std::string> debit;
    std::optional<std::string> credit;
    std::optional<std::string> balance;
    std::optional<std::string> type;
};

struct TableSection {
    std::optional<std::string> sheet;
    std::vector<std::string> headerContains;
    TableColumns columns;
};

// start is accepted only when fileTypes includes pdf, and end and ignore only together with start.
// Without start, pattern stands alone.
struct BalancesSection {
    std::string pattern;
    std::optional<std::string> start;
    std::vector<std::string> end;
    std::vector<std::string> ignore;
    // Holds a key of ParserPlugin::fields, not a pattern; validation reports a name that is not
    // among those keys.
    std::optional<std::string> dateField;
};

// "cr" and "credit": what a type text holds for money in, unless a plugin
// lists its own markers (an explicit empty list stays empty).
std::vector<std::string> default_credit_markers();

// fileTypes decides which sections must be there: pdf needs the pdf section, csv or excel needs
// table. Both are optional members because a plugin may serve one kind only, so the rule is
// enforced in check_file_types.
struct ParserPlugin {
    std::string name;
    std::string description;
    std::uint32_t version = 1;
    std::vector<FileType> fileTypes;
    std::vector<std::string> dateFormats;
    std::map<std::string, std::string> fields;  // ordered by name, byte by byte
    std::optional<std::string> openingBalance;
    std::optional<PdfSection> pdf;
    std::optional<TableSection> table;
    Sign sign = Sign::Auto;
    std::vector<std::string> creditMarkers = default_credit_markers();
    std::vector<std::string> skip;
    std::optional<BalancesSection> balances;
    std::optional<LibraryInfo> library;
};

template <>
struct RecordTraits<PdfSection> {
    static constexpr std::string_view name = "PdfSection";
    static constexpr bool refuse_unknown = true;
    // start and pattern are required because compile_pdf cannot build a section without them; end
    // and ignore may be left out and are then empty lists.
    static constexpr auto fields = std::make_tuple(
        field("start", &PdfSection::start, kRequired), field("end", &PdfSection::end),
        field("ignore", &PdfSection::ignore), field("pattern", &PdfSection::pattern, kRequired));
};

template <>
struct RecordTraits<TableColumns> {
    static constexpr std::string_view name = "TableColumns";
    static constexpr bool refuse_unknown = true;
    // The need for at least one of amount, debit and credit spans three fields and cannot be
    // marked on a single one, so validate_parser_plugin checks it.
    static constexpr auto fields = std::make_tuple(
        field("date", &TableColumns::date, kRequired), field("description", &TableColumns::description, kRequired),
        field("amount", &TableColumns::amount), field("debit", &TableColumns::debit),
        field("credit", &TableColumns::credit), field("balance", &TableColumns::balance),
        field("type", &TableColumns::type));
};

template <>
struct RecordTraits<TableSection> {
    static constexpr std::string_view name = "TableSection";
    static constexpr bool refuse_unknown = true;
    static constexpr auto fields =
        std::make_tuple(field("sheet", &TableSection::sheet), field("headerContains", &TableSection::headerContains),
                        field("columns", &TableSection::columns, kRequired));
};

template <>
struct RecordTraits<BalancesSection> {
    static constexpr std::string_view name = "BalancesSection";
    static constexpr bool refuse_unknown = true;
    static constexpr auto fields = std::make_tuple(
        field("pattern", &BalancesSection::pattern, kRequired), field("start", &BalancesSection::start),
        field("end", &BalancesSection::end), field("ignore", &BalancesSection::ignore),
        field("dateField", &BalancesSection::dateField));
};

template <>
struct RecordTraits<ParserPlugin> {
    static constexpr std::string_view name = "ParserPlugin";
    static constexpr bool refuse_unknown = true;
    // kRequired covers presence only. A blank name or an empty fileTypes list is caught later, by
    // validate_parser_plugin. A new member of ParserPlugin needs an entry here to be part of the
    // format.
    static constexpr auto fields = std::make_tuple(
        field("name", &ParserPlugin::name, kRequired), field("description", &ParserPlugin::description),
        field("version", &ParserPlugin::version), field("fileTypes", &ParserPlugin::fileTypes, kRequired),
        field("dateFormats", &ParserPlugin::dateFormats), field("fields", &ParserPlugin::fields),
        field("openingBalance", &ParserPlugin::openingBalance), field("pdf", &ParserPlugin::pdf),
        field("table", &ParserPlugin::table), field("sign", &ParserPlugin::sign),
        field("creditMarkers", &ParserPlugin::creditMarkers), field("skip", &ParserPlugin::skip),
        field("balances", &ParserPlugin::balances), field("library", &ParserPlugin::library));
};

// Reads a plugin text. The error is the reader's message with its line and
// column; there is no partly read plugin.
std::expected<ParserPlugin, std::string> parser_plugin_from_yaml(std::string_view text);

}  // namespace kz
