/*
 * Streams the stored rows, joined with their statements, into a CSV file. Each row is fetched by
 * query position, turned into text, quoted where needed and gathered in a buffer that goes out in
 * blocks, so the whole export is never held as one string. The rows go to a temporary file, which
 * takes the target's place only after the last row is written and the stream is closed. A failure
 * at any step ends the export with a text; no row is skipped.
 */
#include "store/transactions_csv.h"

#include <unistd.h>

#include "app/atomic_file.h"
#include "app/path_error.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <memory>

namespace kz {
namespace {

// The order of the selected columns must match the Column enum below, which reads them by
// position. Rows of one date are grouped by file name and then follow seq.
constexpr const char* kQuery =
    "SELECT t.date, t.description, t.debit, t.credit, t.amount, t.balance, t.category,\n"
    "                    s.file_name, t.page, s.plugin, t.subcategory, t.rule, t.kind, t.type, t.row_type\n"
    "             FROM transactions t JOIN statements s ON s.id = t.statement_id\n"
    "             ORDER BY t.date, s.file_name, t.seq";

enum Column { Date, Description, Debit, Credit, Amount, Balance, Category, FileName, Page, Plugin, Subcategory, Rule,
              KindColumn, Type, RowTypeColumn };

// A small negative such as -0.004 formats as "-0.00" and is written as "0.00", while -0.006 stays
// "-0.01".
std::string two_decimals(double value) {
    std::string text = fmt::format("{:.2f}", value);
    if (text == "-0.00") text = "0.00";
    return text;
}

std::expected<std::string, std::string> text_or_empty(const Statement& row, int column) {
    auto v = row.optional_text(column);
    if (!v) return std::unexpected(v.error().text());
    return v->value_or("");
}

// NULL gives an empty field when `optional` is true; otherwise it is an error that ends the
// export, as for the amount.
std::expected<std::string, std::string> money(const Statement& row, int column, bool optional) {
    auto v = row.optional_number(column);
    if (!v) return std::unexpected(v.error().text());
    if (!*v) return optional ? std::expected<std::string, std::string>(std::string()) : std::unexpected("amount is missing");
    return two_decimals(**v);
}

std::expected<std::string, std::string> page_of(const Statement& row, int column) {
    if (row.is_null(column)) return std::string();
    auto v = row.integer(column);
    if (!v) return std::unexpected(v.error().text());
    return std::to_string(*v);
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

// Inner quotes are doubled: a"b,c becomes "a""b,c". An empty text stays empty, without quotes.
std::string csv_field(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::expected<std::uint64_t, std::string> export_transactions_csv(Connection& connection,
                                                                  const std::filesystem::path& output) {
    // A failure on the file names it, as "I/O error: {path}: {reason}".
    const auto failed_at = [&](std::error_code code) { return io_error_at(output.string(), code).text(); };
    // Prepared before the temporary is created, so a query that fails here touches no file.
    auto query = connection.prepare(kQuery);
    if (!query) return std::unexpected(query.error().text());
    // Written beside the target and renamed over it at the end, so a failed
    // export never replaces an earlier file with half of a new one; the
    // temporary's lock, held until the rename, keeps a start's sweep off it.
    auto pending = PendingFile::create(output.string() + ".tmp", 0666);
    if (!pending) return std::unexpected(failed_at(pending.error().io_code()));
    const int fd = pending->release_descriptor();
    // Once fdopen succeeds, the stream owns the descriptor and closes it with itself.
    std::unique_ptr<std::FILE, FileCloser> file(::fdopen(fd, "wb"));
    if (!file) {
        // errno is kept first, since close may change it; the descriptor still has to be closed by
        // hand here.
        const std::error_code error(errno, std::generic_category());
        ::close(fd);
        return std::unexpected(failed_at(error));
    }
    // The pending file removes its temporary when it goes unrenamed.
    const auto fail = [&](std::string text) {
        // Does nothing once the stream has been released for the final fclose.
        file.reset();
        return std::unexpected(std::move(text));
    };
    std::string buffer = "date,row_type,description,debit,credit,amount,balance,kind,type,category,subcategory,"
                         "statement,page,plugin,rule\n";
    std::uint64_t count = 0;
    for (;;) {
        auto more = query->step();
        if (!more) return fail(more.error().text());
        if (!*more) break;
        std::string fields[15];
        // The numbers are places in the header line above, the enum names places in the query:
        // row_type is query column 14 but output field 1.
        const std::pair<int, std::expected<std::string, std::string>> values[] = {
            {0, text_or_empty(*query, Date)},        {1, text_or_empty(*query, RowTypeColumn)},
            {2, text_or_empty(*query, Description)}, {3, money(*query, Debit, true)},
            {4, money(*query, Credit, true)},        {5, money(*query, Amount, false)},
            {6, money(*query, Balance, true)},       {7, text_or_empty(*query, KindColumn)},
            {8, text_or_empty(*query, Type)},        {9, text_or_empty(*query, Category)},
            {10, text_or_empty(*query, Subcategory)}, {11, text_or_empty(*query, FileName)},
            {12, page_of(*query, Page)},             {13, text_or_empty(*query, Plugin)},
            {14, text_or_empty(*query, Rule)},
        };
        for (const auto& [index, value] : values) {
            if (!value) return fail(value.error());
            fields[index] = csv_field(*value);
        }
        for (int i = 0; i < 15; ++i) {
            if (i) buffer += ',';
            buffer += fields[i];
        }
        buffer += '\n';
        ++count;
        // Checked after whole rows, so a block may run past 8192 bytes; what remains goes out
        // after the loop.
        if (buffer.size() >= 8192) {
            if (std::fwrite(buffer.data(), 1, buffer.size(), file.get()) != buffer.size()) {
                return fail(failed_at(std::error_code(errno, std::generic_category())));
            }
            buffer.clear();
        }
    }
    if (std::fwrite(buffer.data(), 1, buffer.size(), file.get()) != buffer.size() || std::fflush(file.get()) != 0) {
        return fail(failed_at(std::error_code(errno, std::generic_category())));
    }
    // Released first, because fclose ends the stream even when it fails and a second close would
    // be invalid. Its result counts, as a write error may show only now.
    if (std::fclose(file.release()) != 0) return fail(failed_at(std::error_code(errno, std::generic_category())));
    if (auto committed = pending->commit(output); !committed) return fail(committed.error().text());
    return count;
}

}  // namespace kz
