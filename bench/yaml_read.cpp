// Reads a large YAML file (an export history of 10,000 entries) through the
// typed reader, and the same file through PyYAML's C loader, and prints both.
//   build/bench/yaml_read
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "records/record.h"
#include "records/yaml_read.h"
#include "records/yaml_write.h"

namespace bench {

// Times the typed YAML reader on a generated list of 10,000 of these records and prints the result
// beside PyYAML's C loader on the same text. The list is written to YAML once; the typed reader
// parses that string in memory, and a Python child process gets it through a file. Both figures
// are averages over the same number of rounds, without the time for reading the file.
struct Entry {
    std::string exported_at;
    std::vector<std::string> months;
    std::string kvr_folder;
    std::string backup;
    std::uint64_t added = 0;
    std::uint64_t updated = 0;
    std::uint64_t removed = 0;
    bool after_sync = false;
};

}  // namespace bench

// The specialisation must come before main, where the YAML templates are first used with Entry.
template <>
struct kz::RecordTraits<bench::Entry> {
    static constexpr std::string_view name = "ExportRecord";
    static constexpr auto fields = std::make_tuple(
        field("exportedAt", &bench::Entry::exported_at), field("months", &bench::Entry::months),
        field("kvrFolder", &bench::Entry::kvr_folder), field("backup", &bench::Entry::backup),
        field("added", &bench::Entry::added), field("updated", &bench::Entry::updated),
        field("removed", &bench::Entry::removed), field("afterSync", &bench::Entry::after_sync));
};

int main() {
    std::vector<bench::Entry> history;
    for (int i = 0; i < 10'000; ++i) {
        // Month and day stay in range for any i: 13 gives 2026-02-14T10:13:00Z.
        history.push_back({fmt::format("2026-{:02}-{:02}T10:{:02}:00Z", i % 12 + 1, i % 28 + 1, i % 60),
                           {fmt::format("2026-{:02}", i % 12 + 1), fmt::format("2025-{:02}", i % 12 + 1)},
                           "/home/user/Kavero/data",
                           fmt::format("/home/user/Kavero/backups/kvr-backup-{}.zip", i),
                           static_cast<std::uint64_t>(i % 97), static_cast<std::uint64_t>(i % 13), 0, i % 2 == 0});
    }
    const std::string text = kz::yaml::write_document(history);
    const std::string path = "/tmp/kz-bench-export-history.yaml";
    // The temporary stream closes at the end of this statement, so Python later finds the whole
    // text.
    std::ofstream(path, std::ios::binary) << text;

    constexpr int rounds = 5;
    const auto start = std::chrono::steady_clock::now();
    std::size_t read = 0;
    for (int r = 0; r < rounds; ++r) {
        auto entries = kz::yaml::read_root<std::vector<bench::Entry>>(text);
        if (!entries) {
            std::fprintf(stderr, "read failed: %s\n", entries.error().message.c_str());
            return 1;
        }
        read = entries->size();
    }
    const double ours = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / rounds;

    // Python's clock starts after its imports and the file read, so its start-up is not counted.
    // {0} is the number of rounds, and the path arrives as sys.argv[1].
    const std::string command = fmt::format(
        "/usr/bin/python3 -c 'import sys,time,yaml\n"
        "t=open(sys.argv[1]).read(); s=time.perf_counter()\n"
        "for _ in range({0}): yaml.load(t, Loader=yaml.CSafeLoader)\n"
        "print((time.perf_counter()-s)*1000/{0})' {1}",
        rounds, path);
    // Stays -1 if the pipe cannot be opened or no number comes back, for example without PyYAML;
    // the typed reader's figure is printed all the same.
    double theirs = -1;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        if (std::fscanf(pipe, "%lf", &theirs) != 1) theirs = -1;
        pclose(pipe);
    }
    std::printf("export history: %zu entries, %zu bytes\n", read, text.size());
    std::printf("typed reader:          %8.1f ms per read\n", ours);
    std::printf("PyYAML CSafeLoader:    %8.1f ms per read\n", theirs);
    return 0;
}
