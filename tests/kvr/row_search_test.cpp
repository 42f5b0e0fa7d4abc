/*
 * Rows from a JSON fixture are turned into ExportRows and matched against each case's term under
 * both digit groupings, and the ids found must equal those the case lists. A second test checks
 * the amount texts alone, from a table of doubles and expected strings. Both take the process
 * locale as their parameter, since neither result may change with it.
 */
#include "kvr/row_search.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "process_locale.h"

namespace kz {
namespace {

// The cases the page's own search is held to as well (its Vitest reads the
// same file): what the store finds must be what the page would.
nlohmann::json search_cases() {
    // A file that cannot be opened leaves the text empty, which parse rejects by throwing, so the
    // test fails instead of passing with no cases.
    std::ifstream in(std::string(KZ_FIXTURES) + "/data_search_cases.json");
    std::stringstream text;
    text << in.rdbuf();
    return nlohmann::json::parse(text.str());
}

std::optional<std::string> optional_text(const nlohmann::json& value) {
    if (value.is_null()) return std::nullopt;
    return value.get<std::string>();
}

struct CaseRow {
    std::int64_t id;
    std::optional<Table> staged;
    ExportRow row;
};

// Keys are read with operator[] on const JSON, which needs them to exist: a value that is absent
// must stand in the fixture as null, not be left out.
std::vector<CaseRow> case_rows(const nlohmann::json& rows) {
    std::vector<CaseRow> out;
    for (const auto& r : rows) {
        const auto kind = r["kind"].get<std::string>();
        std::optional<Table> staged;
        if (kind == "networth") staged = Table::Networth;
        if (kind == "income") staged = Table::Income;
        if (kind == "expense") staged = Table::Expense;
        ExportRow row;
        row.type = r["type"];
        row.category = r["category"];
        row.description = r["description"];
        row.amount = r["amount"].get<double>();
        row.goal = optional_text(r["goal"]);
        if (!r["source"].is_null()) {
            ExportRowSource& s = row.source.emplace();
            s.text = r["source"]["text"];
            s.bank = optional_text(r["source"]["bank"]);
            s.account = optional_text(r["source"]["account"]);
        }
        out.push_back({r["id"].get<std::int64_t>(), staged, std::move(row)});
    }
    return out;
}

class KvrRowSearch : public testing::InUserLocale {};

// The ids are compared as a list, so the fixture must give them in the order of its rows.
TEST_P(KvrRowSearch, FindsTheRowsThePageFinds) {
    const auto cases = search_cases();
    const auto rows = case_rows(cases["rows"]);
    ASSERT_FALSE(rows.empty());
    for (const auto& c : cases["cases"]) {
        for (const auto& [name, grouping] :
             {std::pair{"in", AmountGrouping::Indian}, std::pair{"intl", AmountGrouping::International}}) {
            const RowSearch search{c["term"].get<std::string>(), grouping};
            std::vector<std::int64_t> found;
            for (const CaseRow& r : rows) {
                if (row_matches(r.row, search_kind_label(r.staged), search)) found.push_back(r.id);
            }
            EXPECT_EQ(found, c[name].get<std::vector<std::int64_t>>()) << name << " " << search.term;
        }
    }
}

// 2.675 is stored as a double slightly below that value, yet 2.68 is expected: rounding goes by
// the shortest decimal digits, halves away from zero. A negative amount that rounds to zero keeps
// its sign, so -0.004 gives -0.00, while the plain number text of -0.0 is 0. That text takes an
// exponent at 1e21 and 1.5e-7, but not at 1e20 or 0.000001.
TEST_P(KvrRowSearch, FormatsAmountsAsThePageDoes) {
    const std::vector<std::tuple<double, std::string, std::string, std::string>> amounts{
        {0, "0.00", "0.00", "0"},
        {-0.0, "-0.00", "-0.00", "0"},
        {0.005, "0.01", "0.01", "0.005"},
        {-0.004, "-0.00", "-0.00", "-0.004"},
        {0.125, "0.13", "0.13", "0.125"},
        {2.675, "2.68", "2.68", "2.675"},
        {999.995, "1,000.00", "1,000.00", "999.995"},
        {99999.999, "1,00,000.00", "100,000.00", "99999.999"},
        {-1234567.891, "-12,34,567.89", "-1,234,567.89", "-1234567.891"},
        {123456789012.5, "1,23,45,67,89,012.50", "123,456,789,012.50", "123456789012.5"},
        {1e21, "1,00,00,00,00,00,00,00,00,00,000.00", "1,000,000,000,000,000,000,000.00", "1e+21"},
        {1e20, "10,00,00,00,00,00,00,00,00,000.00", "100,000,000,000,000,000,000.00", "100000000000000000000"},
        {1.5e-7, "0.00", "0.00", "1.5e-7"},
        {0.000001, "0.00", "0.00", "0.000001"},
        {-2.5e-300, "-0.00", "-0.00", "-2.5e-300"},
        {0.1 + 0.2, "0.30", "0.30", "0.30000000000000004"},
    };
    for (const auto& [amount, in, intl, number] : amounts) {
        EXPECT_EQ(grouped_amount(amount, AmountGrouping::Indian), in) << number;
        EXPECT_EQ(grouped_amount(amount, AmountGrouping::International), intl) << number;
        EXPECT_EQ(script_number_text(amount), number);
    }
}

KZ_IN_EVERY_USER_LOCALE(KvrRowSearch);

}  // namespace
}  // namespace kz
