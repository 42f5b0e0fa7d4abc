// Classification of many rows against the same plugins. The description
// patterns of every rule are searched together in one pass over a row's
// description (an RE2::Set), and the rules are then walked in their order as
// classify_row walks them, the pattern test answered from that pass; the
// result is the same as trying every rule's pattern in turn.
#pragma once

#include <re2/set.h>

#include <memory>
#include <optional>
#include <vector>

#include "rules/classify.h"

namespace kz {

class Classifier {
public:
    // `plugins` must outlive the classifier and stay unchanged.
    explicit Classifier(const RulePlugins& plugins);

    std::optional<Classification> classify(const StoredTransaction& row) const;
    std::optional<Classification> match(const RuleInput& input) const;

    // False when the patterns could not be combined; every row is then
    // classified rule by rule, with the same results.
    bool prefiltered() const { return set_ != nullptr; }

private:
    // Which patterns of the set occur in `text`; none when the set could not
    // answer (its memory budget ran out), so the caller searches one by one.
    std::optional<std::vector<bool>> patterns_found(std::string_view text) const;

    const RulePlugins& plugins_;
    std::unique_ptr<RE2::Set> set_;
    // For each plugin and rule, the rule's index in the set, or -1.
    std::vector<std::vector<int>> set_index_;
    std::size_t pattern_count_ = 0;
};

}  // namespace kz
