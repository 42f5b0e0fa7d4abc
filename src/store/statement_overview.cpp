#include "store/statement_overview.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "app/atomic_file.h"
#include "app/unicode_text.h"
#include "mail/statement_files.h"
#include "manual/expansion.h"
#include "store/local_time.h"
#include "store/process_statements.h"
#include "store/read_with_parser.h"
#include "store/statement_jobs.h"
#include "store/statement_versions.h"

namespace kz {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kStoredQuery =
    "SELECT s.id, s.file_path, COUNT(t.id), substr(MAX(t.date), 1, 7), s.file_hash, s.file_name\n"
    "         FROM statements s LEFT JOIN transactions t ON t.statement_id = s.id GROUP BY s.id";

// The months each stored statement's rows belong to: those of its
// transactions, or for one that holds only balances, that of its last.
// An opening balance dated the day before the statement's first month does
// not make that month its own.
constexpr std::string_view kMonthsQuery =
    "SELECT statement_id, substr(date, 1, 7) FROM transactions WHERE row_type <> 'balance'\n"
    "         GROUP BY statement_id, substr(date, 1, 7)\n"
    "         UNION SELECT statement_id, substr(MAX(date), 1, 7) FROM transactions b WHERE row_type = 'balance'\n"
    "         AND NOT EXISTS (SELECT 1 FROM transactions m WHERE m.statement_id = b.statement_id\n"
    "         AND m.row_type <> 'balance') GROUP BY statement_id";

// The first rows not read of each statement that has any, with their count.
constexpr std::string_view kRefusedQuery =
    "SELECT statement_id, page, text, reason, total FROM (SELECT statement_id, page, text, reason,\n"
    "         ROW_NUMBER() OVER (PARTITION BY statement_id ORDER BY seq) AS n,\n"
    "         COUNT(*) OVER (PARTITION BY statement_id) AS total FROM refused_rows)\n"
    "         WHERE n <= ?1 ORDER BY statement_id, n";

// A row of the overview names this many rows not read; the preview of the
// file lists them all.
constexpr std::int64_t kRefusedShown = 3;

struct StoredStatement {
    std::int64_t id = 0;
    std::uint64_t rows = 0;
    std::optional<std::string> month;
    std::string file_name;
    std::vector<std::string> problems;
    std::vector<std::string> months;  // its rows'
};

using StoredMap = std::unordered_map<std::string, StoredStatement>;

// The stored statements by the slash path of their file, and the same by
// their identity; the files that later versions of them are read in place
// of, by their slash path, with the stored path of that version, and the
// other way round.
struct Stored {
    StoredMap by_path;
    std::unordered_map<std::string, const StoredStatement*> by_hash;
    std::unordered_map<std::string, std::string> replaced_by;
    std::unordered_map<std::string, std::vector<std::string>> read_in_place_of;
};

DbResult<void> stored_statements(Connection& connection, Stored& stored) {
    auto query = TRY(connection.prepare(kStoredQuery));
    std::vector<std::pair<std::string, std::string>> hashes;  // hash, slash path
    while (TRY(query.step())) {
        StoredStatement s;
        s.id = TRY(query.integer(0));
        const std::string path = TRY(query.text(1));
        s.rows = static_cast<std::uint64_t>(TRY(query.integer(2)));
        s.month = TRY(query.optional_text(3));
        s.file_name = TRY(query.text(5));
        std::string key = slash_path(fs::path(path));
        hashes.emplace_back(TRY(query.text(4)), key);
        stored.by_path[std::move(key)] = std::move(s);
    }
    for (const auto& [hash, key] : hashes) stored.by_hash[hash] = &stored.by_path.at(key);
    for (Replacement& r : TRY(list_replacements(connection))) {
        stored.read_in_place_of[slash_path(fs::path(r.read_path))].push_back(r.replaced_path);
        stored.replaced_by[slash_path(fs::path(r.replaced_path))] = std::move(r.read_path);
    }
    for (auto& [key, paths] : stored.read_in_place_of) std::sort(paths.begin(), paths.end());
    return {};
}

std::string refused_row_text(std::optional<std::int64_t> page, std::string_view text, std::string_view reason) {
    if (page) return fmt::format("Not read, page {}: {} ({})", *page, text, reason);
    return fmt::format("Not read: {} ({})", text, reason);
}

std::unordered_map<std::int64_t, StoredStatement*> statements_by_id(StoredMap& by_path) {
    std::unordered_map<std::int64_t, StoredStatement*> by_id;
    for (auto& [key, s] : by_path) by_id[s.id] = &s;
    return by_id;
}

DbResult<void> statement_months(Connection& connection, StoredMap& by_path) {
    const auto by_id = statements_by_id(by_path);
    auto query = TRY(connection.prepare(kMonthsQuery));
    while (TRY(query.step())) {
        const auto found = by_id.find(TRY(query.integer(0)));
        if (found != by_id.end()) found->second->months.push_back(TRY(query.text(1)));
    }
    return {};
}

// Each stored statement's rows that were not read become its problems.
DbResult<void> refused_rows(Connection& connection, StoredMap& by_path) {
    const auto by_id = statements_by_id(by_path);
    auto query = TRY(connection.prepare(kRefusedQuery));
    TRY(query.bind(1, kRefusedShown));
    while (TRY(query.step())) {
        const auto found = by_id.find(TRY(query.integer(0)));
        if (found == by_id.end()) continue;  // a statement whose key a later one took
        auto& problems = found->second->problems;
        std::optional<std::int64_t> page;
        if (!query.is_null(1)) page = TRY(query.integer(1));
        problems.push_back(refused_row_text(page, TRY(query.text(2)), TRY(query.text(3))));
        const std::int64_t more = TRY(query.integer(4)) - kRefusedShown;
        if (problems.size() == static_cast<std::size_t>(kRefusedShown) && more > 0) {
            problems.push_back(fmt::format("{} more row{} not read: a preview of the file on the Parsers page lists them all",
                                           more, more == 1 ? "" : "s"));
        }
    }
    return {};
}

// Directory entries as texts; an unreadable folder or entry gives nothing.
std::vector<std::pair<std::string, bool>> folder_entries(const fs::path& folder) {
    std::vector<std::pair<std::string, bool>> out;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code kind;
        out.emplace_back(path_text(it->path().filename()), it->is_directory(kind));
    }
    return out;
}

// The names in a month folder that begin with the sender's prefix, sorted.
std::vector<std::string> keep_files_with_prefix(const fs::path& month_folder, const std::string& prefix) {
    std::vector<std::string> names;
    for (auto& [name, is_dir] : folder_entries(month_folder)) {
        if (name.starts_with(prefix)) names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

class SenderOverview {
public:
    SenderOverview(const EmailAccount& account, const WatchedSender& sender, std::vector<StatementOverviewRow>& rows)
        : account_(account), sender_(sender), rows_(rows) {
        institution_ = std::string(institution_or_address(sender));
        folder_name_ = institution_folder_name(sender);
        prefix_ = statement_file_prefix(account, sender);
    }

    void list_files(const Stored& stored, const ReadFailures& failures) {
        const fs::path folder = sender_folder(account_, sender_);
        for (const auto& [month, is_dir] : folder_entries(folder)) {
            if (!is_dir || !is_month_shaped(month)) continue;
            const fs::path month_folder = folder / month;
            for (const auto& name : keep_files_with_prefix(month_folder, prefix_)) {
                const std::string key = folder_name_ + "/" + month + "/" + name;
                StatementOverviewRow row = base(month, "arrived");
                row.file_name = name;
                row.path = path_text(month_folder / name);
                if (auto s = stored.by_path.find(key); s != stored.by_path.end()) {
                    read(row, s->second, month);
                    // A read since succeeded clears the failure: one still
                    // recorded is a re-read that failed, whose file the page
                    // must name, or the month looks whole.
                    if (auto f = failures.find(key); f != failures.end())
                        row.problems.insert(row.problems.begin(),
                                            fmt::format("Read again and failed: {}. The rows of its last read stay.",
                                                        f->second));
                    if (auto r = stored.read_in_place_of.find(key); r != stored.read_in_place_of.end())
                        // Never "earlier" or "later": a copy gives way to
                        // one holding its rows whichever came first.
                        row.note = fmt::format("read in place of {} {}", r->second.size() == 1 ? "another copy," : "other copies,",
                                               copy_names(r->second));
                } else if (auto r = stored.replaced_by.find(key); r != stored.replaced_by.end()) {
                    row.status = "replaced";
                    row.note = fmt::format("not read: another copy of it, {}, is read in its place",
                                           copy_names({r->second}));
                } else if (auto f = failures.find(key); f != failures.end()) {
                    row.status = "failed";
                    row.note = f->second;
                    covered_.insert(month);
                } else {
                    if (!has_parser(sender_)) row.note = "no parser linked";
                    covered_.insert(month);
                }
                listed_.insert(key);
                months_.insert(month);
                rows_.push_back(std::move(row));
            }
        }
    }

    // Statements stored from files of this sender that are no longer there.
    void list_gone_files(const StoredMap& stored) {
        const std::string head = folder_name_ + "/";
        for (const auto& [key, s] : stored) {
            if (!key.starts_with(head) || key.size() < head.size() + 8) continue;
            const std::string month = key.substr(head.size(), 7);
            if (!is_month_shaped(month) || key[head.size() + 7] != '/') continue;
            const std::string rest = key.substr(head.size() + 8);
            if (!rest.starts_with(prefix_) || listed_.contains(key)) continue;
            StatementOverviewRow row = base(month, "read");
            row.file_name = rest;
            read(row, s, month);
            row.note = "file not in the statements folder";
            months_.insert(month);
            rows_.push_back(std::move(row));
        }
    }

    // Rows for the months from the sender's first to the current one that
    // no statement covers. A folder named like a month but with a month
    // number outside 01 to 12 is listed with its files, yet neither starts
    // the walk nor is reached by it, so the walk always ends. A read
    // statement covers the months its rows belong to, wherever its file lies
    // (one mailed months late is filed under the month it came in), and no
    // other: a sender that mails each month's statement early in the next
    // would otherwise hide every statement that never came. A file not read
    // yet covers the month it is filed under. Of a sender whose statements
    // come after their month, last month's is still expected.
    void fill_months(const std::string& current) {
        const auto first = std::find_if(months_.begin(), months_.end(),
                                        [](const std::string& m) { return is_calendar_month(m); });
        if (first == months_.end()) return;
        const std::string due = comes_after_its_month() ? previous_month(current) : current;
        for (std::string month = *first; month <= current; month = next_month(month)) {
            if (covered_.contains(month)) continue;
            rows_.push_back(base(month, month >= due ? "expected" : "missing"));
        }
    }

private:
    StatementOverviewRow base(const std::string& month, const char* status) const {
        StatementOverviewRow row;
        row.account_id = account_.id;
        row.account = account_name(account_);
        row.sender_id = sender_.id;
        row.institution = institution_;
        row.sender = sender_.address;
        row.month = month;
        row.status = status;
        if (has_parser(sender_)) row.parser = sender_.parser_plugin;
        return row;
    }

    // The names of other copies of a statement as the page shows names:
    // without the sender's prefix.
    std::string copy_names(const std::vector<std::string>& paths) const {
        std::string names;
        for (const std::string& p : paths) {
            std::string name = path_text(fs::path(p).filename());
            if (name.starts_with(prefix_) && name.size() > prefix_.size()) name.erase(0, prefix_.size());
            if (!names.empty()) names += ", ";
            names += name;
        }
        return names;
    }

    void read(StatementOverviewRow& row, const StoredStatement& s, const std::string& folder_month) {
        row.status = "read";
        row.rows = s.rows;
        row.statement_id = s.id;
        row.data_month = s.month;
        row.problems = s.problems;
        covered_.insert(s.months.begin(), s.months.end());
        // One without rows (every row refused) says no other month: it is the
        // statement of the month it is filed under.
        if (s.months.empty()) covered_.insert(folder_month);
        if (!s.month || !is_calendar_month(folder_month)) return;
        if (folder_month > last_read_.first) last_read_ = {folder_month, *s.month};
        else if (folder_month == last_read_.first) last_read_.second = std::max(last_read_.second, *s.month);
    }

    // Whether the newest statement read was filed after the month of its rows.
    bool comes_after_its_month() const { return last_read_.second < last_read_.first; }

    const EmailAccount& account_;
    const WatchedSender& sender_;
    std::vector<StatementOverviewRow>& rows_;
    std::string institution_;
    std::string folder_name_;
    std::string prefix_;
    std::unordered_set<std::string> listed_;
    std::set<std::string> months_;
    std::unordered_set<std::string> covered_;
    // The newest month a read statement is filed under, and the last month
    // of the rows of those filed there.
    std::pair<std::string, std::string> last_read_;
};

// A file whose bytes are a statement stored from another of its files (a
// mailed statement saved again by hand) is shown read as that statement, not
// as waiting to be read: reading it would store nothing. Only the waiting
// files of senders with a parser that have the size of a file read are
// hashed, so building the overview does not read every new file.
void show_copies_as_read(std::vector<StatementOverviewRow>& rows, const Stored& stored) {
    const auto waiting = [](const StatementOverviewRow& r) { return r.status == "arrived" && r.path && r.parser; };
    if (stored.by_hash.empty() || std::none_of(rows.begin(), rows.end(), waiting)) return;
    std::unordered_set<std::uintmax_t> read_sizes;
    for (const auto& r : rows) {
        std::error_code ec;
        if (r.status != "read" || !r.path) continue;
        if (const auto size = fs::file_size(*r.path, ec); !ec) read_sizes.insert(size);
    }
    for (auto& r : rows) {
        std::error_code ec;
        if (!waiting(r) || !fs::is_regular_file(fs::symlink_status(*r.path, ec))) continue;
        if (const auto size = fs::file_size(*r.path, ec); ec || !read_sizes.contains(size)) continue;
        const auto bytes = read_file(*r.path);
        const auto found = bytes ? stored.by_hash.find(file_hash(*bytes)) : stored.by_hash.end();
        if (found == stored.by_hash.end()) continue;
        r.status = "read";
        r.rows = found->second->rows;
        r.data_month = found->second->month;
        r.note = fmt::format("the same file as {}", found->second->file_name);
    }
}

}  // namespace

DbResult<std::vector<StatementOverviewRow>> build_statement_overview(const std::vector<EmailAccount>& accounts,
                                                                     Connection* connection,
                                                                     const ReadFailures& failures,
                                                                     const std::string& current_month) {
    Stored stored;
    if (connection) {
        TRY(stored_statements(*connection, stored));
        TRY(refused_rows(*connection, stored.by_path));
        TRY(statement_months(*connection, stored.by_path));
    }
    std::vector<StatementOverviewRow> rows;
    for (const auto& account : accounts) {
        for (const auto& sender : account.senders) {
            SenderOverview overview(account, sender, rows);
            overview.list_files(stored, failures);
            if (!stored.by_path.empty()) overview.list_gone_files(stored.by_path);
            overview.fill_months(current_month);
        }
    }
    show_copies_as_read(rows, stored);
    std::stable_sort(rows.begin(), rows.end(), [](const StatementOverviewRow& a, const StatementOverviewRow& b) {
        if (a.month != b.month) return a.month > b.month;
        if (a.account != b.account) return a.account < b.account;
        return a.institution < b.institution;
    });
    return rows;
}

Result<std::vector<StatementOverviewRow>> statement_overview_blocking(const std::vector<EmailAccount>& accounts,
                                                                      const Settings& settings) {
    auto connection = TRY(open_existing_database(settings.database_path));
    const ReadFailures failures = load_read_failures(settings.database_path);
    auto rows = build_statement_overview(accounts, connection ? &*connection : nullptr, failures,
                                         local_time_text("%Y-%m"));
    if (!rows) return std::unexpected(database_error(rows.error()));
    return std::move(*rows);
}

}  // namespace kz
