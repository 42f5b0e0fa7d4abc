// classify_rules
//
// Classifying 50,000 stored rows against 300 rules in three plugins, as a
// rule preview does: once trying every rule's pattern in turn (the
// reference), once with the pattern prefilter. Every row's two results are
// compared first; the program fails when any differ.
#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "rules/classify.h"
#include "rules/load_rule_plugins.h"
#include "rules/prefilter.h"
#include "rule_bench_data.h"

using Clock = std::chrono::steady_clock;

namespace {

// Times two ways of classifying the same generated rows: classify_row over the plugins, and a
// Classifier built once from them. make_plugins and make_rows prepare the input, then main
// compares the two results row by row before any timing starts. time_classifying runs each way
// over all rows and adds up a checksum, which must come out equal. The time to build the
// Classifier is counted on its side.
constexpr int kRows = 50'000;
constexpr int kPlugins = 3;
constexpr int kRulesPerPlugin = 100;

[[noreturn]] void fail(const std::string& what) {
    fmt::print(stderr, "classify_rules: {}\n", what);
    std::exit(1);
}

// Compiles each generated plugin text and stops the program at the first that does not compile,
// showing the first of its errors.
kz::RulePlugins make_plugins() {
    kz::RulePlugins plugins;
    for (int p = 0; p < kPlugins; ++p) {
        auto loaded = kz::compile_rule_plugin(bench_rule_file_name(p), bench_rule_plugin_text(p, kRulesPerPlugin));
        if (!loaded) fail(loaded.error().front());
        plugins.push_back(std::move(*loaded));
    }
    // Sorted once here, so both ways of classifying work from the same plugin order.
    kz::sort_rule_plugins(plugins);
    return plugins;
}

kz::StoredRows make_rows() {
    std::mt19937 random(42);
    // Gives a number from 0 to n - 1; n must be above zero.
    const auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    kz::StoredRows rows;
    rows.rows.reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
        kz::StoredTransaction row;
        row.id = i;
        row.plugin = "bench-parser.yaml";
        // Days stop at 28, so the date exists in every month, February included.
        const std::string date = fmt::format("2024-{:02}-{:02}", 1 + below(12), 1 + below(28));
        row.date = date;
        // Amounts run from 0.75 to 1,500 with either sign and are never zero. Multiples of 0.75
        // are exact in a double.
        row.amount = (below(2) ? 1 : -1) * (1 + below(2000)) * 0.75;
        const std::string description = bench_description(random);
        row.description = description;
        rows.add(row);
    }
    return rows;
}

// Seconds for classifying every row, as applying the rules does: each
// result is used and dropped (folded into `checksum` so none is skipped).
template <typename Classify>
double time_classifying(const kz::StoredRows& rows, Classify&& classify, std::size_t& checksum) {
    const auto start = Clock::now();
    for (const auto& row : rows) {
        const auto c = classify(row);
        // Only the lengths of the rule and category names are added. A row without a result adds
        // nothing, and a missing category counts as empty.
        if (c) checksum += c->rule.size() + c->category.value_or(std::string()).size();
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
    const kz::RulePlugins plugins = make_plugins();
    const kz::StoredRows rows = make_rows();

    const auto build_start = Clock::now();
    const kz::Classifier classifier(plugins);
    const double build_seconds = std::chrono::duration<double>(Clock::now() - build_start).count();
    // Without this stop, the figure printed for the prefilter could be measured without one.
    if (!classifier.prefiltered()) fail("the prefilter could not be built");

    std::size_t classified = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto reference = kz::classify_row(plugins, rows[i]);
        // Two empty results count as equal, so a row that no rule matches must come out unmatched
        // both ways.
        if (classifier.classify(rows[i]) != reference) fail(fmt::format("row {} ({}) differs", i, rows[i].description));
        classified += reference.has_value();
    }

    std::size_t naive_sum = 0;
    std::size_t filtered_sum = 0;
    const double naive_seconds =
        time_classifying(rows, [&](const auto& row) { return kz::classify_row(plugins, row); }, naive_sum);
    const double filtered_seconds =
        time_classifying(rows, [&](const auto& row) { return classifier.classify(row); }, filtered_sum);
    // Equal sums show only that the name lengths agree in total; the loop above is the exact
    // comparison.
    if (naive_sum != filtered_sum) fail("the timed runs differ");
    // Building is paid once per run: 200 ms for every rule in turn against 15 ms plus 5 ms of
    // building prints 10.0x.
    const double total_filtered = filtered_seconds + build_seconds;
    fmt::print("{} rows, {} rules: {} classified, results identical\n", rows.size(), kPlugins * kRulesPerPlugin,
               classified);
    fmt::print("every rule in turn: {:8.1f} ms\n", naive_seconds * 1e3);
    fmt::print("prefilter:          {:8.1f} ms (of which {:.1f} ms building the set)\n", total_filtered * 1e3,
               build_seconds * 1e3);
    fmt::print("speed-up:           {:8.1f}x\n", naive_seconds / total_filtered);
    return 0;
}
