// TQuickSortStringList against std::set<std::string, C> with the same comparison C, in one run:
// 1,000,000 insertions of distinct URL-like keys in pseudo-random order (FindOrInsert against
// set::insert), then lookups of every key, present, in another pseudo-random order
// (FindOrInsert without insertion against set::find). Ends with the list/set time ratios; the
// scale requirement is an insertion ratio of at most 3.
//
// Options of Google Benchmark apply, e.g. --benchmark_repetitions=5 or
// --benchmark_enable_random_interleaving=true. SITEWEND_BENCH_KEYS=N changes the key count.

#include "crawler/QuickSortStringList.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

// Turns the list's three-way Compare into the strict less-than that std::set needs. Both
// containers then order, and treat as equal, exactly the same keys, so the comparison costs match.
struct TListOrder {
    bool operator()(const std::string& a, const std::string& b) const {
        return TQuickSortStringList::Compare(a, b) < 0;
    }
};

using TStringSet = std::set<std::string, TListOrder>;

// Reads the key count from SITEWEND_BENCH_KEYS. Text that std::atoll cannot read gives 0, and 0 or
// a negative number falls back to 1,000,000, as an unset variable does.
std::size_t KeyCount() {
    if (const char* text = std::getenv("SITEWEND_BENCH_KEYS")) {
        const long long n = std::atoll(text);
        if (n > 0) {
            return static_cast<std::size_t>(n);
        }
    }
    return 1000000;
}

// Distinct keys (the id makes each one unique), shuffled with a fixed seed.
const std::vector<std::string>& InsertKeys() {
    // Built once, on the first call, and shared by every benchmark. main asks for it before the
    // runs start, so generating the keys is never timed.
    static const std::vector<std::string> keys = [] {
        const std::size_t n = KeyCount();
        // A fixed seed makes every run produce the same keys in the same order, so timings from
        // different runs can be compared.
        std::mt19937_64 random(20240611);
        std::vector<std::string> result;
        result.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint64_t r = random();
            const char* scheme = (r & 1) != 0 ? "http" : "HTTP";
            std::string key = scheme;
            for (const std::string& part :
                 {std::string("://www.site-"), std::to_string(r % 20000),
                  std::string(".example/dir-"), std::to_string((r >> 20) % 50),
                  std::string("/page-"), std::to_string((r >> 32) % 1000), std::string(".html?id="),
                  std::to_string(i)}) {
                key += part;
            }
            result.push_back(std::move(key));
        }
        // The shuffle continues from the same generator. The insertion order is therefore fixed
        // for a given key count, but changes when the count changes.
        std::shuffle(result.begin(), result.end(), random);
        return result;
    }();
    return keys;
}

// The same keys in another order, for the lookups.
const std::vector<std::string>& LookupKeys() {
    // A copy of the insertion keys, reshuffled with its own seed. Lookups then visit the keys in
    // an order unrelated to the order they were inserted in.
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> result = InsertKeys();
        std::mt19937_64 random(77);
        std::shuffle(result.begin(), result.end(), random);
        return result;
    }();
    return keys;
}

// Both counters count one item per key per iteration. ns_per_key is a rate of keys that is then
// inverted, so it holds seconds per key: 1,000,000 keys in 0.5 s give 5e-7.
void SetCounters(benchmark::State& state, std::size_t keys) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * keys));
    state.counters["ns_per_key"] = benchmark::Counter(
        static_cast<double>(state.iterations() * keys),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}

// Each iteration builds a new list from all keys with FindOrInsert, inserting each key.
void BM_ListInsert(benchmark::State& state) {
    const auto& keys = InsertKeys();
    for (auto _ : state) {
        // The list is created fresh in each iteration so that every pass inserts into an empty
        // list. It is held by unique_ptr so its destruction can be moved out of the timed part
        // below.
        auto list = std::make_unique<TQuickSortStringList>();
        int found = 0;
        int at = 0;
        for (const std::string& key : keys) {
            list->FindOrInsert(key, found, at, true);
        }
        benchmark::DoNotOptimize(list->Count());
        // Every key is distinct, so the count must equal the number of keys. Any other count marks
        // the run as failed instead of reporting a time.
        if (list->Count() != static_cast<int>(keys.size())) {
            state.SkipWithError("list lost keys");
        }
        // Timing is paused around the destruction, so only the insertions are measured, as in
        // BM_SetInsert.
        state.PauseTiming();
        list.reset();
        state.ResumeTiming();
    }
    SetCounters(state, keys.size());
}

void BM_SetInsert(benchmark::State& state) {
    const auto& keys = InsertKeys();
    for (auto _ : state) {
        auto set = std::make_unique<TStringSet>();
        for (const std::string& key : keys) {
            set->insert(key);
        }
        benchmark::DoNotOptimize(set->size());
        if (set->size() != keys.size()) {
            state.SkipWithError("set lost keys");
        }
        state.PauseTiming();
        set.reset();
        state.ResumeTiming();
    }
    SetCounters(state, keys.size());
}

void BM_ListLookup(benchmark::State& state) {
    const auto& keys = LookupKeys();
    // The list is filled once, in insertion order, on the first call, and outside the timed loop.
    // Later repetitions reuse it, so only the lookups are measured.
    static const auto list = [] {
        auto result = std::make_unique<TQuickSortStringList>();
        int found = 0;
        int at = 0;
        for (const std::string& key : InsertKeys()) {
            result->FindOrInsert(key, found, at, true);
        }
        return result;
    }();
    for (auto _ : state) {
        int hits = 0;
        int found = 0;
        int at = 0;
        for (const std::string& key : keys) {
            // With false as the last argument, FindOrInsert only searches and never inserts. Its
            // result counts as a hit.
            hits += list->FindOrInsert(key, found, at, false) ? 1 : 0;
        }
        benchmark::DoNotOptimize(hits);
        // Every lookup key was inserted, so a single miss marks the run as failed.
        if (hits != static_cast<int>(keys.size())) {
            state.SkipWithError("list missed keys");
        }
    }
    SetCounters(state, keys.size());
}

void BM_SetLookup(benchmark::State& state) {
    const auto& keys = LookupKeys();
    // Built once from the same keys, like the list above, so both lookup benchmarks search equal
    // contents.
    static const auto set = [] {
        return std::make_unique<TStringSet>(InsertKeys().begin(), InsertKeys().end());
    }();
    for (auto _ : state) {
        std::size_t hits = 0;
        for (const std::string& key : keys) {
            hits += set->find(key) != set->end() ? 1 : 0;
        }
        benchmark::DoNotOptimize(hits);
        if (hits != keys.size()) {
            state.SkipWithError("set missed keys");
        }
    }
    SetCounters(state, keys.size());
}

// One iteration per repetition: each run is a single pass over all keys, and the three repetitions
// give the median the ratios use.
BENCHMARK(BM_ListInsert)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_SetInsert)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_ListLookup)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_SetLookup)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

// Shows the runs as the console reporter does and keeps, per benchmark, the median of the
// repetitions (or the single run) in nanoseconds per iteration, real and CPU.
class TRatioReporter : public benchmark::ConsoleReporter {
  public:
    explicit TRatioReporter(OutputOptions options) : ConsoleReporter(options) {}

    struct TTimes {
        double Real = 0;
        double Cpu = 0;
        std::vector<double> RealRuns;
    };
    std::map<std::string, TTimes> Times;

    // Collects the times of each benchmark under its function name, so its repetitions and its
    // aggregates end up in one entry.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) {
                continue;
            }
            const double scale = benchmark::GetTimeUnitMultiplier(run.time_unit);
            // The adjusted time is in the run's unit. Dividing by the unit's multiplier gives
            // seconds, and multiplying by 1e9 gives ns. Example: 850 ms becomes 850 / 1e3 = 0.85
            // s, which is 8.5e8 ns.
            const double real = run.GetAdjustedRealTime() / scale * 1e9;
            const double cpu = run.GetAdjustedCPUTime() / scale * 1e9;
            TTimes& t = Times[run.run_name.function_name];
            if (run.run_type == Run::RT_Iteration) {
                t.RealRuns.push_back(real);
                // The first plain run stands in for the median when there is only one repetition.
                // A median aggregate that arrives later overwrites it.
                if (t.Real == 0) {
                    t.Real = real;
                    t.Cpu = cpu;
                }
            } else if (run.aggregate_name == "median") {
                t.Real = real;
                t.Cpu = cpu;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// Prints one comparison line. It prints nothing when either benchmark has no times, for example
// when it failed or was filtered out, or when a set time of zero would make the ratio meaningless.
void PrintRatio(const TRatioReporter& reporter, const char* what, const char* list,
                const char* set) {
    const auto l = reporter.Times.find(list);
    const auto s = reporter.Times.find(set);
    if (l == reporter.Times.end() || s == reporter.Times.end() || s->second.Real == 0 ||
        s->second.Cpu == 0) {
        return;
    }
    // Minimum and maximum of the repetitions, converted from ns to ms.
    const auto spread = [](const std::vector<double>& runs) {
        if (runs.empty()) {
            return std::string("-");
        }
        const auto [lo, hi] = std::minmax_element(runs.begin(), runs.end());
        char text[64];
        std::snprintf(text, sizeof text, "%.0f..%.0f ms", *lo / 1e6, *hi / 1e6);
        return std::string(text);
    };
    std::printf(
        "%-7s list %.0f ms (runs %s), set %.0f ms (runs %s): ratio list/set %.2f real, "
        "%.2f cpu\n",
        what, l->second.Real / 1e6, spread(l->second.RealRuns).c_str(), s->second.Real / 1e6,
        spread(s->second.RealRuns).c_str(), l->second.Real / s->second.Real,
        l->second.Cpu / s->second.Cpu);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    // Also generates the keys here, before the reporter starts timing anything.
    std::printf("keys: %zu distinct, e.g. %s\n", InsertKeys().size(), InsertKeys().front().c_str());
    // Colours only on a terminal.
    TRatioReporter reporter(isatty(fileno(stdout)) != 0 ? TRatioReporter::OO_ColorTabular
                                                        : TRatioReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("medians of the repetitions; the insertion ratio must stay at or below 3.00\n");
    PrintRatio(reporter, "insert", "BM_ListInsert", "BM_SetInsert");
    PrintRatio(reporter, "lookup", "BM_ListLookup", "BM_SetLookup");
    benchmark::Shutdown();
    return 0;
}
