// The pieces that the parser-plugin and rule-plugin prompts share: the
// output rules, the current-text and problems sections, the "more" line, and
// cutting texts to a number of characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kz {

// The text unchanged when it has at most `count` characters; otherwise its
// first `count` characters and "…". Characters, never bytes.
std::string truncate_with_ellipsis(std::string_view text, std::size_t count);

// The text without white space at its end.
std::string_view trim_end_white_space(std::string_view text);

// "- Plugin name: …" when the trimmed name is not empty.
void append_plugin_name_line(std::string& out, std::string_view new_name);

// "- {label}: {request}" when the trimmed request is not empty.
void append_request_line(std::string& out, std::string_view label, std::string_view request);

void append_output_section(std::string& out);

// The heading, then the built-in guide without its leading title line(s).
void append_format_section(std::string& out, std::string_view heading, std::string_view guide,
                           std::string_view title_line);

void append_current_text_section(std::string& out, std::string_view text, bool updating);

// Nothing when there are no problems.
void append_problems_section(std::string& out, const std::vector<std::string>& problems);

// "- … and {} more\n".
void append_more_line(std::string& out, std::size_t left_out);

}  // namespace kz
