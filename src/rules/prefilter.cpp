#include "rules/prefilter.h"

#include "app/ordered_work.h"

#include <algorithm>
#include <thread>

namespace kz {
namespace {

// The set holds hundreds of patterns; it gets more room than one pattern's
// default so that its automaton is built once and not thrown away per row.
constexpr std::int64_t kSetMemory = 64 << 20;

// One program of every pattern, in order, in one set; null when the engine
// refuses to combine them.
std::unique_ptr<RE2::Set> set_of(const std::vector<const RE2*>& programs) {
    RE2::Options options = programs.front()->options();  // what every pattern was compiled with
    options.set_max_mem(kSetMemory);
    auto set = std::make_unique<RE2::Set>(options, RE2::UNANCHORED);
    for (const RE2* program : programs) {
        if (set->Add(program->pattern(), nullptr) < 0) return nullptr;
    }
    return set->Compile() ? std::move(set) : nullptr;
}

}  // namespace

Classifier::Classifier(const RulePlugins& plugins) : plugins_(plugins) {
    std::vector<const RE2*> ascii;
    for (std::uint32_t p = 0; p < plugins.size(); ++p) {
        const auto& rules = plugins[p].rules;
        for (std::uint32_t i = 0; i < rules.size(); ++i) {
            const Position position{p, i};
            const auto& pattern = rules[i].description_pattern;
            if (!pattern) {
                plain_rules_.emplace_back(pattern_rules_.size(), position);
                continue;
            }
            unicode_programs_.push_back(&pattern->unicode_engine());
            ascii.push_back(&pattern->ascii_engine());
            pattern_rules_.push_back(position);
        }
    }
    if (pattern_rules_.empty()) return;
    ascii_set_ = set_of(ascii);
    one_form_ = ascii == unicode_programs_;
}

const RE2::Set* Classifier::unicode_set() const {
    if (one_form_) return ascii_set_.get();
    std::call_once(unicode_built_, [this] { unicode_set_ = set_of(unicode_programs_); });
    return unicode_set_.get();
}

std::optional<std::vector<int>> Classifier::patterns_found(std::string_view text) const {
    const RE2::Set* set = is_ascii_text(text) ? ascii_set_.get() : unicode_set();
    if (!set) return std::nullopt;
    std::vector<int> matched;
    RE2::Set::ErrorInfo error{};
    if (!set->Match(text, &matched, &error) && error.kind != RE2::Set::kNoError) return std::nullopt;
    std::sort(matched.begin(), matched.end());
    return matched;
}

std::optional<Classification> Classifier::match(const RuleInput& input) const {
    if (!prefiltered()) return match_rules(plugins_, input);
    const auto found = patterns_found(input.description);
    if (!found) return match_rules(plugins_, input);
    // Merge the two candidate lists in application order.
    std::size_t next_found = 0;
    std::size_t next_plain = 0;
    while (next_found < found->size() || next_plain < plain_rules_.size()) {
        Position position;
        const bool take_plain =
            next_plain < plain_rules_.size() &&
            (next_found == found->size() ||
             plain_rules_[next_plain].first <= static_cast<std::size_t>((*found)[next_found]));
        if (take_plain) {
            position = plain_rules_[next_plain++].second;
        } else {
            position = pattern_rules_[static_cast<std::size_t>((*found)[next_found++])];
        }
        const LoadedRulePlugin& plugin = plugins_[position.plugin];
        if (!plugin_applies(plugin, input.parser)) continue;
        if (!rule_bounds_hold(plugin.rules[position.rule], input)) continue;
        Classification c = classification_of_rule(plugin, position.rule);
        apply_tags(plugins_, input, c, false);
        return c;
    }
    return std::nullopt;
}

std::optional<Classification> Classifier::classify(const StoredTransaction& row) const {
    const RuleInput input = rule_input_of(row);
    if (row.plugin == kManualItemsPlugin) return manual_item_classification(plugins_, row, input);
    return match(input);
}

RowClassifications classify_rows(const Classifier& classifier, const StoredRows& rows) {
    RowClassifications out;
    out.slot_.assign(rows.size(), 0);
    // Small runs (one statement) are not worth a thread. Beyond two threads
    // the matchers, shared by every thread, spend more time handing their
    // caches between cores than matching: eight threads classified no
    // faster than one.
    constexpr std::size_t kRowsPerThread = 2048;
    constexpr std::size_t kMostThreads = 2;
    const std::size_t threads = std::max<std::size_t>(
        1, std::min({std::size_t{worker_count()}, kMostThreads, (rows.size() + kRowsPerThread - 1) / kRowsPerThread}));
    out.part_rows_ = std::max<std::size_t>(1, (rows.size() + threads - 1) / threads);
    out.parts_.resize(threads);
    auto classify_part = [&](std::size_t part) {
        const std::size_t begin = std::min(rows.size(), part * out.part_rows_);
        const std::size_t end = std::min(rows.size(), begin + out.part_rows_);
        auto& found = out.parts_[part];
        // Room for every row of the part up front: the memory is only
        // touched as classifications fill it, and none are moved again.
        found.reserve(end - begin + 1);
        found.emplace_back();
        for (std::size_t i = begin; i < end; ++i) {
            auto c = classifier.classify(rows[i]);
            if (!c) continue;
            out.slot_[i] = static_cast<std::uint32_t>(found.size());
            found.push_back(std::move(c));
        }
    };
    if (threads == 1) {
        classify_part(0);
        return out;
    }
    {
        std::vector<std::jthread> workers;
        for (std::size_t t = 0; t < threads; ++t) workers.emplace_back(classify_part, t);
    }  // joined here, before `out` is handed back
    return out;
}

}  // namespace kz
