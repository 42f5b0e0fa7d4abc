// app_folder_info over a statements folder of years: 12 institutions, 13
// years, two statements a month (3,744 files in 1,872 month folders). The
// window's first render waits for this answer. Timed warm (median of 9
// calls) beside `du -sb`, which walks the same folder and reads every
// file's size, one folder after another.
//   build/bench/folder_info
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "backup/folder_info.h"
#include "bench_timing.h"
#include "config/store.h"

namespace fs = std::filesystem;

namespace {

// Creates a folder of small statement files, then times describe_app_folder on a store loaded from
// it and du on the same statements. write_statements returns how many files it wrote, and main
// compares that with the count in the answer before it prints any figure. Both timings go through
// median_ms, and the folder is removed only after the second.
constexpr int kInstitutions = 12;
constexpr int kFirstYear = 2014;
constexpr int kYears = 13;
constexpr int kPerMonth = 2;

[[noreturn]] void fail(const std::string& why) {
    fmt::print(stderr, "folder_info: {}\n", why);
    std::exit(1);
}

// Writes 48 KiB files and counts them as it goes: 12 institutions, 13 years, 12 months and 2 files
// each make 3,744.
int write_statements(const fs::path& statements) {
    const std::string body(48 * 1024, 'x');
    int files = 0;
    for (int i = 0; i < kInstitutions; ++i) {
        for (int y = kFirstYear; y < kFirstYear + kYears; ++y) {
            for (int m = 1; m <= 12; ++m) {
                const fs::path month = statements / fmt::format("Bank {}", i) / fmt::format("{}-{:02}", y, m);
                fs::create_directories(month);
                // Each stream is a temporary, closed at the end of its statement, so the file is
                // complete before the next one is opened.
                for (int k = 0; k < kPerMonth; ++k, ++files) std::ofstream(month / fmt::format("s{}.pdf", k)) << body;
            }
        }
    }
    return files;
}

}  // namespace

int main() {
    const fs::path root = fs::temp_directory_path() / fmt::format("kz-bench-folder-info-{}", ::getpid());
    const fs::path data = root / "data";
    fs::create_directories(data);
    // The temporary stream closes at the semicolon, so load_store below finds the full text on
    // disk.
    std::ofstream(data / "config.yaml") << "accounts: []\n";
    const int files = write_statements(data / "Statements");
    auto loaded = kz::load_store(data / "config.yaml");
    if (!loaded) fail(loaded.error().text());
    kz::Store store(std::move(*loaded));

    std::uint64_t counted = 0;
    // Of nine sorted times the fifth is taken, so a slow first call does not set the figure. An
    // answer without a value ends the rounds, and median_ms then gives -1, which is tested below.
    const double ours = median_ms(9, [&] {
        auto info = kz::describe_app_folder(root / "Documents", store);
        if (info) counted = info->statements_files;
        return info.has_value();
    });
    if (ours < 0) fail("describe_app_folder failed");
    // A wrong count ends the program, so a fast but incomplete walk is not printed as a result.
    if (counted != static_cast<std::uint64_t>(files)) fail(fmt::format("counted {} of {} files", counted, files));
    // The time for du includes starting a shell and the program, whereas describe_app_folder runs
    // inside this process.
    const std::string du = fmt::format("du -sb '{}' > /dev/null", (data / "Statements").string());
    const double reference = median_ms(9, [&] { return std::system(du.c_str()) == 0; });
    fs::remove_all(root);

    fmt::print("app_folder_info over {} statement files in {} month folders: {:.1f} ms (median of 9)\n", files,
               kInstitutions * kYears * 12, ours);
    fmt::print("du -sb over the same folder: {:.1f} ms\n", reference);
    fmt::print("{:.2f} times du (goal: at most 1)\n", ours / reference);
    return 0;
}
