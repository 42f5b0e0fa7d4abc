// The rules and row descriptions the rule benchmarks share: merchant rules
// of the kinds people write and descriptions that some of them match.
#pragma once

#include <fmt/format.h>

#include <random>
#include <string>

namespace {

// Merchant rules of the kinds people write: alternatives, anchors, word
// boundaries, case-insensitive flags, and some amount, direction and day bounds.
inline std::string bench_rule_text(int n) {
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

inline std::string bench_rule_file_name(int plugin) { return fmt::format("bench-{}-rule.yaml", plugin); }

inline std::string bench_rule_plugin_text(int plugin, int rules) {
    std::string text = fmt::format("name: Bench {}\npriority: {}\nrules:\n", plugin, 100 + plugin);
    for (int r = 0; r < rules; ++r) text += bench_rule_text(plugin * rules + r);
    return text;
}

inline std::string bench_description(std::mt19937& random) {
    const auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const int merchant = below(400);  // a quarter name no rule knows
    switch (below(6)) {
        case 0: return fmt::format("UPI/{}/MERCHANT{:03}/PAYMENT", 100000 + below(900000), merchant);
        case 1: return fmt::format("POS {} merchant{:03} CITY CENTRE", below(99999), merchant);
        case 2: return fmt::format("Card purchase shop {} at the mall", merchant);
        case 3: return fmt::format("MERCHANT{:03} BILL REF {}", merchant, 1000 + below(900000));
        case 4: return fmt::format("NEFT TRANSFER TO ACCOUNT {} FROM SAVINGS", below(99999999));
        default: return fmt::format("MERCHANT{:03} ONLINE ORDER {}", merchant, below(9999));
    }
}

}  // namespace
