// The personal-data scan over single long lines that make backtracking
// engines slow, at doubling lengths: the time per byte should stay flat.
//   build/bench/personal_data_scan
#include <benchmark/benchmark.h>

#include <string>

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

}  // namespace

BENCHMARK(BM_PhonePrefixes)->RangeMultiplier(4)->Range(1 << 10, 1 << 20)->Complexity();
BENCHMARK(BM_SalutationsWithoutNames)->RangeMultiplier(4)->Range(1 << 10, 1 << 20)->Complexity();
BENCHMARK(BM_IbanLikeGroups)->RangeMultiplier(4)->Range(1 << 10, 1 << 20)->Complexity();
BENCHMARK(BM_Digits)->RangeMultiplier(4)->Range(1 << 10, 1 << 20)->Complexity();
BENCHMARK(BM_PluginText)->RangeMultiplier(4)->Range(1 << 10, 1 << 20)->Complexity();

BENCHMARK_MAIN();
