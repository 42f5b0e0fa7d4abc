// Classification of many rows against the same plugins. The description
// patterns of every rule are searched together in one pass over a row's
// description (an RE2::Set). The only rules that can match are those whose
// pattern occurs and those without a pattern; they are tried in application
// order with the other tests, so the first that passes is the rule that
// trying every rule in turn would find. Like each pattern, the set has a
// Unicode form and, for descriptions of ASCII characters only, the ASCII
// form. The Unicode set costs several times as much to build and is built
// only once a description needs it.
#pragma once

#include <re2/set.h>

#include <cstdint>
#include <memory>
#include <mutex>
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
    // classified rule by rule, with the same results (as are the rows with
    // letters outside ASCII when the Unicode set cannot be built).
    bool prefiltered() const { return ascii_set_ != nullptr; }

private:
    struct Position {
        std::uint32_t plugin;
        std::uint32_t rule;
    };

    // The rules whose pattern occurs in `text`, in application order; none
    // when the set could not answer (its memory budget ran out).
    std::optional<std::vector<int>> patterns_found(std::string_view text) const;
    // Null when it could not be built.
    const RE2::Set* unicode_set() const;

    const RulePlugins& plugins_;
    // Null when it could not be built. When every pattern's two forms are
    // one program it answers every description.
    std::unique_ptr<RE2::Set> ascii_set_;
    bool one_form_ = true;
    std::vector<const RE2*> unicode_programs_;
    mutable std::once_flag unicode_built_;  // rows are classified on several threads
    mutable std::unique_ptr<RE2::Set> unicode_set_;
    // Rules with a pattern, by their index in the set (added in application
    // order, so indices ascend with it).
    std::vector<Position> pattern_rules_;
    // Rules without a pattern, each with the number of pattern rules before
    // it: they are candidates for every row.
    std::vector<std::pair<std::size_t, Position>> plain_rules_;
};

// The classifications of many rows, looked up by the row's position. Only
// the rows a rule matched hold one: in a store whose rows are mostly
// unmatched, a classification per row would cost far more memory (and the
// time of first touching it) than the rows themselves.
class RowClassifications {
public:
    const std::optional<Classification>& operator[](std::size_t row) const {
        return parts_[row / part_rows_][slot_[row]];
    }
    std::size_t size() const { return slot_.size(); }

private:
    friend RowClassifications classify_rows(const Classifier& classifier, const StoredRows& rows);

    // The rows are classified in parts of part_rows_ consecutive rows, each
    // part keeping its own classifications; a row's slot is its place in
    // its part, where place 0 holds no classification.
    std::size_t part_rows_ = 1;
    std::vector<std::uint32_t> slot_;
    std::vector<std::vector<std::optional<Classification>>> parts_;
};

// The classification of every row, worked out on one thread per core:
// classifying is the costly part of applying and previewing the rules over a
// whole store, and rows do not depend on each other.
RowClassifications classify_rows(const Classifier& classifier, const StoredRows& rows);

}  // namespace kz
