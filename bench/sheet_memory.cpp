// sheet_memory FILE...
//
// Peak memory of reading a large CSV or workbook statement and parsing it
// with a table plugin, as a statement run does, printed beside the file's
// size (the goal: a small multiple of it).
// Each file is read in a child process of its own, so that one file's peak
// is not another's. bench/large_sheets.py writes files of the size the cell
// bound allows (a CSV of 2,000,000 cells, a workbook of 660,000 rows).
#include <fmt/format.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "reading/parser_engine.h"
#include "reading/statement_document.h"

namespace {

constexpr const char* kPlugin =
    "name: Bench table\nfileTypes: [csv, excel]\ndateFormats: ['%Y-%m-%d']\n"
    "table:\n  columns: {date: Date, description: Description, amount: Amount}\n";

double peak_mib() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

int read_and_parse(const std::string& file) {
    const double before = peak_mib();
    std::string bytes;
    {
        std::ifstream in(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    auto plugin = kz::compile_parser_plugin(kPlugin);
    if (!plugin) return 2;
    auto document = kz::read_statement_file(file, bytes, std::nullopt, std::nullopt);
    if (!document) {
        fmt::print(stderr, "{}: {}\n", file, document.error());
        return 1;
    }
    const double read = peak_mib();
    const double size = static_cast<double>(bytes.size()) / 1048576.0;
    // A statement run lets go of the file's bytes once they are read, before
    // its parser runs.
    bytes.clear();
    bytes.shrink_to_fit();
    const kz::ParseOutput output = kz::run_parser_plugin(*plugin, *document);
    // A workbook is compressed: its sheet alone inflates to several times the
    // file, so only the CSV's multiple has a fixed bound.
    const bool csv = std::filesystem::path(file).extension() == ".csv";
    fmt::print("{}: {:.1f} MiB, {} rows parsed; peak {:.0f} MiB after reading, {:.0f} MiB after parsing "
               "(above the {:.0f} MiB at start): {:.1f} times the file{}\n",
               std::filesystem::path(file).filename().string(), size, output.rows.size(), read - before,
               peak_mib() - before, before, (peak_mib() - before) / size,
               csv ? " (goal: at most 4)" : " (goal: a small multiple)");
    // The parsed rows are the result itself, held whatever the reading
    // costs: the share of the peak no reader can take away.
    const std::size_t parsed = output.rows.capacity() * sizeof(kz::ParsedRow) + output.texts.capacity();
    fmt::print("  of which the parsed rows about {:.0f} MiB ({:.1f} times the file)\n", parsed / 1048576.0,
               parsed / 1048576.0 / size);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int failed = 0;
    for (int i = 1; i < argc; ++i) {
        std::fflush(stdout);
        const pid_t child = ::fork();
        if (child == 0) {
            const int code = read_and_parse(argv[i]);
            std::fflush(stdout);
            ::_exit(code);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        failed += !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    return failed == 0 ? 0 : 1;
}
