// Runs the parser engine over the text of a 300-page statement with a plugin
// of the usual shape (fields, an opening balance, line records with ignore
// and end patterns, the balance sign, skip patterns and a balances section),
// and prints its rows per second beside the time of reading the same PDF, so
// it shows which of the two a statement's processing waits for. Reading and
// parsing together are printed beside `pdftotext -layout` on the same file
// (goal: at most 0.5 times).
//
//   build/bench/parser_engine [PDF] [ROUNDS]
#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "bench_timing.h"
#include "reading/parser_engine.h"
#include "reading/statement_document.h"

namespace {

constexpr const char* kPlugin = R"(name: Example Bank current account
fileTypes: [pdf]
dateFormats: ['%d/%m/%Y', '%d %b %Y']
fields:
  account: 'Account (\d\d-\d\d-\d\d \d+)'
  period: '(?i)statement period[:\s]+(.+)$'
  closing: '(?m)^Closing balance\s+(\S+)$'
openingBalance: '(?m)^Opening balance\s+(\S+)$'
skip: ['(?i)^reversal', 'INTEREST ADJ']
pdf:
  start: '^\d\d/\d\d/\d{4}\s'
  end: ['^Example Bank', '(?i)^\s*page total']
  ignore: ['^Date\s+Description', '^\s*Account \d']
  pattern: '^(?P<date>\S+) (?P<description>.+?) (?P<amount>-?[\d,]+\.\d\d) (?P<balance>-?[\d,]+\.\d\d)$'
balances:
  pattern: '^\d\d/\d\d/\d{4}\s+(?P<description>TRANSFER TO SAVINGS)\s+\S+\s+(?P<balance>[\d,.]+)$'
)";

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path default_pdf =
        std::filesystem::path(KZ_BENCH_DIR) / "../tests/fixtures/reading/bench-300-pages.pdf";
    const std::string pdf = argc > 1 ? argv[1] : default_pdf.lexically_normal().string();
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;

    std::ifstream in(pdf, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto plugin = kz::compile_parser_plugin(kPlugin);
    if (!plugin) {
        fmt::print(stderr, "plugin refused: {}\n", plugin.error().front());
        return 1;
    }
    std::optional<kz::StatementDocument> document;
    const double reading = median_ms(rounds, [&] {
        auto read = kz::read_statement_file(pdf, bytes, std::nullopt, std::nullopt);
        if (read) document = std::move(*read);
        return read.has_value();
    });
    if (!document || reading < 0) {
        fmt::print(stderr, "cannot read {}\n", pdf);
        return 1;
    }
    std::size_t lines = 0;
    for (const auto& page : document->pages) lines += static_cast<std::size_t>(std::count(page.begin(), page.end(), '\n'));

    kz::ParseOutput output;
    const double engine = median_ms(rounds, [&] {
        output = kz::run_parser_plugin(*plugin, *document);
        return true;
    });
    const double both = median_ms(rounds, [&] {
        auto read = kz::read_statement_file(pdf, bytes, std::nullopt, std::nullopt);
        return read && !kz::run_parser_plugin(*plugin, *read).rows.empty();
    });
    const double pdftotext = median_ms(rounds, [&] { return run_pdftotext(pdf); });
    if (both < 0 || pdftotext < 0) {
        fmt::print(stderr, "reading and parsing, or pdftotext, failed on {}\n", pdf);
        return 1;
    }
    const double rows_per_second = static_cast<double>(output.rows.size()) / (engine / 1000.0);

    fmt::print("{} ({} pages, {} lines), median of {} rounds\n", pdf, document->pages.size(), lines, rounds);
    fmt::print("reading the PDF:   {:8.1f} ms\n", reading);
    fmt::print("parser engine:     {:8.1f} ms  ({} rows, {} unmatched, {} warnings; {:.0f} rows/s)\n", engine,
               output.rows.size(), output.unmatched.size(), output.warnings.size(), rows_per_second);
    fmt::print("engine / reading:  {:8.2f}\n", engine / reading);
    fmt::print("reading and parsing: {:8.1f} ms, pdftotext -layout: {:.1f} ms, ratio {:.2f} (goal: at most 0.5)\n",
               both, pdftotext, both / pdftotext);
    return 0;
}
