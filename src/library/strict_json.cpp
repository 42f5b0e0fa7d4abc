#include "library/strict_json.h"

#include <fmt/format.h>

#include <functional>
#include <set>
#include <stack>

namespace kz {
namespace {

// nlohmann keeps the last of two equal keys without a word; the parse events
// come in document order, so one set of keys per open object finds them.
class DuplicateKeyWatch {
public:
    bool operator()(int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        using Event = nlohmann::json::parse_event_t;
        if (event == Event::object_start) open_.emplace();
        if (event == Event::object_end && !open_.empty()) open_.pop();
        if (event == Event::key && !open_.empty() && duplicate_.empty()) {
            const auto& key = parsed.get_ref<const std::string&>();
            if (!open_.top().insert(key).second) duplicate_ = key;
        }
        return true;
    }
    const std::string& duplicate() const { return duplicate_; }

private:
    std::stack<std::set<std::string>> open_;
    std::string duplicate_;
};

}  // namespace

std::expected<nlohmann::json, std::string> parse_json_refusing_duplicates(std::string_view body) {
    DuplicateKeyWatch watch;
    nlohmann::json value;
    try {
        value = nlohmann::json::parse(body, std::ref(watch));
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
    if (!watch.duplicate().empty()) return std::unexpected(fmt::format("duplicate field `{}`", watch.duplicate()));
    return value;
}

}  // namespace kz
