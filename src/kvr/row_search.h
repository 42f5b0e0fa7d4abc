// The Data page's search as the row commands make it: a row is found when
// its search text, lower-cased, holds the term. The text is the page's own,
// field for field and formatted as the page formats it, so a list the store
// searched holds exactly the rows the page would find among every row.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "kvr/staged_rows.h"

namespace kz {

// How the page groups the digits of an amount: "intl" 1,234,567.00,
// "in" 12,34,567.00.
enum class AmountGrouping { International, Indian };

std::optional<AmountGrouping> amount_grouping_named(std::string_view name);

struct RowSearch {
    std::string term;  // as the page lower-cased it; never empty
    AmountGrouping grouping = AmountGrouping::Indian;
};

// The amount with two decimals, rounded half away from zero from its
// shortest decimal form, its digits grouped, "-" before any negative value
// (negative zero too).
std::string grouped_amount(double amount, AmountGrouping grouping);

// The amount's shortest decimal form as a script writes a number: fixed
// from 1e-6 up to 1e21, exponent form beyond, "0" for negative zero.
std::string script_number_text(double amount);

// The kind's name in the page's search text ("Net worth" ...).
std::string_view search_kind_label(const std::optional<Table>& staged);

// The row's search text, not yet lower-cased: its kind, type, category,
// description, goal, the statement's text, bank and account, and the
// amount grouped and as a number, one a line.
std::string row_search_text(const ExportRow& row, std::string_view kind_label, AmountGrouping grouping);
void append_row_search_text(std::string& text, const ExportRow& row, std::string_view kind_label,
                            AmountGrouping grouping);

// Whether the search finds rows of one list, one after another: the text is
// made in one buffer kept between rows.
class RowMatcher {
public:
    RowMatcher(const RowSearch& search, std::string_view kind_label) : search_(search), kind_label_(kind_label) {}
    bool matches(const ExportRow& row);

private:
    const RowSearch& search_;
    std::string_view kind_label_;
    std::string text_;
};

bool row_matches(const ExportRow& row, std::string_view kind_label, const RowSearch& search);

// An SQL condition on the ignored rows (the transactions, t) that every row
// the search finds passes, its term bound as kPrefilterTerm: a text passes
// when SQLite's lower-casing of it holds the term, or when it holds any
// character beyond ASCII, which only the Unicode lower-casing of the row's
// own check is sure of. Empty when no such condition holds every
// row found (a term the kind's name holds, or that may lie in an amount's
// text or across fields), and for a staged list.
DbResult<std::string> search_prefilter(Connection& connection, const RowList& list);

// Whether the text may hold the term: its ASCII lower-casing holds it, or it
// has a character beyond ASCII, which only the whole Unicode way is sure of.
bool text_may_hold(std::string_view text, std::string_view term);

// The statement rows whose fields in a staged row's search text (the
// statement's text, bank and account) may hold the term, found in one pass
// over the statement rows in their stored order on readers beside the
// store's connection the first time one is asked for: a list whose rows'
// own fields hold the term never pays for it. Kept as bits of a hash of
// their uuids: a bit shared by chance only costs a row looked up in vain.
// When they cannot be read, every row may hold the term.
class SourceCandidates {
public:
    SourceCandidates(const Connection& store, RowSearch search);
    ~SourceCandidates();
    SourceCandidates(const SourceCandidates&) = delete;
    SourceCandidates& operator=(const SourceCandidates&) = delete;

    // Safe from several threads at once.
    bool may_hold(std::string_view uuid) const;
    const std::string& term() const { return search_.term; }

    struct Found;

private:
    void find() const;

    const Connection& store_;
    RowSearch search_;
    mutable std::once_flag once_;
    mutable std::unique_ptr<Found> found_;
};

// Whether a staged row may be found: its own fields (type as stored,
// category, description, goal) or its statement row may hold the term; the
// kind's name and the amount never do where candidates are made.
bool staged_row_may_hold(const SourceCandidates& candidates, std::string_view uuid, std::string_view stored_type,
                         std::string_view category, std::string_view description,
                         std::optional<std::string_view> goal);

// The SQL function kMayBeFound(id, type, category, description, goal) on
// `connection`, true for a staged row that may be found among `candidates`
// (every row when none), until it is made again.
inline constexpr const char* kMayBeFound = "kz_may_be_found";
DbResult<void> make_may_be_found(Connection& connection, const SourceCandidates* candidates);

// For a staged list's search whose term lies within one field and not in
// the amount or the kind's name: every row the search finds has its own
// fields or its statement row among the candidates. None for any other
// list: each of its rows is read with its statement row.
std::shared_ptr<const SourceCandidates> search_source_candidates(const Connection& connection, const RowList& list);

}  // namespace kz
