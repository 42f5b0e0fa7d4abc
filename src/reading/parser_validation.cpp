/*
 * Turns a plugin text into a LoadedParserPlugin or a list of its problems. compile_parser_plugin
 * reads the YAML and stops there if that fails; validate_parser_plugin then compiles the patterns,
 * checks the sections against each other and settles the sign rule. One ProblemList is handed
 * through the helpers, which append to it and carry on, so a single run can report several
 * mistakes. One problem is enough to withhold the plugin.
 */
#include "reading/parser_validation.h"

#include <fmt/format.h>

#include <algorithm>

#include "app/unicode_text.h"

namespace kz {
namespace {

bool lists(const std::vector<FileType>& types, FileType t) {
    return std::find(types.begin(), types.end(), t) != types.end();
}

// What the plugin can give the sign step, from pdf.pattern's groups and the
// table's columns alike.
struct AvailableValues {
    // True when either of the two is offered; a plugin need not have both.
    bool debit_credit = false;
    bool amount = false;
    bool balance = false;
    bool type = false;
};

// Merges both sections with "or", because a plugin has one sign rule for all its file types. A pdf
// pattern with amount and a table with a debit column together set amount and debit_credit, which
// makes Auto resolve to DebitCredit.
AvailableValues available_values(const std::optional<CompiledPdfSection>& pdf,
                                 const std::optional<TableSection>& table) {
    AvailableValues v;
    if (pdf) {
        const Pattern& p = pdf->pattern;
        v.debit_credit = p.has_group("debit") || p.has_group("credit");
        v.amount = p.has_group("amount");
        v.balance = p.has_group("balance");
        v.type = p.has_group("type");
    }
    if (table) {
        const TableColumns& c = table->columns;
        v.debit_credit = v.debit_credit || c.debit || c.credit;
        v.amount = v.amount || c.amount.has_value();
        v.balance = v.balance || c.balance.has_value();
        v.type = v.type || c.type.has_value();
    }
    return v;
}

// A written rule is kept even if the values do not support it; check_sign_needs reports that. For
// Auto the order of the tests decides: amount, type and balance together give CrDr, amount and
// balance give Balance, and amount alone gives Signed.
Sign effective_sign(Sign written, const AvailableValues& v) {
    if (written != Sign::Auto) return written;
    if (v.debit_credit) return Sign::DebitCredit;
    if (v.type) return Sign::CrDr;
    if (v.balance) return Sign::Balance;
    return Sign::Signed;
}

// Adds at most one problem: the value special to the rule is tested first, the amount only after
// it. Debit or credit values count as an amount here, so Signed also accepts a plugin that has
// only those.
void check_sign_needs(Sign sign, const AvailableValues& v, ProblemList& problems) {
    const bool some_amount = v.amount || v.debit_credit;
    switch (sign) {
        case Sign::DebitCredit:
            if (!v.debit_credit) problems.emplace_back("sign: debitCredit needs debit/credit values");
            break;
        case Sign::Signed:
            if (!some_amount) problems.emplace_back("sign: needs an amount value");
            break;
        case Sign::CrDr:
            if (!v.type) {
                problems.emplace_back("sign: crDr needs a type value");
            } else if (!some_amount) {
                problems.emplace_back("sign: needs an amount value");
            }
            break;
        case Sign::Balance:
            if (!v.balance) {
                problems.emplace_back("sign: balance needs a balance value");
            } else if (!some_amount) {
                problems.emplace_back("sign: needs an amount value");
            }
            break;
        case Sign::Auto: break;  // resolved before this point
    }
}

std::optional<CompiledBalancesSection> compile_balances(const BalancesSection& b, ProblemList& problems) {
    auto end = compile_pattern_list(b.end, "balances.end", problems);
    auto ignore = compile_pattern_list(b.ignore, "balances.ignore", problems);
    std::optional<Pattern> start;
    // Tells a start that was never written, which is fine, from one that did not compile. Both
    // leave the optional empty, but only the second must drop the section.
    bool start_ok = true;
    if (b.start) {
        start = compile_pattern("balances.start", *b.start, problems);
        start_ok = start.has_value();
    }
    auto pattern = compile_pattern("balances.pattern", b.pattern, problems);
    // Returns only after all the patterns were tried, so a broken start does not hide a broken
    // pattern.
    if (!pattern || !start_ok) return std::nullopt;
    return CompiledBalancesSection{std::move(*pattern), std::move(start), std::move(end), std::move(ignore)};
}

std::optional<CompiledPdfSection> compile_pdf(const PdfSection& pdf, ProblemList& problems) {
    auto start = compile_pattern("pdf.start", pdf.start, problems);
    auto end = compile_pattern_list(pdf.end, "pdf.end", problems);
    auto ignore = compile_pattern_list(pdf.ignore, "pdf.ignore", problems);
    auto pattern = compile_pattern("pdf.pattern", pdf.pattern, problems);
    // A bad entry in end or ignore does not drop the section, so its groups can still be checked;
    // the recorded problem rejects the plugin in the end.
    if (!start || !pattern) return std::nullopt;
    return CompiledPdfSection{std::move(*start), std::move(end), std::move(ignore), std::move(*pattern)};
}

// The caller must make sure p.balances is set, as it is dereferenced without a test.
void check_balances_structure(const ParserPlugin& p, ProblemList& problems) {
    const BalancesSection& b = *p.balances;
    if (b.start && !lists(p.fileTypes, FileType::Pdf)) {
        problems.emplace_back("balances.start: only works for PDF statements (fileTypes has no pdf)");
    } else if (!b.start && (!b.end.empty() || !b.ignore.empty())) {
        problems.emplace_back("balances.end / balances.ignore: only used with balances.start");
    }
}

void check_file_types(const ParserPlugin& p, ProblemList& problems) {
    if (p.fileTypes.empty()) {
        problems.emplace_back("fileTypes: list at least one of pdf, csv, excel");
        return;
    }
    // The two section checks are independent: fileTypes of pdf and csv with neither section gives
    // two problems.
    if (lists(p.fileTypes, FileType::Pdf) && !p.pdf) {
        problems.emplace_back("pdf: required because fileTypes includes pdf");
    }
    if ((lists(p.fileTypes, FileType::Csv) || lists(p.fileTypes, FileType::Excel)) && !p.table) {
        problems.emplace_back("table: required because fileTypes includes csv or excel");
    }
}

void check_pdf_groups(const Pattern& pattern, ProblemList& problems) {
    for (const char* group : {"date", "description"}) {
        if (!pattern.has_group(group)) problems.push_back(fmt::format("pdf.pattern: needs a (?P<{}>...) group", group));
    }
    if (!pattern.has_group("amount") && !pattern.has_group("debit") && !pattern.has_group("credit")) {
        problems.emplace_back("pdf.pattern: needs an amount, debit or credit group");
    }
}

}  // namespace

std::optional<Pattern> compile_pattern(std::string_view name, std::string_view text, ProblemList& problems) {
    auto pattern = Pattern::compile(text);
    if (!pattern) {
        problems.push_back(fmt::format("{}: invalid regex: {}", name, pattern.error()));
        return std::nullopt;
    }
    return std::move(*pattern);
}

std::optional<std::pair<std::string, Pattern>> compile_field_pattern(const std::string& name,
                                                                     const std::string& text,
                                                                     ProblemList& problems) {
    auto pattern = compile_pattern(fmt::format("fields.{}", name), text, problems);
    if (!pattern) return std::nullopt;
    return std::pair<std::string, Pattern>(name, std::move(*pattern));
}

// Problems name the zero-based position, so a bad second entry of skip is reported as "skip[1]".
// Failed entries are left out, so positions in the result need not match those in texts.
std::vector<Pattern> compile_pattern_list(const std::vector<std::string>& texts, std::string_view prefix,
                                          ProblemList& problems) {
    std::vector<Pattern> out;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (auto p = compile_pattern(fmt::format("{}[{}]", prefix, i), texts[i], problems)) out.push_back(std::move(*p));
    }
    return out;
}

PluginCheck validate_parser_plugin(ParserPlugin plugin) {
    ProblemList problems;
    if (plugin.library) problems = validate_library_section(*plugin.library);

    std::vector<std::pair<std::string, Pattern>> fields;
    for (const auto& [name, text] : plugin.fields) {  // the map keeps byte order
        if (auto f = compile_field_pattern(name, text, problems)) fields.push_back(std::move(*f));
    }
    std::optional<Pattern> opening;
    if (plugin.openingBalance) opening = compile_pattern("openingBalance", *plugin.openingBalance, problems);
    std::optional<CompiledBalancesSection> balances;
    if (plugin.balances) balances = compile_balances(*plugin.balances, problems);
    auto skip = compile_pattern_list(plugin.skip, "skip", problems);
    std::optional<CompiledPdfSection> pdf;
    if (plugin.pdf) pdf = compile_pdf(*plugin.pdf, problems);

    // This check reads the section as written and so runs even if its patterns did not compile.
    // The group check below needs the compiled pattern and is passed over without one.
    if (plugin.balances) check_balances_structure(plugin, problems);
    if (balances) {
        for (const char* group : {"description", "balance"}) {
            if (!balances->pattern.has_group(group)) {
                problems.push_back(fmt::format("balances.pattern: needs a (?P<{}>...) group", group));
            }
        }
    }
    if (plugin.balances && plugin.balances->dateField && !plugin.fields.contains(*plugin.balances->dateField)) {
        problems.push_back(
            fmt::format("balances.dateField: '{}' isn't one of the fields", *plugin.balances->dateField));
    }
    if (trim_white_space(plugin.name).empty()) problems.emplace_back("name: required");
    check_file_types(plugin, problems);
    if (pdf) check_pdf_groups(pdf->pattern, problems);
    if (plugin.table) {
        const TableColumns& c = plugin.table->columns;
        if (!c.amount && !c.debit && !c.credit) problems.emplace_back("table.columns: needs amount, debit or credit");
    }
    // Must follow compile_pdf, since the pdf side is read from the compiled pattern's groups.
    const AvailableValues values = available_values(pdf, plugin.table);
    const Sign sign = effective_sign(plugin.sign, values);
    // With neither section there are no values at all, and Auto would add a complaint about a
    // missing amount on top of the missing section.
    if (plugin.pdf || plugin.table) check_sign_needs(sign, values, problems);

    if (!problems.empty()) return std::unexpected(std::move(problems));
    // The resolved sign is stored beside the plugin, whose own sign member keeps what was written
    // and may still be Auto. Later steps should read the outer one, as the engine does.
    return LoadedParserPlugin{std::move(plugin), std::move(fields), std::move(opening), std::move(pdf),
                              std::move(balances), std::move(skip), sign};
}

PluginCheck compile_parser_plugin(std::string_view text) {
    auto plugin = parser_plugin_from_yaml(text);
    // A reading error becomes a list of one, so callers handle both kinds of failure alike.
    if (!plugin) return std::unexpected(ProblemList{std::move(plugin.error())});
    return validate_parser_plugin(std::move(*plugin));
}

}  // namespace kz
