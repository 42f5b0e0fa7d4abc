/*
 * Writes a Markdown prompt by passing one output string through a row of append functions, so the
 * order of the calls is the order of the sections. The task, usage, output and format parts are
 * asked for on each build, while the current text, preview and sample appear only when the layout
 * holds them. A separate reader turns JSON into the request record and handles the preview figures
 * apart from the other fields.
 */
#include "library/parser_prompt.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <utility>

#include "app/unicode_text.h"
#include "library/prompt_sections.h"
#include "library/format_guides.h"

namespace kz {
namespace {

void append_task(std::string& out, const ParserPromptLayout& in) {
    out += fmt::format(
        "{} a statement parser plugin for the \"Kavero Zederarevo\" desktop app.\n\n## Task\n\n"
        "- Statements to support: `{}` (PDF, CSV or Excel files; the folder may have sub-folders).\n"
        "- Plugin file to {}: `{}`\n",
        in.updating ? "Update" : "Create", in.statements_path, in.updating ? "update" : "create", in.plugin_path);
    append_plugin_name_line(out, in.new_name);
    // The layout carries only this flag, not the password, so the prompt can mention the
    // protection without having the secret at hand.
    if (in.mention_password) {
        out +=
            "- The PDFs are password-protected. The app unlocks them itself; if you can't open them, work from the "
            "extracted text sample below. Never put the password in the plugin.\n";
    }
    append_request_line(out, in.updating ? "What to change" : "What the plugin should do", in.request);
}

// The keys named in this fixed text have to agree with the format guide that follows it, since the
// assistant is told that unknown keys are rejected.
void append_usage(std::string& out) {
    out +=
        "\n"
        "## How the app uses the plugin\n"
        "\n"
        "The app reads each statement file with this plugin: it extracts the text (PDF) or rows (CSV/Excel), "
        "applies the plugin's regexes and column names, and stores the statement fields and one row per transaction "
        "(date, description, debit, credit, signed amount, balance) in its database. The plugin must be a single "
        "YAML document that follows the format below exactly; unknown keys are rejected.\n"
        "\n"
        "## What to do\n"
        "\n"
        "1. Study the statement text: where transactions start and end, page totals and footers, the date format, "
        "and how money in and out are shown.\n"
        "2. Write the plugin. Make `pdf.pattern` (or `table.columns`) match every transaction, and use "
        "`end`/`ignore` for totals, headers and footers.\n"
        "3. Check it against the statement's own totals where they exist (sum of money in and money out).\n"
        "4. Give the result in a form that can be copied and pasted into the app (see Output below).\n"
        "\n";
}

// Record text is shown between single backticks; one inside it would close the code span early, so
// each becomes an apostrophe.
std::string without_backticks(std::string text) {
    std::replace(text.begin(), text.end(), '`', '\'');
    return text;
}

void append_preview(std::string& out, const PreviewResults& p) {
    out += fmt::format("\n## Latest preview results (the app ran the plugin on `{}`)\n\n", p.file);
    if (!p.matchesCurrent) out += "_These results are from an earlier version of the YAML than the one above._\n\n";
    // The unmatched figure is the full count, even when the list further down is cut at its cap.
    out += fmt::format(
        "- Transactions read: {}; money in: {:.2f}; money out: {:.2f}; unmatched records: {}; skipped by `skip`: {}\n",
        p.transactions, p.moneyIn, p.moneyOut, p.unmatched.size(), p.skipped);
    out += fmt::format("- Fields found: {}\n",
                       p.fieldsFound.empty() ? std::string("none") : fmt::format("{}", fmt::join(p.fieldsFound, ", ")));
    out +=
        "- Compare these totals with the statement's own totals; every transaction should be read, and only "
        "non-transaction lines should stay unmatched.\n";
    if (!p.warnings.empty()) {
        out += "\n### Warnings\n\n";
        // With 34 warnings and a cap of 30, the first 30 are listed and the closing line is given
        // the other 4.
        const std::size_t shown = std::min(p.warnings.size(), kPromptListCap);
        for (std::size_t i = 0; i < shown; ++i) out += "- " + truncate_with_ellipsis(p.warnings[i], kPromptLineCap) + "\n";
        if (p.warnings.size() > shown) append_more_line(out, p.warnings.size() - shown);
    }
    if (!p.unmatched.empty()) {
        out += "\n### Unmatched records (record text as the plugin saw it)\n\n";
        const std::size_t shown = std::min(p.unmatched.size(), kPromptListCap);
        for (std::size_t i = 0; i < shown; ++i) {
            const PreviewUnmatched& u = p.unmatched[i];
            // A record without a page shows its reason alone: "(page 3, reason)" becomes
            // "(reason)".
            const std::string page = u.page ? fmt::format("page {}, ", *u.page) : std::string();
            out += fmt::format("- ({}{}) `{}`\n", page, u.reason,
                               without_backticks(truncate_with_ellipsis(u.text, kPromptLineCap)));
        }
        if (p.unmatched.size() > shown) append_more_line(out, p.unmatched.size() - shown);
    }
}

void append_sample(std::string& out, const PromptSample& sample) {
    out += fmt::format("\n## Extracted text of `{}` (exactly what the plugin sees)\n\n```text\n", sample.name);
    const std::string_view kept = first_characters(sample.text, kSampleCap);
    // Compared before the trim below, so a text that merely ends in blank lines is not marked as
    // cut.
    const bool cut = kept.size() < sample.text.size();
    out += trim_end_white_space(kept);
    // The trim took away the final line break, so one is added here to keep the closing fence on a
    // line of its own.
    out += cut ? "\n… (cut here)\n```\n" : "\n```\n";
}

}  // namespace

// The preview figures go through their own reader, which also takes them
// as an array of their values.
json::Read<PromptRequest> read_prompt_request_json(const nlohmann::json& value) {
    if (!value.is_object() || !value.contains("previewResults")) return json::from_json<PromptRequest>(value);
    nlohmann::json rest = value;
    // The key stays in the copy with a null value, so the generic reader never meets the array
    // form; the caller's value is left as it was.
    const nlohmann::json figures = std::exchange(rest["previewResults"], nullptr);
    auto request = json::from_json<PromptRequest>(rest);
    // An error in the other fields is returned before the figures are looked at.
    if (!request || figures.is_null()) return request;
    auto preview = read_preview_results_json(figures);
    if (!preview) return std::unexpected(preview.error());
    request->previewResults = std::move(*preview);
    return request;
}

std::string build_parser_prompt(const ParserPromptLayout& in) {
    std::string out;
    append_task(out, in);
    append_usage(out);
    append_output_section(out);
    append_format_section(out, "## Plugin format", parser_format_guide(), "# KVR parser plugin format (version 1)");
    // The preview may speak of the YAML "above", so the current text has to be written before it.
    if (in.current_text) append_current_text_section(out, *in.current_text, in.updating);
    append_problems_section(out, in.problems);
    if (in.preview) append_preview(out, *in.preview);
    // The password note in the task points to a sample "below", so this section must stay after
    // the task.
    if (in.sample) append_sample(out, *in.sample);
    return out;
}

}  // namespace kz
