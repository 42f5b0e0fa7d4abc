/*
 * Lays out a small statements folder on disk, in most tests with a database beside it, and checks
 * the rows that build_statement_overview makes of the two for a given current month. The helpers
 * write files where the account's sender looks for them and save parsed content straight into the
 * database, so no parser runs and a file's text does not matter. The rows come back newest month
 * first: those that stand for a file or stored statement, and those that fill a month without one
 * as "missing" or "expected". Later tests pin down which months a read statement covers, and how
 * copies of one statement refer to each other.
 */
#include "store/statement_overview.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "../temp_folder.h"
#include "manual/expansion.h"
#include "store/statement_storage.h"
#include "store/statement_versions.h"

namespace kz {
namespace {

using testing::TempFolder;
namespace fs = std::filesystem;

// The save path is the account's own folder under the temp folder and the sender is labelled
// "Bank", which matches the paths that put writes; change one and the other must follow. With
// `parser` false the sender has no plugin, which the overview reports as "no parser linked".
EmailAccount account_in(const TempFolder& folder, const std::string& label, bool parser = true) {
    EmailAccount a;
    a.id = "id-" + label;
    a.label = label;
    a.save_path = (folder / label).string();
    WatchedSender s{"s-" + label, "x@bank.example", "Bank", "", false, std::nullopt};
    if (parser) s.parser_plugin = "bank-parser.yaml";
    a.senders.push_back(s);
    return a;
}

// The label goes in twice, as the account's folder and at the start of the file name: label "A"
// and name "nov.pdf" give "A/Bank/2025-11/A - Bank - nov.pdf". The start of the name counts, since
// a file in A's folder that begins with "Other - Bank - " gets no row.
void put(const TempFolder& folder, const std::string& label, const std::string& month, const std::string& name) {
    folder.write(label + "/Bank/" + month + "/" + label + " - Bank - " + name, "x");
}

// Keeps the order of the rows, so comparing two summaries checks the sorting as well as the
// statuses.
std::vector<std::string> summary(const std::vector<StatementOverviewRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.month + " " + r.account + " " + r.status);
    return out;
}

// The walk begins at November, the first month with a file of the sender, and ends at the current
// month, February. December has nothing and is over, so it is missing; February may still bring
// its statement, so it is expected. October's folder does not start the walk earlier, because its
// note.txt is not a file of the sender.
TEST(StatementOverview, SpanFromTheFirstMonthToNow) {
    TempFolder folder;
    put(folder, "A", "2025-11", "nov.pdf");
    put(folder, "A", "2026-01", "jan.pdf");
    folder.write("A/Bank/2026-01/Other - Bank - jan.pdf", "x");  // another account's file
    folder.write("A/Bank/2025-10/note.txt", "x");                // a month folder with nothing of the sender
    // Without a database a status rests on the files and the failures alone. A failure is keyed by
    // the path below the account's save path, starting at "Bank/", not by the full path.
    const auto rows = build_statement_overview({account_in(folder, "A")}, nullptr,
                                               {{"Bank/2026-01/A - Bank - jan.pdf", "could not read PDF: x"}}, "2026-02");
    // Has to be an ASSERT: the lines below dereference the result, which holds no rows if the
    // build failed.
    ASSERT_TRUE(rows);
    EXPECT_EQ(summary(*rows), (std::vector<std::string>{"2026-02 A expected", "2026-01 A failed", "2025-12 A missing",
                                                        "2025-11 A arrived"}));
    EXPECT_EQ((*rows)[1].note, "could not read PDF: x");
    EXPECT_EQ((*rows)[3].path, (folder / "A/Bank/2025-11/A - Bank - nov.pdf").string());
    EXPECT_EQ((*rows)[3].parser, "bank-parser.yaml");
}

// Months 13 and 00 still list their files, but no month is counted on from them. B's walk starts
// at 2025-12 although "2024-00" sorts before it, and A, with nothing but month 13, gets no
// expected row for 2026-01.
TEST(StatementOverview, MonthNumbersOutsideTheYearNeverStartAWalk) {
    TempFolder folder;
    put(folder, "A", "2024-13", "odd.pdf");
    put(folder, "B", "2024-00", "odd.pdf");
    put(folder, "B", "2025-12", "dec.pdf");
    const auto rows = build_statement_overview({account_in(folder, "A", false), account_in(folder, "B")}, nullptr, {},
                                               "2026-01");
    ASSERT_TRUE(rows);
    EXPECT_EQ(summary(*rows), (std::vector<std::string>{"2026-01 B expected", "2025-12 B arrived",
                                                        "2024-13 A arrived", "2024-00 B arrived"}));
    EXPECT_EQ((*rows)[2].note, "no parser linked");
    EXPECT_FALSE((*rows)[2].parser);
}

// Statement h1 has its file in the folder, while h2 was saved with a path outside it. The second
// still gets a row, with its month and file name taken from the stored path, but no path to open.
TEST(StatementOverview, StoredStatementsWithAndWithoutTheirFile) {
    TempFolder folder;
    auto connection = open_database(folder / "db.sqlite");
    ASSERT_TRUE(connection);
    put(folder, "A", "2026-01", "jan.pdf");
    StatementContent content;
    // The one row is dated 30 December although its file lies in January's folder, so the data
    // month differs from the month of the folder.
    content.rows.push_back(StatementRow{1, RowType::Transaction, std::chrono::year_month_day{std::chrono::year(2025), std::chrono::month(12), std::chrono::day(30)}, "x", std::nullopt, std::nullopt, 1, std::nullopt, std::nullopt});
    ASSERT_TRUE(save_statement(*connection, "h1", folder / "A/Bank/2026-01/A - Bank - jan.pdf", "bank-parser.yaml", content));
    ASSERT_TRUE(save_statement(*connection, "h2", "/elsewhere/Bank/2025-12/A - Bank - dec.pdf", "bank-parser.yaml", {}));
    // The failure names the same file as h1, so the file is both stored as read and reported as
    // failed.
    const auto rows = build_statement_overview({account_in(folder, "A")}, &*connection,
                                               {{"Bank/2026-01/A - Bank - jan.pdf", "old failure"}}, "2026-01");
    ASSERT_TRUE(rows);
    // January's file holds December's rows: January's own statement is still to come.
    ASSERT_EQ(summary(*rows), (std::vector<std::string>{"2026-01 A read", "2026-01 A expected", "2025-12 A read"}));
    EXPECT_EQ((*rows)[0].rows, 1u);
    EXPECT_EQ((*rows)[0].data_month, "2025-12");
    // The old failure does not become the note of a read statement, nor does it turn its status to
    // "failed"; it shows up among the problems instead.
    EXPECT_FALSE((*rows)[0].note);
    EXPECT_EQ((*rows)[2].note, "file not in the statements folder");
    EXPECT_FALSE((*rows)[2].path);
    EXPECT_EQ((*rows)[2].rows, 0u);
    // Content without rows has no dates to take a month from, so the data month stays empty while
    // the row count is zero.
    EXPECT_FALSE((*rows)[2].data_month);
    EXPECT_EQ((*rows)[2].file_name, "A - Bank - dec.pdf");
    // The failure outlived the read, so a re-read failed since: a problem of the read statement.
    EXPECT_EQ((*rows)[0].problems,
              std::vector<std::string>{"Read again and failed: old failure. The rows of its last read stay."});
}

// The rows a stored statement did not read are its problems: the first
// three by their text and reason, the rest counted. A re-read that reads
// them all clears them.
TEST(StatementOverview, RowsNotReadOfAStoredStatement) {
    TempFolder folder;
    auto connection = open_database(folder / "db.sqlite");
    ASSERT_TRUE(connection);
    put(folder, "A", "2026-01", "jan.csv");
    put(folder, "A", "2025-12", "dec.pdf");
    const fs::path jan = folder / "A/Bank/2026-01/A - Bank - jan.csv";
    StatementContent content;
    // Five refused rows, two more than the overview spells out, so the last problem line has to
    // say "2 more". None has a page, so their lines start with "Not read:" and no page number.
    content.refused = {{std::nullopt, "2026-01-03 | Car | -12 | 500.00", "line 4 has 4 values but the header has 3 columns"},
                       {std::nullopt, "2026-01-05 | Fee | ", "no amount found"},
                       {std::nullopt, "2026-01-06 | Shop | 5 | 00", "line 9 has 4 values but the header has 3 columns"},
                       {std::nullopt, "2026-01-07 | Tax | ", "no amount found"},
                       {std::nullopt, "2026-01-08 | Tip | ", "no amount found"}};
    ASSERT_TRUE(save_statement(*connection, "h1", jan, "bank-parser.yaml", content));
    StatementContent one;
    // A refused row with a page carries it into the text, as "Not read, page 2:".
    one.refused = {{2, "12/12/2025 CARD", "no amount found"}};
    ASSERT_TRUE(save_statement(*connection, "h2", folder / "A/Bank/2025-12/A - Bank - dec.pdf", "bank-parser.yaml", one));
    const auto rows = build_statement_overview({account_in(folder, "A")}, &*connection, {}, "2026-01");
    ASSERT_TRUE(rows);
    ASSERT_EQ(summary(*rows), (std::vector<std::string>{"2026-01 A read", "2025-12 A read"}));
    // The refused text is quoted as it was stored. "2026-01-05 | Fee | " ends in a space, and the
    // space before the bracket follows it, hence the two spaces in the second line.
    EXPECT_EQ((*rows)[0].problems,
              (std::vector<std::string>{
                  "Not read: 2026-01-03 | Car | -12 | 500.00 (line 4 has 4 values but the header has 3 columns)",
                  "Not read: 2026-01-05 | Fee |  (no amount found)",
                  "Not read: 2026-01-06 | Shop | 5 | 00 (line 9 has 4 values but the header has 3 columns)",
                  "2 more rows not read: a preview of the file on the Parsers page lists them all"}));
    EXPECT_EQ((*rows)[1].problems, std::vector<std::string>{"Not read, page 2: 12/12/2025 CARD (no amount found)"});

    // The same hash makes this a new read of January's statement, and its empty content takes the
    // place of the five refused rows. December's statement has another hash and keeps its one
    // problem.
    ASSERT_TRUE(save_statement(*connection, "h1", jan, "bank-parser.yaml", {}));
    const auto again = build_statement_overview({account_in(folder, "A")}, &*connection, {}, "2026-01");
    ASSERT_TRUE(again);
    EXPECT_TRUE((*again)[0].problems.empty());
    EXPECT_EQ((*again)[1].problems.size(), 1u);
}

// One row dated the `day` of each month ("YYYY-MM"), of `type`.
StatementContent rows_in(const std::vector<std::string>& months, RowType type = RowType::Transaction,
                         unsigned day = 28) {
    using namespace std::chrono;
    StatementContent content;
    for (const std::string& month : months) {
        // The text is cut at fixed places: "2026-02" gives year 2026 and, from the fifth character
        // on, month 2. The chrono type is written out in full because the loop variable is also
        // called month. The default day 28 exists in every month, so the date is valid for
        // February too.
        const year_month_day date{year(std::stoi(month.substr(0, 4))),
                                  std::chrono::month(std::stoul(month.substr(5))), std::chrono::day(day)};
        // The sequence number is the size before the push plus one, so rows count from 1 and no
        // two share a number, which storage refuses within a statement.
        content.rows.push_back(StatementRow{content.rows.size() + 1, type, date, "x", std::nullopt, std::nullopt, 1,
                                            std::nullopt, std::nullopt});
    }
    return content;
}

StatementContent rows_of(const std::string& month) { return rows_in({month}); }

// A statement is filed under the month it came in; once read, the month its
// rows belong to has its statement, and the month it is filed under does not
// (March's never came). One that reads as another month before the sender's
// first changes nothing.
TEST(StatementOverview, AReadStatementCountsForItsDataMonth) {
    TempFolder folder;
    auto connection = open_database(folder / "db.sqlite");
    ASSERT_TRUE(connection);
    // An ASSERT inside this lambda leaves the lambda only, not the test. If a save fails, the test
    // reports it and goes on to the checks below.
    const auto stored = [&](const std::string& hash, const std::string& month, const std::string& name,
                            const std::string& data_month) {
        put(folder, "A", month, name);
        ASSERT_TRUE(save_statement(*connection, hash, folder / ("A/Bank/" + month + "/A - Bank - " + name),
                                   "bank-parser.yaml", rows_of(data_month)));
    };
    stored("h1", "2026-03", "march.pdf", "2026-02");  // before the first month folder: no row for February
    stored("h2", "2026-07", "april.pdf", "2026-04");  // April's statement, mailed in July
    stored("h3", "2026-07", "july.pdf", "2026-07");
    put(folder, "A", "2026-08", "may.pdf");            // May's, not read yet
    const auto rows = build_statement_overview({account_in(folder, "A")}, &*connection, {}, "2026-09");
    ASSERT_TRUE(rows);
    // March has a read file and a missing row at once, because that file holds February's rows.
    // April has no row of its own: the file in July's folder covers it. August is covered by its
    // unread file, which leaves May and June missing and September expected.
    EXPECT_EQ(summary(*rows), (std::vector<std::string>{"2026-09 A expected", "2026-08 A arrived", "2026-07 A read",
                                                        "2026-07 A read", "2026-06 A missing", "2026-05 A missing",
                                                        "2026-03 A read", "2026-03 A missing"}));
    // Two files lie in July's folder, and april.pdf comes before july.pdf. The row stays under
    // July, the month of the folder, and April appears as its data month.
    EXPECT_EQ((*rows)[2].file_name, "A - Bank - april.pdf");
    EXPECT_EQ((*rows)[2].data_month, "2026-04");
}

// Files of one sender: the month folder each lies in, and the months of its
// rows once read (none: not read yet).
struct FiledStatement {
    std::string folder_month;
    std::vector<std::string> months;
};

// One sender's files and the current month to build the overview for. `filled` is in the order of
// the overview, newest month first.
struct CoverageCase {
    std::string name;
    std::vector<FiledStatement> files;
    std::string current;
    std::vector<std::string> filled;  // the months with no file of their own, as "month status"
};

// Each month a statement of `from` to `to`, each mailed in the next month,
// but those of the months in `never`.
std::vector<FiledStatement> mailed_next_month(const std::string& from, const std::string& to,
                                              const std::vector<std::string>& never = {}) {
    std::vector<FiledStatement> out;
    // Comparing the texts works as comparing dates because year and month have fixed widths, so
    // "2025-09" sorts before "2025-10". Both ends are included.
    for (std::string m = from; m <= to; m = next_month(m)) {
        // The file goes in the folder of the month after its rows: m = "2025-12" gives a file in
        // "2026-01" with rows of "2025-12". A month in `never` gets no file at all.
        if (std::find(never.begin(), never.end(), m) == never.end()) out.push_back({next_month(m), {m}});
    }
    return out;
}

std::vector<FiledStatement> mailed_in_month(const std::string& from, const std::string& to,
                                            const std::vector<std::string>& never = {}) {
    std::vector<FiledStatement> out;
    for (std::string m = from; m <= to; m = next_month(m)) {
        // Here the folder and the rows share the month, unlike in mailed_next_month.
        if (std::find(never.begin(), never.end(), m) == never.end()) out.push_back({m, {m}});
    }
    return out;
}

// Takes the first list by value and appends the others to that copy in the order given, so the
// callers' lists stay as they are. That order also sets the file numbers in the test below.
template <typename... Lists>
std::vector<FiledStatement> joined(std::vector<FiledStatement> first, const Lists&... more) {
    (first.insert(first.end(), more.begin(), more.end()), ...);
    return first;
}

// Which months show a statement missing or expected: a read statement covers
// the months of its rows and no other, a file not read yet the month it is
// filed under, so neither a sender that mails early in the next month nor a
// late statement hides a month whose statement never came.
TEST(StatementOverview, MonthsCoveredByTheirStatements) {
    // The month before the current one is the delicate case. Where statements come a month later
    // it is still expected: with files up to September's and December as the current month,
    // November is expected and October missing. In the last case January's statement came in
    // January, so with March as the current month February is already missing.
    const std::vector<CoverageCase> cases{
        {"mailed in the next month for three years, November's never", mailed_next_month("2021-01", "2023-12", {"2022-11"}),
         "2024-01", {"2024-01 expected", "2022-11 missing"}},
        {"mailed in the next month, October's still late in December",
         mailed_next_month("2025-01", "2025-09"), "2025-12",
         {"2025-12 expected", "2025-11 expected", "2025-10 missing"}},
        {"the late one arrives with the next", joined(mailed_next_month("2025-01", "2025-09"),
                                                    std::vector<FiledStatement>{{"2025-12", {"2025-10"}},
                                                                                {"2025-12", {"2025-11"}}}),
         "2025-12", {"2025-12 expected"}},
        {"mailed in the next month, last month's not come yet", mailed_next_month("2025-01", "2025-07"), "2025-09",
         {"2025-09 expected", "2025-08 expected"}},
        {"mailed in its own month, May's never", mailed_in_month("2024-01", "2025-08", {"2025-05"}), "2025-09",
         {"2025-09 expected", "2025-05 missing"}},
        {"mailed in its own month, this month's not come yet", mailed_in_month("2025-01", "2025-08"), "2025-09",
         {"2025-09 expected"}},
        {"April's mailed in July", joined(mailed_in_month("2026-01", "2026-03"),
                                          std::vector<FiledStatement>{{"2026-07", {"2026-04"}}},
                                          mailed_in_month("2026-05", "2026-07")),
         "2026-07", {}},
        {"one statement of March and April", {{"2026-02", {"2026-02"}}, {"2026-04", {"2026-03", "2026-04"}}},
         "2026-04", {}},
        {"a file not read yet covers its own month", {{"2026-01", {"2026-01"}}, {"2026-03", {}}}, "2026-03",
         {"2026-02 missing"}},
    };
    for (const CoverageCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder and database for each case, so hashes such as "h0" can be used again and no
        // statement leaks into the next case.
        TempFolder folder;
        auto connection = open_database(folder / "db.sqlite");
        ASSERT_TRUE(connection);
        for (std::size_t i = 0; i < c.files.size(); ++i) {
            const FiledStatement& f = c.files[i];
            // The number keeps apart files that share a folder, such as October's and November's
            // statements that both arrive in December.
            const std::string name = "s" + std::to_string(i) + ".pdf";
            put(folder, "A", f.folder_month, name);
            // A file without months stays on disk but is not saved, which is what makes it a file
            // not read yet.
            if (f.months.empty()) continue;
            ASSERT_TRUE(save_statement(*connection, "h" + std::to_string(i),
                                       folder / ("A/Bank/" + f.folder_month + "/A - Bank - " + name),
                                       "bank-parser.yaml", rows_in(f.months)));
        }
        const auto rows = build_statement_overview({account_in(folder, "A")}, &*connection, {}, c.current);
        ASSERT_TRUE(rows);
        std::vector<std::string> filled;
        for (const auto& r : *rows) {
            // Rows that fill a gap have no file name, and this alone tells them from the rows of
            // files, whose statuses are left out here.
            if (!r.file_name) filled.push_back(r.month + " " + r.status);
        }
        EXPECT_EQ(filled, c.filled);
    }
}

// A balance row dated the day before a statement's first month does not make
// that month its own; a statement of balances only covers its last month.
TEST(StatementOverview, BalancesCoverAMonthOnlyWithoutMovements) {
    TempFolder folder;
    auto connection = open_database(folder / "db.sqlite");
    ASSERT_TRUE(connection);
    const auto store = [&](const std::string& hash, const std::string& month, const StatementContent& content) {
        put(folder, "A", month, hash + ".pdf");
        ASSERT_TRUE(save_statement(*connection, hash, folder / ("A/Bank/" + month + "/A - Bank - " + hash + ".pdf"),
                                   "bank-parser.yaml", content));
    };
    store("h1", "2026-01", rows_of("2026-01"));
    // The balance is dated 28 February 2026, the last day of that month, and the movement 28
    // March. The movement makes the statement March's alone; if the balance counted too,
    // February's missing row would vanish.
    StatementContent march = rows_in({"2026-02"}, RowType::Balance);
    march.rows.push_back(rows_of("2026-03").rows.front());
    // rows_of numbers its row 1, which the balance row already has, and the save would fail on two
    // equal numbers.
    march.rows.back().seq = 2;
    store("h2", "2026-03", march);
    // Balances in March and April and no movement: the last month, April, counts as covered, so no
    // expected row appears for it.
    store("h3", "2026-04", rows_in({"2026-03", "2026-04"}, RowType::Balance));
    const auto rows = build_statement_overview({account_in(folder, "A")}, &*connection, {}, "2026-04");
    ASSERT_TRUE(rows);
    EXPECT_EQ(summary(*rows), (std::vector<std::string>{"2026-04 A read", "2026-03 A read", "2026-02 A missing",
                                                        "2026-01 A read"}));
}

// Versions of one statement: the later one is read, the earlier ones are
// not, and each row names the others as the page shows names.
TEST(StatementOverview, VersionsOfAStatementNameEachOther) {
    TempFolder folder;
    auto connection = open_database(folder / "db.sqlite");
    ASSERT_TRUE(connection);
    StatementContent content;
    // Three movements on 1, 2 and 3 April. Each version is stored with this same content under a
    // hash of its own. The amount is multiplied as a double, since negating the unsigned seq would
    // wrap round.
    for (std::uint64_t seq = 1; seq <= 3; ++seq) {
        content.rows.push_back(StatementRow{seq, RowType::Transaction,
                                            std::chrono::year_month_day{std::chrono::year(2026), std::chrono::month(4),
                                                                        std::chrono::day(static_cast<unsigned>(seq))},
                                            "row", std::nullopt, std::nullopt, -1.0 * seq, std::nullopt, std::nullopt});
    }
    const auto store = [&](const std::string& month, const std::string& name, const std::string& hash) {
        put(folder, "A", month, name);
        // The prefix "A - Bank - " is passed along with the full path; the notes further down show
        // the names without it.
        const auto stored = store_statement_version(*connection, "A - Bank - ", hash,
                                                    folder / "A/Bank" / month / ("A - Bank - " + name),
                                                    "bank-parser.yaml", content, {});
        ASSERT_TRUE(stored) << stored.error().text();
    };
    store("2026-04", "april.pdf", "h1");
    store("2026-04", "april (2).pdf", "h2");
    auto rows = build_statement_overview({account_in(folder, "A")}, &*connection, {}, "2026-04");
    ASSERT_TRUE(rows);
    ASSERT_EQ(summary(*rows), (std::vector<std::string>{"2026-04 A read", "2026-04 A replaced"}));
    EXPECT_EQ((*rows)[0].note, "read in place of another copy, april.pdf");
    EXPECT_EQ((*rows)[1].note, "not read: another copy of it, april (2).pdf, is read in its place");
    // The replaced version keeps its file and path but has no stored statement any more, hence no
    // rows and no id.
    EXPECT_EQ((*rows)[1].rows, 0u);
    EXPECT_FALSE((*rows)[1].statement_id);
    EXPECT_EQ((*rows)[1].path, (folder / "A/Bank/2026-04/A - Bank - april.pdf").string());

    // A third version takes over from the second. The rows stay in order of file name, "april
    // (2).pdf", "april (3).pdf", "april.pdf", so the read one is now in the middle, and the note
    // of "april (2).pdf" points to the new one.
    store("2026-04", "april (3).pdf", "h3");
    rows = build_statement_overview({account_in(folder, "A")}, &*connection, {}, "2026-04");
    ASSERT_TRUE(rows);
    ASSERT_EQ(summary(*rows), (std::vector<std::string>{"2026-04 A replaced", "2026-04 A read", "2026-04 A replaced"}));
    EXPECT_EQ((*rows)[1].note, "read in place of other copies, april (2).pdf, april.pdf");
    EXPECT_EQ((*rows)[0].note, "not read: another copy of it, april (3).pdf, is read in its place");
}

}  // namespace
}  // namespace kz
