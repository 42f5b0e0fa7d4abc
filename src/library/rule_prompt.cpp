/*
 * Puts together the prompt for writing or updating a rule plugin, from a layout the caller has
 * filled in. The task comes first, then fixed usage notes, the shared output and format sections,
 * the current text with its problems, and last what the current rules make of the stored rows.
 * Counts per label appear whenever rows are stored, but the rows themselves only when the layout
 * carries them. Row texts are shortened and stripped of backticks on the way in.
 */
#include "library/rule_prompt.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>

#include "library/prompt_sections.h"
#include "library/format_guides.h"

namespace kz {
namespace {

// Has to come first: it opens the prompt without a blank line before it, and the output section
// later refers to "the plugin path above".
void append_task(std::string& out, const RulePromptLayout& in) {
    out += fmt::format(
        "{} a categorisation rule plugin for the \"Kavero Zederarevo\" desktop app.\n\n## Task\n\n"
        "- Plugin file to {}: `{}`\n",
        in.updating ? "Update" : "Create", in.updating ? "update" : "create", in.plugin_path);
    append_plugin_name_line(out, in.new_name);
    append_request_line(out, in.updating ? "What to change" : "What the rules should do", in.request);
    if (!in.parser_files.empty()) {
        out += fmt::format("- Parser plugins that exist (for `appliesTo.parsers`; leave it out to cover all): {}\n",
                           fmt::join(quote_names_in_backticks(in.parser_files), ", "));
    }
}

// The wording depends on other functions: `balance` in step 5 is the word example_row_line writes,
// and "Output below" is the heading from append_output_section.
void append_usage(std::string& out) {
    out +=
        "\n"
        "## How the app uses the plugin\n"
        "\n"
        "The app stores every row read from bank statements. Parser plugins only read data; rule plugins make every "
        "classification. There are two kinds of rows: **transaction rows** (money in or out) get kind income, "
        "expense or ignore; **balance rows** (an account's balance, e.g. savings, fixed deposit, PPF) get kind "
        "asset, liability or ignore and become net worth rows. The first matching rule (in priority order) wins, "
        "and the rest stay uncategorised. The plugin must be a single YAML document that follows the format below "
        "exactly; unknown keys are rejected.\n"
        "\n"
        "## What to do\n"
        "\n"
        "1. Decide each group's `kind`: income, expense, or ignore (for money that is neither, such as transfers "
        "between the user's own accounts or credit-card bill payments; if a case is unclear, choose and say so in "
        "your notes after the code block).\n"
        "2. Give every income and expense rule a `type` (income: active | passive; expense: essential | "
        "non-essential) and a consistently named `category` (plus `subcategory` where useful). Where the "
        "statement's text is long or cryptic (UPI ids, reference numbers), add a short `description` such as the "
        "merchant's name.\n"
        "3. Write rules that match the stable part of descriptions (merchant names), not reference numbers.\n"
        "4. Put specific rules before general ones; aim to leave as few transactions uncategorised as possible.\n"
        "5. Classify every balance row (shown as `balance` below) with `kind: asset` (money owned, e.g. savings, "
        "deposits, PPF) or `kind: liability` (money owed, e.g. credit cards, loans), matching the account in its "
        "description. Write `tags` (emergency fund, goals, accounts) only if the user asks for them.\n"
        "6. Give the result in a form that can be copied and pasted into the app (see Output below).\n"
        "\n";
}

void append_current_result(std::string& out, const RulePromptLayout& in) {
    if (in.stored_count == 0) return;
    std::size_t labelled = 0;
    // The total is summed from the label counts, so counts of 30 and 12 with 50 stored rows read
    // "42 of 50".
    for (const auto& [label, count] : in.label_counts) labelled += count;
    out += fmt::format("\n## Current result\n\n{} of {} stored transactions are categorised by the current rules.\n",
                       labelled, in.stored_count);
    for (const auto& [label, count] : in.label_counts) out += fmt::format("- {}: {}\n", label, count);
}

void append_rows(std::string& out, const std::vector<RulePromptRow>& rows, std::size_t stored_count) {
    std::vector<const RulePromptRow*> without;
    std::vector<const RulePromptRow*> with;
    // Pointers avoid copying the rows and keep their order; they hold as long as rows isn't
    // changed.
    for (const auto& row : rows) (row.label ? with : without).push_back(&row);
    // The heading gives the full number of uncategorised rows, even when the list below it is cut.
    out += fmt::format("\n## Uncategorised rows ({} of {}; in/out/balance, amount, description)\n\n", without.size(),
                       stored_count);
    if (without.empty()) out += "None.\n";
    const std::size_t shown = std::min(without.size(), kUncategorisedCap);
    for (std::size_t i = 0; i < shown; ++i) out += "- " + example_row_line(*without[i]) + "\n";
    // With 250 uncategorised rows, 200 are listed, then "… and 50 more", and no categorised
    // examples follow.
    if (without.size() > kUncategorisedCap) {
        append_more_line(out, without.size() - kUncategorisedCap);
        return;
    }
    // At exactly the cap there is no room left for examples, and returning here avoids a heading
    // with nothing under it.
    if (without.size() == kUncategorisedCap || with.empty()) return;
    out += "\n## Examples of categorised rows (to keep the same categories)\n\n";
    // Both lists together stay within kUncategorisedCap: 150 uncategorised rows leave room for 50
    // examples, while 20 would leave 180, which kExampleCap lowers to 100.
    const std::size_t examples = std::min({kUncategorisedCap - without.size(), kExampleCap, with.size()});
    for (std::size_t i = 0; i < examples; ++i) {
        // Reading the label is fine without a test, because only rows that have one were put into
        // this list.
        out += "- " + example_row_line(*with[i]) + " → " + *with[i]->label + "\n";
    }
}

}  // namespace

std::string example_row_line(const RulePromptRow& row) {
    // The balance flag wins over the sign, and an amount of zero counts as "in". An amount of
    // -12.5 is written "out 12.50", the direction standing in for the minus.
    const char* direction = row.balance ? "balance" : row.amount < 0 ? "out" : "in";
    std::string description = truncate_with_ellipsis(row.description, kDescriptionCap);
    // A backtick from a statement could open a code span or fence in the prompt's Markdown. The
    // swap is one for one, so the length set by the cut stays.
    std::replace(description.begin(), description.end(), '`', '\'');
    return fmt::format("{} {:.2f} | {}", direction, std::fabs(row.amount), description);
}

std::vector<std::string> quote_names_in_backticks(const std::vector<std::string>& names) {
    std::vector<std::string> quoted;
    quoted.reserve(names.size());
    for (const auto& name : names) quoted.push_back("`" + name + "`");
    return quoted;
}

std::string build_rule_plugin_prompt(const RulePromptLayout& in) {
    std::string out;
    append_task(out, in);
    append_usage(out);
    append_output_section(out);
    append_format_section(out, "## Rule plugin format", rule_format_guide(), "# KVR rule plugin format (version 1)");
    // The updating flag and the current text are independent: text without updating is shown as an
    // unsaved draft.
    if (in.current_text) append_current_text_section(out, *in.current_text, in.updating);
    append_problems_section(out, in.problems);
    append_current_result(out, in);
    // Absent rows leave the listing out altogether, whereas an empty list still writes the heading
    // and "None.".
    if (in.rows) append_rows(out, *in.rows, in.stored_count);
    return out;
}

}  // namespace kz
