/*
 * Runs a pasted reply line by line through a three-state machine and gives back the first usable
 * fenced block, or else the whole text. The collected lines are views into the caller's reply and
 * are copied only when joined.
 */
#include "library/ai_reply.h"

#include <optional>
#include <vector>

#include "app/unicode_text.h"

namespace kz {
namespace {

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const bool last = end == std::string_view::npos;
        if (last) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        // After an unterminated last line this is size + 1, which ends the loop. A final line feed
        // adds no empty line: "a\n" gives just "a".
        start = end + 1;
    }
    return lines;
}

// The info text of a fence line, lower-cased; none for a line that is no fence.
std::optional<std::string> fence_info(std::string_view line) {
    std::string_view t = trim_white_space(line);
    if (!t.starts_with("```")) return std::nullopt;
    while (!t.empty() && t.front() == '`') t.remove_prefix(1);
    return unicode_lower(trim_white_space(t));
}

std::string joined(const std::vector<std::string_view>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += '\n';
        out.append(lines[i]);
    }
    return out + "\n";
}

}  // namespace

std::string extract_fenced_yaml(std::string_view reply) {
    enum class State { Outside, Skipped, Yaml } state = State::Outside;
    std::vector<std::string_view> collected;
    for (std::string_view line : lines_of(reply)) {
        const auto info = fence_info(line);
        switch (state) {
            case State::Outside:
                if (info) state = (info->empty() || *info == "yaml" || *info == "yml") ? State::Yaml : State::Skipped;
                break;
            case State::Skipped:
                // The closing fence has to be used up here; seen from Outside, the bare fence that
                // ends a python block would open a YAML one.
                if (info) state = State::Outside;
                break;
            case State::Yaml:
                // Any fence line closes the block, labelled or not.
                if (info) return joined(collected);
                collected.push_back(line);
                break;
        }
    }
    // A block whose closing fence never came still counts once it has a line.
    if (state == State::Yaml && !collected.empty()) return joined(collected);
    return std::string(trim_white_space(reply)) + "\n";
}

}  // namespace kz
