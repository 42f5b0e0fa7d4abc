// The personal-data scan over single long lines that make backtracking
// engines slow, at lengths from 1 KiB to 1 MiB: the time per byte should
// stay flat. Beside the library's fitted curve (which, between N and
// N log N, a few per cent of noise can tip either way) each case prints its
// time per byte at the longest line against the shortest: 1 for a linear
// scan, 2 for N log N (lg of 1 MiB over lg of 1 KiB), far more for worse.
//   build/bench/personal_data_scan
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "library/personal_data_scan.h"

namespace {

std::string repeated(const std::string& piece, std::size_t bytes) {
    std::string out;
    while (out.size() < bytes) out += piece;
    return out;
}

void scan(benchmark::State& state, const std::string& piece) {
    const std::string line = repeated(piece, static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(kz::scan_personal_data(line));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(line.size()));
    state.SetComplexityN(state.range(0));
}

void BM_PhonePrefixes(benchmark::State& s) { scan(s, "+1 (12 "); }
void BM_SalutationsWithoutNames(benchmark::State& s) { scan(s, "dear : \t Anna "); }
void BM_IbanLikeGroups(benchmark::State& s) { scan(s, "AB12 CDEF "); }
void BM_Digits(benchmark::State& s) { scan(s, "1"); }
void BM_PluginText(benchmark::State& s) {
    scan(s, "  - {kind: expense, category: Food, match: {description: 'GROCER|MART'}}\n");
}

// The console's report, and the time per byte of each case at each length.
class PerByteReporter : public benchmark::ConsoleReporter {
public:
    // Plain text, as the table of `scripts/bench` quotes these lines.
    PerByteReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0 || run.complexity_n <= 0) continue;
            const double per_byte = run.GetAdjustedRealTime() / static_cast<double>(run.complexity_n);
            auto& lengths = per_byte_[run.run_name.function_name];
            lengths[run.complexity_n] = per_byte;
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const auto& [name, lengths] : per_byte_) {
            if (lengths.size() < 2) continue;
            const auto& [shortest, first] = *lengths.begin();
            const auto& [longest, last] = *lengths.rbegin();
            const double growth = last / first;
            char line[256];
            std::snprintf(line, sizeof line, "%s per byte at %lld bytes: %.2f times that at %lld (%s)\n",
                          name.c_str(), static_cast<long long>(longest), growth, static_cast<long long>(shortest),
                          growth < 1.5 ? "linear" : "not linear");
            GetOutputStream() << line;
        }
    }

private:
    std::map<std::string, std::map<std::int64_t, double>> per_byte_;
};

}  // namespace

BENCHMARK(BM_PhonePrefixes)->RangeMultiplier(4)->Range(1 << 10, 1 << 20)->Complexity();
BENCHMARK(BM_SalutationsWithoutNames)->RangeMultiplier(4)->Range(1 << 10, 1 << 20)->Complexity();
BENCHMARK(BM_IbanLikeGroups)->RangeMultiplier(4)->Range(1 << 10, 1 << 20)->Complexity();
BENCHMARK(BM_Digits)->RangeMultiplier(4)->Range(1 << 10, 1 << 20)->Complexity();
BENCHMARK(BM_PluginText)->RangeMultiplier(4)->Range(1 << 10, 1 << 20)->Complexity();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    PerByteReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
