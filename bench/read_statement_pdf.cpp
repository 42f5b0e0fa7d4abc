// Reads a 300-page statement PDF with the statement reader and, side by
// side, with `pdftotext -layout` on the same file, and prints both times.
// The reader's goal is at most 1.3 times pdftotext's time.
//
//   build/bench/read_statement_pdf [PDF] [ROUNDS]
#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "bench_timing.h"
#include "reading/statement_document.h"

int main(int argc, char** argv) {
    const std::filesystem::path default_pdf =
        std::filesystem::path(KZ_BENCH_DIR) / "../tests/fixtures/reading/bench-300-pages.pdf";
    const std::string pdf = argc > 1 ? argv[1] : default_pdf.lexically_normal().string();
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;

    std::ifstream in(pdf, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) {
        fmt::print(stderr, "cannot read {}\n", pdf);
        return 1;
    }
    std::size_t pages = 0;
    const double reader = median_ms(rounds, [&] {
        const auto document = kz::read_statement_file(pdf, bytes, std::nullopt, std::nullopt);
        if (!document) fmt::print(stderr, "{}\n", document.error());
        pages = document ? document->pages.size() : 0;
        return document.has_value();
    });
    const double pdftotext = median_ms(rounds, [&] { return run_pdftotext(pdf); });
    if (reader < 0 || pdftotext < 0) return 1;
    fmt::print("{} ({} pages), median of {} rounds\n", pdf, pages, rounds);
    fmt::print("statement reader:  {:8.1f} ms\n", reader);
    fmt::print("pdftotext -layout: {:8.1f} ms\n", pdftotext);
    fmt::print("ratio:             {:8.2f} (goal: at most 1.30)\n", reader / pdftotext);
    return 0;
}
