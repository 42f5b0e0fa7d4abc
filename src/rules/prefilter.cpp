#include "rules/prefilter.h"

namespace kz {
namespace {

// The set holds hundreds of patterns; it gets more room than one pattern's
// default so that its automaton is built once and not thrown away per row.
constexpr std::int64_t kSetMemory = 64 << 20;

}  // namespace

Classifier::Classifier(const RulePlugins& plugins) : plugins_(plugins) {
    RE2::Options options = rule_pattern_options();
    options.set_max_mem(kSetMemory);
    auto set = std::make_unique<RE2::Set>(options, RE2::UNANCHORED);
    bool added_all = true;
    set_index_.reserve(plugins.size());
    for (const auto& plugin : plugins) {
        auto& indices = set_index_.emplace_back(plugin.rules.size(), -1);
        for (std::size_t i = 0; i < plugin.rules.size(); ++i) {
            const auto& pattern = plugin.rules[i].description_pattern;
            if (!pattern) continue;
            const int index = set->Add(pattern->pattern(), nullptr);
            if (index < 0) {
                added_all = false;
                continue;
            }
            indices[i] = index;
            ++pattern_count_;
        }
    }
    if (added_all && pattern_count_ > 0 && set->Compile()) set_ = std::move(set);
}

std::optional<std::vector<bool>> Classifier::patterns_found(std::string_view text) const {
    std::vector<int> matched;
    RE2::Set::ErrorInfo error{};
    if (!set_->Match(text, &matched, &error)) {
        if (error.kind != RE2::Set::kNoError) return std::nullopt;
    }
    std::vector<bool> found(pattern_count_, false);
    for (int index : matched) found[static_cast<std::size_t>(index)] = true;
    return found;
}

std::optional<Classification> Classifier::match(const RuleInput& input) const {
    if (!set_) return match_rules(plugins_, input);
    std::optional<std::vector<bool>> found;
    bool searched = false;
    for (std::size_t p = 0; p < plugins_.size(); ++p) {
        const LoadedRulePlugin& plugin = plugins_[p];
        if (!plugin_applies(plugin, input.parser)) continue;
        for (std::size_t i = 0; i < plugin.rules.size(); ++i) {
            const CompiledRule& rule = plugin.rules[i];
            if (!rule_bounds_hold(rule, input)) continue;
            if (rule.description_pattern) {
                // The one pass is made only for rows that reach a pattern.
                if (!searched) {
                    found = patterns_found(input.description);
                    searched = true;
                }
                const bool occurs = found ? (*found)[static_cast<std::size_t>(set_index_[p][i])]
                                          : RE2::PartialMatch(input.description, *rule.description_pattern);
                if (!occurs) continue;
            }
            Classification c = classification_of_rule(plugin, i);
            apply_tags(plugins_, input, c, false);
            return c;
        }
    }
    return std::nullopt;
}

std::optional<Classification> Classifier::classify(const StoredTransaction& row) const {
    const RuleInput input = rule_input_of(row);
    if (row.plugin == kManualItemsPlugin) return manual_item_classification(plugins_, row, input);
    return match(input);
}

}  // namespace kz
