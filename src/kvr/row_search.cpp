/*
 * Decides which rows of a list a search finds. The exact test writes a row's fields as lines of
 * one text, lower-cases it and looks for the term. Ahead of it come cheaper tests that may pass a
 * row the search does not find but must not drop one it does: an SQL condition for the ignored
 * rows and, for a staged table, a set of bits hashed from statement rows' uuids. Parallel readers
 * fill those bits on the first question asked. The terms are compared as they stand, so they must
 * arrive in lower case.
 */
#include "kvr/row_search.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <atomic>
#include <bit>
#include <thread>
#include <unordered_set>

#include "app/ordered_work.h"

#include "app/unicode_text.h"

namespace kz {
namespace {

// A finite value's shortest decimal digits (no sign, no leading zero) and
// where its decimal point goes: the value is 0.DIGITS times 10^point.
struct Decimal {
    std::string digits;
    int point = 0;
};

// The value must be finite, as the parsing relies on an exponent being there. 1234.5 is written
// "1.2345e+03", which gives the digits 12345 and point 4; zero gives the digit 0 and point 1.
Decimal shortest_decimal(double value) {
    char buffer[64];
    const auto done = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific);
    const std::string_view text(buffer, static_cast<std::size_t>(done.ptr - buffer));
    const auto e = text.find('e');
    Decimal d;
    for (const char c : text.substr(0, e)) {
        if (c != '.') d.digits += c;
    }
    int exponent = 0;
    const auto power = text.substr(e + 1);
    // from_chars takes a minus sign but no plus, so a plus is stepped over.
    std::from_chars(power.data() + (power[0] == '+' ? 1 : 0), power.data() + power.size(), exponent);
    // Scientific form has its point after the first digit, Decimal before it, hence one more.
    d.point = exponent + 1;
    while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
    return d;
}

// The digits before the point, grouped.
std::string grouped(std::string_view whole, AmountGrouping grouping) {
    std::string out;
    const std::size_t n = whole.size();
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t left = n - i;  // digits from this one to the end
        if (i > 0) {
            // A comma goes before a digit when the digits left from it fill whole groups: 1234567
            // becomes 1,234,567, or in the Indian way 12,34,567, with three digits last and pairs
            // before them. The first digit gets none, so 123 stays bare.
            const bool mark = grouping == AmountGrouping::International
                                  ? left % 3 == 0
                                  : left == 3 || (left > 3 && (left - 3) % 2 == 0);
            if (mark) out += ',';
        }
        out += whole[i];
    }
    return out;
}

// Adds one to the last digit of a text of digits, carrying.
void add_one(std::string& digits) {
    for (std::size_t i = digits.size(); i-- > 0;) {
        if (digits[i] != '9') {
            ++digits[i];
            return;
        }
        digits[i] = '0';
    }
    // Reached only when every digit was a 9 and is now 0: 999 becomes 1000, one digit longer.
    digits.insert(digits.begin(), '1');
}

}  // namespace

std::optional<AmountGrouping> amount_grouping_named(std::string_view name) {
    if (name == "intl") return AmountGrouping::International;
    if (name == "in") return AmountGrouping::Indian;
    return std::nullopt;
}

std::string grouped_amount(double amount, AmountGrouping grouping) {
    // A value that is no number reaches the page as null, which formats as 0.
    if (!std::isfinite(amount)) amount = 0;
    const Decimal d = shortest_decimal(amount);
    // The whole digits (none below one), then three decimals; digit i has
    // the place of the decimal digit point - whole + i.
    const int whole_digits = std::max(d.point, 0);
    std::string digits;
    for (int i = 0; i < whole_digits + 3; ++i) {
        // Places outside the stored digits read as 0. For 0.005 (digit 5, point -2) the three
        // decimals come out as 005, which round to 01.
        const int at = i + d.point - whole_digits;
        digits += at >= 0 && at < static_cast<int>(d.digits.size()) ? d.digits[static_cast<std::size_t>(at)] : '0';
    }
    // The third decimal rounds the second.
    const bool up = digits.back() >= '5';
    digits.pop_back();
    if (up) add_one(digits);
    const std::string_view all(digits);
    // Counted from the end, because the carry may have added a digit: 0.999 has no whole digits,
    // yet its 99 becomes 100 and gives 1.00.
    const std::string_view whole = all.substr(0, all.size() - 2);
    // The sign is that of the amount, not of the rounded text, so -0.001 gives -0.00.
    std::string out = std::signbit(amount) ? "-" : "";
    out += grouped(whole.empty() ? std::string_view("0") : whole, grouping);
    out += '.';
    out += all.substr(all.size() - 2);
    return out;
}

// Writes the number as JavaScript turns one into text, or null where JSON has no number for it.
// Such a row's grouped text is 0.00 all the same, so both can be searched for.
std::string script_number_text(double amount) {
    if (!std::isfinite(amount)) return "null";
    if (amount == 0) return "0";
    const Decimal d = shortest_decimal(amount);
    const int k = static_cast<int>(d.digits.size());
    const int n = d.point;
    std::string out = amount < 0 ? "-" : "";
    // A whole number of at most 21 digits; the zeros its shortest digits lack are put back: 1500
    // has the digits 15 and point 4, so two are added.
    if (k <= n && n <= 21) {
        out += d.digits;
        out.append(static_cast<std::size_t>(n - k), '0');
    } else if (0 < n && n <= 21) {
        out += d.digits.substr(0, static_cast<std::size_t>(n));
        out += '.';
        // Digits on both sides of the point: 12345 with point 4 gives 1234.5.
        out += d.digits.substr(static_cast<std::size_t>(n));
    } else if (-6 < n && n <= 0) {
        // Small values down to 0.000001 (point -5) are written out in full; 1e-7 has point -6 and
        // falls to the exponent form below.
        out += "0.";
        out.append(static_cast<std::size_t>(-n), '0');
        out += d.digits;
    } else {
        out += d.digits[0];
        if (k > 1) {
            out += '.';
            out += d.digits.substr(1);
        }
        // The exponent counts from after the first digit, one less than the point: 1e21 has point
        // 22 and is written 1e+21.
        out += n - 1 >= 0 ? "e+" : "e-";
        out += std::to_string(std::abs(n - 1));
    }
    return out;
}

// No table stands for the ignored rows. The label is the first line of each row's search text, so
// a term within it finds the whole list.
std::string_view search_kind_label(const std::optional<Table>& staged) {
    if (!staged) return "Ignored";
    switch (*staged) {
        case Table::Networth: return "Net worth";
        case Table::Income: return "Income";
        case Table::Expense: return "Expense";
    }
    return "";
}

std::string row_search_text(const ExportRow& row, std::string_view kind_label, AmountGrouping grouping) {
    std::string text;
    append_row_search_text(text, row, kind_label, grouping);
    return text;
}

// Adds to the text without clearing it. A part the row lacks still gets its empty line, and the
// line breaks keep a term without one from matching across two fields. A field added here must
// also be covered by the tests that run ahead of this one, or they would drop rows it alone makes
// match.
void append_row_search_text(std::string& text, const ExportRow& row, std::string_view kind_label,
                            AmountGrouping grouping) {
    const ExportRowSource* s = row.source ? &*row.source : nullptr;
    text += kind_label;
    const auto line = [&](std::string_view part) {
        text += '\n';
        text += part;
    };
    line(row.type);
    line(row.category);
    line(row.description);
    line(row.goal ? std::string_view(*row.goal) : std::string_view());
    line(s ? std::string_view(s->text) : std::string_view());
    line(s && s->bank ? std::string_view(*s->bank) : std::string_view());
    line(s && s->account ? std::string_view(*s->account) : std::string_view());
    // The amount goes in twice, so that both 1,234.50 and 1234.5 find it.
    line(grouped_amount(row.amount, grouping));
    line(script_number_text(row.amount));
}

// Most rows' texts are ASCII, lower-cased in place; any other goes the whole
// Unicode way, as the page's toLowerCase does.
bool RowMatcher::matches(const ExportRow& row) {
    // The buffer is kept from row to row to spare allocations, so one matcher must not be used by
    // two threads at once.
    text_.clear();
    append_row_search_text(text_, row, kind_label_, search_.grouping);
    const bool ascii = std::ranges::all_of(text_, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii) return unicode_lower(text_).find(search_.term) != std::string::npos;
    for (char& c : text_) c = ascii_lower(c);
    return text_.find(search_.term) != std::string::npos;
}

// Sets up a matcher for a single row; a run of rows does better with one RowMatcher kept
// throughout.
bool row_matches(const ExportRow& row, std::string_view kind_label, const RowSearch& search) {
    return RowMatcher(search, kind_label).matches(row);
}

namespace {

bool holds_term(std::string_view text, const RowSearch& search) {
    return unicode_lower(text).find(search.term) != std::string::npos;
}

constexpr const char* kTextMayHold = "kz_text_may_hold";

// The term is a numbered parameter, which whoever runs the condition must bind; the column goes
// into the SQL as written.
std::string text_passes(std::string_view column) {
    return fmt::format("{}({}, ?{})", kTextMayHold, column, kPrefilterTerm);
}

// text_may_hold(text, term) in SQL: one pass over the text, where SQLite's
// lower() copies it and length() counts its characters. A value that is no
// text passes.
void text_may_hold_in_sql(sqlite3_context* context, int, sqlite3_value** values) {
    // Its kind asked before its text: asking for the text of a number turns
    // the value into text.
    const bool is_text = sqlite3_value_type(values[0]) == SQLITE_TEXT;
    // The text is asked for before its byte count, as SQLite may convert the value on the way and
    // the count must be that of the UTF-8 text.
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(values[0]));
    const auto* term = reinterpret_cast<const char*>(sqlite3_value_text(values[1]));
    if (!is_text || !text || !term) {
        sqlite3_result_int(context, 1);
        return;
    }
    sqlite3_result_int(context, text_may_hold(std::string_view(text, static_cast<std::size_t>(sqlite3_value_bytes(values[0]))),
                                              std::string_view(term, static_cast<std::size_t>(sqlite3_value_bytes(values[1])))));
}

// SQLite keeps functions per connection: this must run on the connection that prepares the
// condition, and before it does.
DbResult<void> make_text_may_hold(Connection& connection) {
    const int code = sqlite3_create_function_v2(connection.handle(), kTextMayHold, 2,
                                                SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, text_may_hold_in_sql,
                                                nullptr, nullptr, nullptr);
    if (code != SQLITE_OK) return std::unexpected(connection.last_error());
    return {};
}

// The statements whose bank or account number holds the term.
DbResult<std::vector<std::int64_t>> statements_holding(Connection& connection, const RowSearch& search) {
    const auto details = TRY(load_statement_details(connection));
    std::vector<std::int64_t> ids;
    auto statement = TRY(connection.prepare("SELECT id, file_name FROM statements"));
    while (TRY(statement.step())) {
        const auto id = TRY(statement.integer(0));
        const auto bank = bank_from_file_name(TRY(statement.text_view(1)));
        const auto number = details.numbers.find(id);
        // The bank is derived from the file name and the number comes from the loaded details, so
        // neither can be tested by a plain SQL condition on the rows.
        if ((bank && holds_term(*bank, search)) || (number != details.numbers.end() && holds_term(number->second, search))) {
            ids.push_back(id);
        }
    }
    return ids;
}

// The same as an SQL list.
DbResult<std::string> statements_found(Connection& connection, const RowSearch& search) {
    // NULL keeps the list from being empty and matches no row: with no statement found, IN (NULL)
    // is NULL, which does not make the OR true. Statements 3 and 7 give (NULL, 3, 7).
    std::vector<std::string> ids{"NULL"};
    for (const std::int64_t id : TRY(statements_holding(connection, search))) ids.push_back(std::to_string(id));
    return fmt::format("({})", fmt::join(ids, ", "));
}

// Whether every row the search finds holds the term within one of its
// fields other than the kind's name and the amount's texts.
bool term_within_a_field(const RowList& list) {
    // The list must have a search; both callers check that first.
    const RowSearch& search = *list.search;
    // Any text of an amount ("-1,234.50", "1e+21", "null" for none) is made
    // of these.
    constexpr std::string_view kAmountCharacters = "0123456789.,-+enul";
    // A term such as 12.5 might lie in an amount, which the tests ahead do not look at, so they
    // must be left out for it. An empty term counts as one too. "rent" has letters no amount has
    // and passes.
    const bool may_be_amount = std::ranges::all_of(search.term, [&](char c) {
        return kAmountCharacters.find(c) != std::string_view::npos;
    });
    // A line break could join two fields, and a term within the list's label finds every row;
    // field by field tests would drop rows in either case.
    return !may_be_amount && search.term.find('\n') == std::string::npos &&
           !holds_term(search_kind_label(list.staged), search);
}

// The labels are tested once here and go into the SQL as 1 or 0, leaving SQLite to tell by the
// stored type and the sign which label a row has. For "money" the balance branch gets 0 and the
// other two 1.
std::string ignored_type_passes(const RowSearch& search) {
    const auto yes = [&](std::string_view label) { return holds_term(label, search) ? "1" : "0"; };
    return fmt::format(
        "((t.row_type = 'balance' AND {}) OR (t.row_type <> 'balance' AND t.amount < 0 AND {}) OR "
        "(t.row_type <> 'balance' AND NOT t.amount < 0 AND {}))",
        yes("Balance"), yes("Money out"), yes("Money in"));
}

}  // namespace

// Empty text means that no condition applies, not that no row is found. Otherwise it is a
// bracketed condition on the transactions as t, with the term still to be bound.
DbResult<std::string> search_prefilter(Connection& connection, const RowList& list) {
    if (!list.search || !term_within_a_field(list)) return std::string();
    const RowSearch& search = *list.search;
    // A staged row's statement text lies in its statement row: a condition
    // on it costs the lookup of every row's (search_source_candidates).
    if (list.staged) return std::string();
    const std::string statements = TRY(statements_found(connection, search));
    TRY(make_text_may_hold(connection));
    // COALESCE matters: a NULL is no text and would pass, while an empty text holds no term. Banks
    // and account numbers are covered by the statement ids.
    return fmt::format("({} OR {} OR {} OR t.statement_id IN {})", ignored_type_passes(search),
                       text_passes("COALESCE(t.category, '')"), text_passes("t.description"), statements);
}

// Exact for ASCII text. Any other text passes unread, since its lower case may hold ASCII letters
// that a byte by byte look would miss, as the Kelvin sign becomes k.
bool text_may_hold(std::string_view text, std::string_view term) {
    if (std::ranges::any_of(text, [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) return true;
    if (term.size() > text.size()) return false;
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t at = 0; at + term.size() <= text.size(); ++at) {
        std::size_t i = 0;
        while (i < term.size() && lower(text[at + i]) == term[i]) ++i;
        if (i == term.size()) return true;
    }
    return false;
}


// A set of uuids kept as one hashed bit each. A clear bit proves that the uuid was not marked; a
// set one may stem from another uuid, which costs only a needless look at the row.
struct SourceCandidates::Found {
    bool every = true;  // none could be read: each may hold the term
    std::uint64_t mask = 0;
    // Atomic, as the threads set bits in the same words.
    std::unique_ptr<std::atomic<std::uint64_t>[]> bits;

    std::uint64_t bit(std::string_view uuid) const { return std::hash<std::string_view>{}(uuid) & mask; }
};

namespace {

// Bits enough that about one in eight is set when every statement row is a
// candidate.
constexpr std::uint64_t kBitsPerRow = 8;
// Also a multiple of 64, so that the size divides evenly into words.
constexpr std::uint64_t kFewestBits = std::uint64_t{1} << 12;
// Below this many statement rows a part, the readers cost what they save.
constexpr std::int64_t kCandidateRowsPerPart = 16384;
constexpr unsigned kMostCandidateParts = 8;

// The default range is empty: its count, last - first + 1, is 0.
struct RowidRange {
    std::int64_t first = 0;
    std::int64_t last = -1;
};

DbResult<RowidRange> transaction_rowids(Connection& connection) {
    // Each alone, so that each is read off the end of the table: the two in
    // one query would walk every row.
    auto statement = TRY(connection.prepare(
        "SELECT (SELECT min(rowid) FROM transactions), (SELECT max(rowid) FROM transactions)"));
    // min is NULL only when the table has no rows.
    if (!TRY(statement.step()) || statement.is_null(0)) return RowidRange{};
    return RowidRange{TRY(statement.integer(0)), TRY(statement.integer(1))};
}

using Bits = std::atomic<std::uint64_t>;

DbResult<void> mark_candidates(Connection& reader, const RowidRange& range, const RowSearch& search,
                               const std::unordered_set<std::int64_t>& statements, Bits* bits, std::uint64_t mask) {
    auto rows = TRY(reader.prepare(
        "SELECT uuid, description, statement_id FROM transactions WHERE rowid BETWEEN ?1 AND ?2 AND uuid IS NOT NULL"));
    TRY(rows.bind(1, range.first));
    TRY(rows.bind(2, range.last));
    while (TRY(rows.step())) {
        // Covers the parts of a row's text that come from its statement row: the description
        // there, and the bank and account through the statement.
        if (text_may_hold(TRY(rows.text_view(1)), search.term) || statements.contains(TRY(rows.integer(2)))) {
            // Must be the same hash and mask as Found::bit, or marked uuids would not be found
            // again.
            const std::uint64_t bit = std::hash<std::string_view>{}(TRY(rows.text_view(0))) & mask;
            // Bit 130 is bit 2 of word 2. Relaxed order is enough: bits are only ever set here,
            // and joining the threads comes before any reading.
            bits[bit / 64].fetch_or(std::uint64_t{1} << (bit % 64), std::memory_order_relaxed);
        }
    }
    return {};
}

// Every reader beside the store, each marking the candidates of a range of
// the statement rows' rowids.
DbResult<std::unique_ptr<SourceCandidates::Found>> find_candidates(const Connection& store,
                                                                   const RowSearch& search) {
    auto first = TRY(open_reader_beside(store));
    const auto holding = TRY(statements_holding(first, search));
    const std::unordered_set<std::int64_t> statements(holding.begin(), holding.end());
    const RowidRange all = TRY(transaction_rowids(first));
    // The span of the rowids, not a count of rows: gaps only make the set larger and the parts
    // uneven.
    const std::int64_t rows = all.last - all.first + 1;
    auto found = std::make_unique<SourceCandidates::Found>();
    found->every = false;
    const std::uint64_t wanted = std::max<std::uint64_t>(kFewestBits, static_cast<std::uint64_t>(std::max<std::int64_t>(rows, 0)) * kBitsPerRow);
    // A power of two lets a mask replace a division: 20000 rows want 160000 bits and get 262144,
    // in 4096 words, all starting at zero.
    const std::uint64_t size = std::bit_ceil(wanted);
    found->mask = size - 1;
    found->bits = std::make_unique<Bits[]>(size / 64);
    if (rows <= 0) return found;
    // One part for each 16384 rowids, at least one and at most the workers or eight: 50000 make
    // three parts where there are that many workers.
    const auto parts = static_cast<std::int64_t>(
        std::clamp<std::int64_t>(rows / kCandidateRowsPerPart, 1, std::min(worker_count(), kMostCandidateParts)));
    std::vector<Connection> readers = TRY(open_readers_beside(store, static_cast<std::size_t>(parts - 1)));
    // The reader already open takes the first part, so part k has reader k to itself.
    readers.insert(readers.begin(), std::move(first));
    std::vector<DbResult<void>> marked(static_cast<std::size_t>(parts));
    {
        std::vector<std::jthread> threads;
        for (std::int64_t k = 0; k < parts; ++k) {
            // Each range ends just before the next begins, whatever the remainder: rowids 1 to 10
            // in three parts give 1-3, 4-6 and 7-10.
            const RowidRange range{all.first + rows * k / parts, all.first + rows * (k + 1) / parts - 1};
            // k and range are copied, as they end with the loop's turn; what is taken by reference
            // outlives the threads.
            threads.emplace_back([&, k, range] {
                auto& done = marked[static_cast<std::size_t>(k)];
                // An exception leaving a thread would end the process, so it is turned into that
                // part's error.
                try {
                    done = mark_candidates(readers[static_cast<std::size_t>(k)], range, search, statements,
                                           found->bits.get(), found->mask);
                } catch (const std::exception& e) {
                    done = std::unexpected(DbError{SQLITE_NOMEM, e.what()});
                }
            });
        }
    }  // joined here
    // One failed part discards the whole set: its unmarked rows would read as proof that they do
    // not match.
    for (const auto& done : marked) TRY(done);
    return found;
}

}  // namespace

// Reads nothing yet; the work waits for the first may_hold.
SourceCandidates::SourceCandidates(const Connection& store, RowSearch search)
    : store_(store), search_(std::move(search)) {}

// Defined here, where Found is complete, as its unique_ptr needs to delete it.
SourceCandidates::~SourceCandidates() = default;

void SourceCandidates::find() const {
    auto found = find_candidates(store_, search_);
    // On failure a default Found takes its place, which lets every row through: the search gets
    // slower but loses no row.
    found_ = found ? std::move(*found) : std::make_unique<Found>();
}

bool SourceCandidates::may_hold(std::string_view uuid) const {
    // Threads asking at the same time wait for one find, after which the set is only read. If find
    // throws, the next call tries again.
    std::call_once(once_, [this] { find(); });
    if (found_->every) return true;
    const std::uint64_t bit = found_->bit(uuid);
    return (found_->bits[bit / 64].load(std::memory_order_relaxed) >> (bit % 64)) & 1;
}

bool staged_row_may_hold(const SourceCandidates& candidates, std::string_view uuid, std::string_view stored_type,
                         std::string_view category, std::string_view description,
                         std::optional<std::string_view> goal) {
    const std::string_view term = candidates.term();
    // The candidates come last: the first question to them reads the whole transactions table,
    // which rows settled by their own fields do not need.
    return text_may_hold(kvr_row_type_label(stored_type), term) || text_may_hold(category, term) ||
           text_may_hold(description, term) || (goal && text_may_hold(*goal, term)) || candidates.may_hold(uuid);
}

namespace {

// None for an SQL NULL. The view points into SQLite's value and must not be kept beyond the call.
std::optional<std::string_view> text_argument(sqlite3_value* value) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    if (!text) return std::nullopt;
    return std::string_view(text, static_cast<std::size_t>(sqlite3_value_bytes(value)));
}

// A row it cannot tell (a field that is no text) may be found.
void may_be_found(sqlite3_context* context, int, sqlite3_value** values) {
    const auto* candidates = static_cast<const SourceCandidates*>(sqlite3_user_data(context));
    // Made without candidates, the function passes every row, so the same SQL can run with no test
    // ahead.
    if (!candidates) {
        sqlite3_result_int(context, 1);
        return;
    }
    // The SQL must give the arguments in this order. Only the goal may be NULL without the row
    // passing untested.
    const auto uuid = text_argument(values[0]);
    const auto type = text_argument(values[1]);
    const auto category = text_argument(values[2]);
    const auto description = text_argument(values[3]);
    const auto goal = text_argument(values[4]);
    if (!uuid || !type || !category || !description) {
        sqlite3_result_int(context, 1);
        return;
    }
    // No exception may cross SQLite's C code; an error result stops the statement instead.
    try {
        sqlite3_result_int(context, staged_row_may_hold(*candidates, *uuid, *type, *category, *description, goal));
    } catch (const std::exception&) {
        sqlite3_result_error_nomem(context);
    }
}

}  // namespace

// No destructor is given to SQLite, so the connection does not own the candidates: they must live
// as long as statements may call the function.
DbResult<void> make_may_be_found(Connection& connection, const SourceCandidates* candidates) {
    const int code = sqlite3_create_function_v2(connection.handle(), kMayBeFound, 5, SQLITE_UTF8,
                                                const_cast<SourceCandidates*>(candidates), may_be_found, nullptr,
                                                nullptr, nullptr);
    if (code != SQLITE_OK) return std::unexpected(connection.last_error());
    return {};
}

// A null pointer means that no such test applies, and make_may_be_found takes it as it is. One
// object can serve several connections, which then share a single set of bits.
std::shared_ptr<const SourceCandidates> search_source_candidates(const Connection& connection, const RowList& list) {
    if (!list.search || !list.staged || !term_within_a_field(list)) return {};
    return std::make_shared<const SourceCandidates>(connection, *list.search);
}

}  // namespace kz
