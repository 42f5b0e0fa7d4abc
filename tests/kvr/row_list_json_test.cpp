#include "kvr/row_list_json.h"

#include <gtest/gtest.h>

#include <clocale>
#include <limits>
#include <tuple>
#include <nlohmann/json.hpp>

#include "kvr/kvr_commands.h"
#include "kvr/row_list_summary.h"
#include "kvr/row_search.h"
#include "app/unicode_text.h"
#include "records/json_record.h"
#include "process_locale.h"
#include "store/store_test_support.h"

namespace kz {
namespace {

using testing_support::StoreTest;

// Rows of three statements over five years, read in parts of a few hundred
// rows: every other row ignored, the others staged as expenses, every
// fourth also as income; staged rows whose statement row is gone, a month
// stored as a number, rules and account numbers on some.
class KvrRowListJson : public StoreTest {
protected:
    static constexpr int kRows = 6'000;
    static constexpr std::size_t kRowsPerPart = 500;

    void SetUp() override {
        StoreTest::SetUp();
        auto c = open();
        for (int s = 1; s <= 3; ++s) {
            StatementContent content;
            if (s == 2) content.fields = {{"Account Number", "12-34"}};
            content.rows.push_back(testing_support::row(1, 2024, 3, 1, 1.0));
            testing_support::save(c, "s" + std::to_string(s), root_ / ("A - Bank " + std::to_string(s) + " - x.pdf"),
                                  content);
        }
        run(c, "DELETE FROM transactions");
        run(c, "PRAGMA foreign_keys = OFF");
        run(c, fmt::format(
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {})\n"
                   "INSERT INTO transactions (statement_id, seq, date, description, amount, balance, uuid, kind, "
                   "rule, category, row_type)\n"
                   "SELECT (SELECT min(id) FROM statements) + i % 3, i,\n"
                   "    printf('%04d-%02d-%02d', 2020 + i % 5, 1 + i % 12, 1 + i % 28), 'row \"' || (i % 97) || '\"',\n"
                   "    (i % 11) - 5.25, CASE WHEN i % 10 = 0 THEN NULL ELSE i * 0.5 END, 'u' || i,\n"
                   "    CASE WHEN i % 2 = 0 THEN 'ignore' END, CASE WHEN i % 3 = 0 THEN 'rule ' || (i % 5) END,\n"
                   "    CASE WHEN i % 4 = 0 THEN 'Fees' END,\n"
                   "    CASE WHEN i % 14 = 0 THEN 'balance' ELSE 'transaction' END\n"
                   "FROM n",
                   kRows));
        run(c, "INSERT INTO expenses SELECT uuid, CASE WHEN id % 3 = 0 THEN 'essential' ELSE 'non-essential' END,\n"
               "    'Cat ' || (id % 7), 'Desc ' || (id % 13), amount, substr(date, 1, 7)\n"
               "    FROM transactions WHERE kind IS NULL");
        run(c, "INSERT INTO income SELECT uuid, 'active', 'Salary', 'Pay ' || (id % 5), amount, substr(date, 1, 7)\n"
               "    FROM transactions WHERE kind IS NULL AND id % 4 = 1");
        run(c, "INSERT INTO expenses VALUES ('gone-1', 'essential', 'Rent', 'Flat', 700, '2023-05'),"
               " ('gone-2', 'essential', 'Rent', 'Flat', 700, 202403)");
        run(c, "INSERT INTO networth (id, type, category, description, amount, monthYear, isEmergencyFund, goal, "
               "account) VALUES ('u1', 'asset', 'Bank', 'Savings', 10, '2024-03', 1, 'Car', 'Main'),"
               " ('elsewhere', 'liability', 'Card', 'Visa', -2.5, 202401, 0, NULL, NULL)");
    }

    static void run(Connection& c, const std::string& sql) {
        const auto done = c.execute_batch(sql.c_str());
        ASSERT_TRUE(done.has_value()) << sql << ": " << done.error().text();
    }

    // The text the commands answered before they wrote as they read.
    static std::string rows_text(Connection& c, RowList list) {
        auto rows = list.staged ? load_staged_rows(c, *list.staged) : load_ignored_rows(c);
        EXPECT_TRUE(rows.has_value());
        return rows ? json::to_json_text(*rows) : std::string();
    }
};

const std::vector<std::pair<const char*, RowList>> kLists{{"networth", RowList::of(Table::Networth)},
                                                          {"income", RowList::of(Table::Income)},
                                                          {"expense", RowList::of(Table::Expense)},
                                                          {"ignored", RowList::ignored()}};

TEST_F(KvrRowListJson, EveryListIsTheTextOfItsRowsSplitOrNot) {
    auto c = open();
    for (const auto& [name, list] : kLists) {
        const std::string expected = rows_text(c, list);
        EXPECT_EQ(row_list_json(c, list).value(), expected) << name;
        for (unsigned readers : {2u, 3u, 4u}) {
            const auto in_parts = row_list_json_in_parts(c, list, readers, kRowsPerPart);
            if (list.staged == Table::Networth || !list.staged) {
                EXPECT_FALSE(in_parts.has_value()) << name << ": two rows are not worth a split, nor a walk of "
                                                              "all rows a part";
                continue;
            }
            ASSERT_TRUE(in_parts.has_value()) << name << " in " << readers;
            EXPECT_EQ(*in_parts, expected) << name << " in " << readers;
        }
    }
}

TEST_F(KvrRowListJson, TheSplitKeepsRowsWithoutSourcesAndNumberMonths) {
    auto c = open();
    const auto text = row_list_json_in_parts(c, RowList::of(Table::Expense), 4, kRowsPerPart).value();
    // 202403 is stored as the text "202403", which orders after every month
    // written "2024-..": it leads the list.
    EXPECT_TRUE(text.starts_with(R"([{"id":)")) << text.substr(0, 80);
    EXPECT_NE(text.find(R"("sourceId":"gone-2",)"), std::string::npos);
    EXPECT_LT(text.find(R"("monthYear":"202403")"), text.find(R"("monthYear":"2024-12")"));
    EXPECT_NE(text.find(R"("sourceId":"gone-1","type":"Essential","category":"Rent","description":"Flat",)"
                        R"("amount":700.0,"monthYear":"2023-05","isEmergencyFund":false,"goal":null,"account":null,)"
                        R"("source":null})"),
              std::string::npos);
    EXPECT_NE(text.find(R"("bank":"Bank 2","month":"2024-11","account":"12-34")"), std::string::npos);
}

TEST_F(KvrRowListJson, AKeyThatIsNoTextIsNotSplitAndFailsAsBefore) {
    auto c = open();
    run(c, "UPDATE expenses SET monthYear = X'00' WHERE id = 'gone-1'");
    EXPECT_FALSE(row_list_json_in_parts(c, RowList::of(Table::Expense), 4, kRowsPerPart).has_value());
    const auto text = row_list_json(c, RowList::of(Table::Expense));
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error(), load_staged_rows(c, Table::Expense).error());
    // The other lists are not held back by it.
    EXPECT_EQ(row_list_json_in_parts(c, RowList::of(Table::Income), 4, kRowsPerPart),
              rows_text(c, RowList::of(Table::Income)));
}

TEST_F(KvrRowListJson, InsideATransactionTheListIsReadInOneGo) {
    auto c = open();
    run(c, "BEGIN");
    // Written here, seen only by this connection: the readers beside it
    // would miss the row.
    run(c, "INSERT INTO expenses VALUES ('u2', 'essential', 'Rent', 'Flat', 1, '2030-01')");
    EXPECT_FALSE(row_list_json_in_parts(c, RowList::of(Table::Expense), 4, kRowsPerPart).has_value());
    const auto text = row_list_json(c, RowList::of(Table::Expense)).value();
    EXPECT_TRUE(text.starts_with(R"([{"id":)" + std::to_string(kvr_row_id("u2")) + R"(,"sourceId":"u2")"));
    EXPECT_EQ(text, rows_text(c, RowList::of(Table::Expense)));
    run(c, "ROLLBACK");
}

// The rows of some months are those of the whole list whose month text lies
// between the bounds as texts compare byte by byte, in the list's order.
std::vector<ExportRow> rows_within(std::vector<ExportRow> rows, const std::optional<std::string>& from,
                                   const std::optional<std::string>& to) {
    std::erase_if(rows, [&](const ExportRow& r) {
        return (from && r.month_year < *from) || (to && r.month_year > *to);
    });
    return rows;
}

const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> kBounds{
    {"2021-03", "2022-11"},  // whole years and parts of two
    {"2024-03", "2024-03"},  // one month, beside "202403", a month stored as a number
    {"2023-05", std::nullopt},
    {std::nullopt, "2021-01"},
    {"2024-01", "202403"},   // a bound that is no month: only its text counts
    {"2022-07", "2022-06"},  // from after to: nothing
    {"2030-01", "2030-12"},  // no rows there
};

TEST_F(KvrRowListJson, TheRowsOfSomeMonthsAreTheWholeListsRowsInThoseMonths) {
    auto c = open();
    for (const auto& [name, list] : kLists) {
        const auto all = list.staged ? load_staged_rows(c, *list.staged).value() : load_ignored_rows(c).value();
        for (const auto& [from, to] : kBounds) {
            SCOPED_TRACE(fmt::format("{} from {} to {}", name, from.value_or("-"), to.value_or("-")));
            const RowList within = list.within(from, to);
            const std::string expected = json::to_json_text(rows_within(all, from, to));
            EXPECT_EQ(row_list_json(c, within).value(), expected);
            if (const auto in_parts = row_list_json_in_parts(c, within, 3, 100)) EXPECT_EQ(*in_parts, expected);
        }
    }
    // A year of expenses is worth a split into parts.
    EXPECT_TRUE(row_list_json_in_parts(c, RowList::of(Table::Expense).within("2021-01", "2021-12"), 3, 100));
}

// What the summary must say, worked out from the rows themselves.
RowListSummary summary_of(const std::vector<ExportRow>& rows) {
    std::map<std::string, std::int64_t, std::greater<>> months;
    std::map<std::int64_t, ListSource> sources;
    RowListSummary summary;
    for (const ExportRow& row : rows) {
        ++months[row.month_year];
        if (!row.source) {
            summary.rows_without_source = true;
            continue;
        }
        const ExportRowSource& s = *row.source;
        sources.try_emplace(s.statement_id, ListSource{s.statement_id, s.file_name, s.bank, s.account});
    }
    for (const auto& [month, count] : months) summary.months.push_back({month, count});
    for (const auto& [id, source] : sources) summary.sources.push_back(source);
    return summary;
}

TEST_F(KvrRowListJson, ASummaryTellsTheMonthsAndSourcesTheRowsWouldGive) {
    auto c = open();
    const auto check = [&](const char* what) {
        for (const auto& [name, list] : kLists) {
            const auto all = list.staged ? load_staged_rows(c, *list.staged).value() : load_ignored_rows(c).value();
            for (const auto& [from, to] : kBounds) {
                SCOPED_TRACE(fmt::format("{}: {} from {} to {}", what, name, from.value_or("-"), to.value_or("-")));
                EXPECT_EQ(json::to_json_text(row_list_summary(c, list.within(from, to)).value()),
                          json::to_json_text(summary_of(rows_within(all, from, to))));
            }
            EXPECT_EQ(json::to_json_text(row_list_summary(c, list).value()), json::to_json_text(summary_of(all)));
        }
    };
    check("as stored");
    // Rows whose statement is gone (foreign keys off): their sources are null.
    run(c, "PRAGMA foreign_keys = OFF");
    run(c, "DELETE FROM statements WHERE id = (SELECT max(id) FROM statements)");
    check("a statement gone");
    // Many net-worth rows a statement are asked for per statement.
    run(c, "INSERT INTO networth (id, type, category, description, amount, monthYear) SELECT uuid, 'asset', 'Bank', "
           "'Savings', 1, substr(date, 1, 7) FROM transactions WHERE row_type = 'balance' AND id % 7 = 0");
    check("many balances");
}

TEST_F(KvrRowListJson, AnEmptyListsSummaryAndOneWhoseMonthIsNoText) {
    auto c = open();
    run(c, "DELETE FROM income");
    EXPECT_EQ(json::to_json_text(row_list_summary(c, RowList::of(Table::Income)).value()),
              R"({"months":[],"sources":[],"rowsWithoutSource":false})");
    run(c, "UPDATE expenses SET monthYear = X'00' WHERE id = 'gone-1'");
    EXPECT_FALSE(row_list_summary(c, RowList::of(Table::Expense)).has_value());
}

TEST_F(KvrRowListJson, TheCommandsAnswerTheListText) {
    auto c = open();
    EXPECT_EQ(staged_rows_for_store(db_path_, Table::Income).value(), rows_text(c, RowList::of(Table::Income)));
    EXPECT_EQ(ignored_rows_for_store(db_path_).value(), rows_text(c, RowList::ignored()));
    const ListRequest months{"2022-01", "2022-12", false, {}};
    EXPECT_EQ(staged_rows_for_store(db_path_, Table::Expense, months).value(),
              row_list_json(c, RowList::of(Table::Expense).within("2022-01", "2022-12")).value());
    const ListRequest summary{"2022-01", "2022-12", true, {}};
    EXPECT_EQ(ignored_rows_for_store(db_path_, summary).value(),
              json::to_json_text(row_list_summary(c, RowList::ignored().within("2022-01", "2022-12")).value()));
}

// A search answers the rows the page's search finds among the whole list,
// in its order, read in parts or not, whatever a term holds; parts where it
// finds nothing are left out of the joined text.
TEST_F(KvrRowListJson, ASearchedListIsTheWholeListsRowsItFinds) {
    auto c = open();
    // Each staged list also as the commands read it: its rows alone, with
    // the statement rows of those that may be found.
    std::vector<std::tuple<std::string, RowList, bool>> variants;
    for (const auto& [name, list] : kLists) {
        variants.emplace_back(name, list, false);
        if (list.staged) variants.emplace_back(fmt::format("{} with candidates", name), list, true);
    }
    for (const std::string term : {"desc 1", "row \"9", "%", "_", "cat 3", "-5.25", "ignored", "bank 2", "12-34",
                                   "money in\n", "pay 4", "nothing like it"}) {
        for (const auto& [name, list, candidates] : variants) {
            RowList searched = list;
            searched.search = std::make_shared<const RowSearch>(RowSearch{term, AmountGrouping::International});
            if (candidates) searched.candidates = search_source_candidates(c, searched);
            auto rows = list.staged ? load_staged_rows(c, *list.staged) : load_ignored_rows(c);
            ASSERT_TRUE(rows.has_value());
            std::erase_if(*rows, [&](const ExportRow& r) {
                return unicode_lower(row_search_text(r, search_kind_label(list.staged), AmountGrouping::International))
                           .find(term) == std::string::npos;
            });
            const std::string expected = json::to_json_text(*rows);
            EXPECT_EQ(row_list_json(c, searched).value(), expected) << name << " " << term;
            if (list.staged && list.staged != Table::Networth) {
                EXPECT_EQ(row_list_json_in_parts(c, searched, 4, kRowsPerPart).value(), expected) << name << " " << term;
                // Limited, each part reads up to the limit: the first parts' rows are kept.
                for (const std::size_t limit : {1, 5, 400}) {
                    RowList first = searched;
                    first.limit = limit;
                    const std::vector<ExportRow> kept(rows->begin(), rows->begin() + std::min(rows->size(), limit));
                    EXPECT_EQ(row_list_json_in_parts(c, first, 4, kRowsPerPart).value(), json::to_json_text(kept))
                        << name << " " << term << " " << limit;
                }
                // Counted in parts as at once.
                const auto whole = row_list_summary(c, searched, std::numeric_limits<std::size_t>::max());
                EXPECT_EQ(json::to_json_text(row_list_summary(c, searched, kRowsPerPart).value()),
                          json::to_json_text(whole.value()))
                    << name << " " << term;
            }
        }
    }
    // Through the command, beside a month range.
    const ListRequest request{"2022-01", "2022-12", false, list_search("desc 1", "in").value()};
    RowList months = RowList::of(Table::Expense).within("2022-01", "2022-12");
    months.search = std::make_shared<const RowSearch>(RowSearch{"desc 1", AmountGrouping::Indian});
    const std::string answered = staged_rows_for_store(db_path_, Table::Expense, request).value();
    EXPECT_EQ(answered, row_list_json(c, months).value());
    EXPECT_NE(answered, "[]");
    EXPECT_FALSE(list_search("desc", "de").has_value());
    EXPECT_FALSE(list_search("", std::nullopt).value().has_value());
}

// Through the commands, where SQL picks out the ignored rows a search may
// find before they are looked at and a search's rows may be limited: the
// rows, their first few and their summary are those of every row the page
// would find, whatever the locale, over texts that lower-case beyond ASCII.
TEST_F(KvrRowListJson, TheCommandsFindWhatThePageFindsInEveryLocale) {
    auto c = open();
    run(c, "UPDATE transactions SET description = 'İSTANBUL Straße ΟΔΟΣ' WHERE id % 50 = 0");
    run(c, "UPDATE transactions SET description = 'KELVIN 5K ıspanak' WHERE id % 50 = 7");
    run(c, "UPDATE transactions SET category = 'Gebühr Ärger' WHERE id % 40 = 2");
    run(c, "UPDATE expenses SET description = 'Überweisung İŞLEM' WHERE rowid % 30 = 0");
    run(c, "UPDATE statements SET file_name = 'A - Bänk İ - x.pdf' WHERE id = (SELECT max(id) FROM statements)");
    const std::vector<std::string> terms{"i̇stanbul", "istanbul", "straße", "οδος", "ıspanak", "ispanak", "kelvin 5k",
                                         "gebühr", "ärger", "bänk i̇", "i̇şlem", "überweisung", "money out", "fees",
                                         "ignored", "desc 1", "row \"9", "%", "_", "-5.25", "bank 2", "nothing"};
    const std::string before = std::setlocale(LC_ALL, nullptr);
    for (const char* locale : testing::kUserLocales) {
        if (!std::setlocale(LC_ALL, locale)) continue;
        for (const std::string& term : terms) {
            for (const auto& [name, list] : kLists) {
                auto rows = list.staged ? load_staged_rows(c, *list.staged) : load_ignored_rows(c);
                ASSERT_TRUE(rows.has_value());
                std::erase_if(*rows, [&](const ExportRow& r) {
                    return unicode_lower(row_search_text(r, search_kind_label(list.staged), AmountGrouping::Indian))
                               .find(term) == std::string::npos;
                });
                const auto answer = [&](std::optional<std::size_t> limit, bool summary) {
                    const ListRequest request{std::nullopt, std::nullopt, summary, list_search(term, "in").value(), limit};
                    return list.staged ? staged_rows_for_store(db_path_, *list.staged, request).value()
                                       : ignored_rows_for_store(db_path_, request).value();
                };
                const std::string what = fmt::format("{} {} in {}", name, term, locale);
                EXPECT_EQ(answer(std::nullopt, false), json::to_json_text(*rows)) << what;
                const std::vector<ExportRow> first(rows->begin(), rows->begin() + std::min<std::size_t>(rows->size(), 3));
                EXPECT_EQ(answer(3, false), json::to_json_text(first)) << what;
                std::map<std::string, std::int64_t, std::greater<>> months;
                for (const ExportRow& r : *rows) ++months[r.month_year];
                nlohmann::json counted = nlohmann::json::array();
                for (const auto& [month, n] : months) counted.push_back({{"month", month}, {"rows", n}});
                EXPECT_EQ(nlohmann::json::parse(answer(std::nullopt, true))["months"], counted) << what;
            }
        }
    }
    std::setlocale(LC_ALL, before.c_str());
}

}  // namespace
}  // namespace kz
