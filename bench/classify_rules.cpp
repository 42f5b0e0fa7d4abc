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

using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRows = 50'000;
constexpr int kPlugins = 3;
constexpr int kRulesPerPlugin = 100;

[[noreturn]] void fail(const std::string& what) {
    fmt::print(stderr, "classify_rules: {}\n", what);
    std::exit(1);
}

// Merchant rules of the kinds people write: alternatives, anchors, word
// boundaries, case-insensitive flags, and some amount, direction and day bounds.
std::string rule_text(int n) {
    const std::string merchant = fmt::format("MERCHANT{:03}", n);
    std::string pattern;
    switch (n % 5) {
        case 0: pattern = fmt::format("(?i){}\\b", merchant); break;
        case 1: pattern = fmt::format("^UPI/\\d+/{}", merchant); break;
        case 2: pattern = fmt::format("(?i)(shop|store) {}|{} online", n, merchant); break;
        case 3: pattern = fmt::format("{}.*REF \\d{{4,}}$", merchant); break;
        default: pattern = fmt::format("(?i)pos \\d+ {}", merchant); break;
    }
    std::string bounds;
    if (n % 7 == 0) bounds += ", direction: out";
    if (n % 11 == 0) bounds += ", amountMin: 100";
    if (n % 13 == 0) bounds += ", dayMax: 20";
    if (n % 4 == 3) {
        return fmt::format("  - {{kind: income, type: passive, category: 'Cat {}', match: {{description: '{}'{}}}}}\n",
                           n, pattern, bounds);
    }
    return fmt::format("  - {{kind: expense, type: essential, category: 'Cat {}', match: {{description: '{}'{}}}}}\n", n,
                       pattern, bounds);
}

kz::RulePlugins make_plugins() {
    kz::RulePlugins plugins;
    for (int p = 0; p < kPlugins; ++p) {
        std::string text = fmt::format("name: Bench {}\npriority: {}\nrules:\n", p, 100 + p);
        for (int r = 0; r < kRulesPerPlugin; ++r) text += rule_text(p * kRulesPerPlugin + r);
        auto loaded = kz::compile_rule_plugin(fmt::format("bench-{}-rule.yaml", p), text);
        if (!loaded) fail(loaded.error().front());
        plugins.push_back(std::move(*loaded));
    }
    kz::sort_rule_plugins(plugins);
    return plugins;
}

std::vector<kz::StoredTransaction> make_rows() {
    std::mt19937 random(42);
    const auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    std::vector<kz::StoredTransaction> rows;
    rows.reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
        kz::StoredTransaction row;
        row.id = i;
        row.plugin = "bench-parser.yaml";
        row.date = fmt::format("2024-{:02}-{:02}", 1 + below(12), 1 + below(28));
        row.amount = (below(2) ? 1 : -1) * (1 + below(2000)) * 0.75;
        const int merchant = below(400);  // a quarter name no rule knows
        switch (below(6)) {
            case 0: row.description = fmt::format("UPI/{}/MERCHANT{:03}/PAYMENT", 100000 + below(900000), merchant); break;
            case 1: row.description = fmt::format("POS {} merchant{:03} CITY CENTRE", below(99999), merchant); break;
            case 2: row.description = fmt::format("Card purchase shop {} at the mall", merchant); break;
            case 3: row.description = fmt::format("MERCHANT{:03} BILL REF {}", merchant, 1000 + below(900000)); break;
            case 4: row.description = fmt::format("NEFT TRANSFER TO ACCOUNT {} FROM SAVINGS", below(99999999)); break;
            default: row.description = fmt::format("MERCHANT{:03} ONLINE ORDER {}", merchant, below(9999)); break;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Seconds for classifying every row, as applying the rules does: each
// result is used and dropped (folded into `checksum` so none is skipped).
template <typename Classify>
double time_classifying(const std::vector<kz::StoredTransaction>& rows, Classify&& classify, std::size_t& checksum) {
    const auto start = Clock::now();
    for (const auto& row : rows) {
        const auto c = classify(row);
        if (c) checksum += c->rule.size() + c->category.value_or(std::string()).size();
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
    const kz::RulePlugins plugins = make_plugins();
    const std::vector<kz::StoredTransaction> rows = make_rows();

    const auto build_start = Clock::now();
    const kz::Classifier classifier(plugins);
    const double build_seconds = std::chrono::duration<double>(Clock::now() - build_start).count();
    if (!classifier.prefiltered()) fail("the prefilter could not be built");

    std::size_t classified = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto reference = kz::classify_row(plugins, rows[i]);
        if (classifier.classify(rows[i]) != reference) fail(fmt::format("row {} ({}) differs", i, rows[i].description));
        classified += reference.has_value();
    }

    std::size_t naive_sum = 0;
    std::size_t filtered_sum = 0;
    const double naive_seconds =
        time_classifying(rows, [&](const auto& row) { return kz::classify_row(plugins, row); }, naive_sum);
    const double filtered_seconds =
        time_classifying(rows, [&](const auto& row) { return classifier.classify(row); }, filtered_sum);
    if (naive_sum != filtered_sum) fail("the timed runs differ");
    const double total_filtered = filtered_seconds + build_seconds;
    fmt::print("{} rows, {} rules: {} classified, results identical\n", rows.size(), kPlugins * kRulesPerPlugin,
               classified);
    fmt::print("every rule in turn: {:8.1f} ms\n", naive_seconds * 1e3);
    fmt::print("prefilter:          {:8.1f} ms (of which {:.1f} ms building the set)\n", total_filtered * 1e3,
               build_seconds * 1e3);
    fmt::print("speed-up:           {:8.1f}x\n", naive_seconds / total_filtered);
    return 0;
}
