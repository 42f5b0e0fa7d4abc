/*
 * Supplies the text blocks from which a plugin prompt is put together. The append functions add to
 * the caller's string in place, so the order of the calls is the order of the prompt. A blank name
 * or request and an empty problem list add nothing, not even a heading.
 */
#include "library/prompt_sections.h"

#include <fmt/format.h>

#include <algorithm>

#include "app/unicode_text.h"

namespace kz {

std::string truncate_with_ellipsis(std::string_view text, std::size_t count) {
    const std::string_view kept = first_characters(text, count);
    // The kept part is a prefix, so equal byte sizes mean nothing was cut. A cut text ends up one
    // character longer than count, because of the ellipsis.
    if (kept.size() == text.size()) return std::string(text);
    return std::string(kept) + "…";
}

std::string_view trim_end_white_space(std::string_view text) {
    const std::string_view trimmed = trim_white_space(text);
    // An empty result need not point into text, so the pointer subtraction below can't be used for
    // it.
    if (trimmed.empty()) return text.substr(0, 0);
    // White space at the start stays: for "  a " the offset 2 plus the length 1 keeps "  a".
    return text.substr(0, static_cast<std::size_t>(trimmed.data() - text.data()) + trimmed.size());
}

void append_plugin_name_line(std::string& out, std::string_view new_name) {
    const std::string_view name = trim_white_space(new_name);
    if (!name.empty()) out += fmt::format("- Plugin name: set `name:` to exactly \"{}\".\n", name);
}

void append_request_line(std::string& out, std::string_view label, std::string_view request) {
    const std::string_view text = trim_white_space(request);
    if (!text.empty()) out += fmt::format("- {}: {}\n", label, text);
}

void append_output_section(std::string& out) {
    out +=
        "## Output (required)\n"
        "\n"
        "Reply with the **complete** plugin YAML in **exactly one** fenced code block that starts with ```yaml, so "
        "it can be copied with one click and pasted into the app's \"Paste the AI's reply\" box.\n"
        "- The whole file, from `name:` to the last line. Not a diff, not only the changed part, and no `...` "
        "placeholders.\n"
        "- Only one code block. Put any short notes (for example, what you checked) after the code block, never "
        "inside it.\n"
        "- No passwords or statement data in the YAML.\n"
        "- If you can also write files, you may save the same YAML to the plugin path above, but still reply with "
        "the code block.\n"
        "\n";
}

// The title is removed as often as it stands at the start. An empty title_line is left out of the
// loop because it would match without end.
void append_format_section(std::string& out, std::string_view heading, std::string_view guide,
                           std::string_view title_line) {
    out += heading;
    out += "\n\n";
    while (!title_line.empty() && guide.starts_with(title_line)) guide.remove_prefix(title_line.size());
    out += trim_white_space(guide);
    out += '\n';
}

void append_current_text_section(std::string& out, std::string_view text, bool updating) {
    out += updating ? "\n## Current plugin (keep what works; change what's needed)\n\n```yaml\n"
                    : "\n## Current draft (not saved yet; improve it)\n\n```yaml\n";
    // Only the end is trimmed, since indentation on the first line is part of the YAML.
    out += trim_end_white_space(text);
    out += "\n```\n";
}

void append_problems_section(std::string& out, const std::vector<std::string>& problems) {
    if (problems.empty()) return;
    out += "\n## Problems the app found in this YAML (fix all of them)\n\n";
    for (std::string problem : problems) {
        // A line break would split the problem's bullet. The loop works on copies, so the caller's
        // list keeps its text.
        std::replace(problem.begin(), problem.end(), '\n', ' ');
        out += "- " + problem + "\n";
    }
}

void append_more_line(std::string& out, std::size_t left_out) { out += fmt::format("- … and {} more\n", left_out); }

}  // namespace kz
