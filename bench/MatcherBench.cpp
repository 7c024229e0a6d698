// Throughput of the page text matcher over real HTML pages, in MB/s of page bytes as received (1
// MB = 10^6 bytes, CPU time): PreparePageText alone, and TestPage (PreparePageText when stripping,
// then MatchPage) with stripping off and on, for a plain query and a regular expression, with the
// JIT and, for comparison, with the interpreter. Then, for the pages of FOLDER (named "main") and
// of every further corpus, what a search does with a page whose charset it must find: decoding to
// UTF-8 alone (SearchedPageText without stripping), decoding and stripping, and decoding,
// stripping and matching (TestOutcome with stripping on) for a plain query matching case, the same
// query in any letter case, and the regular expression. Each page's charset is found as for a
// cached page without its record (byte order mark, meta tag, detection, windows-1252). Every page
// is tested once per iteration, as the search tests each page it receives. Ends with "MBPS name
// value" lines and, for the matching benchmarks, "HITS name pages" lines (pages that matched) for
// scripts.
//
// Usage: matcher_bench [benchmark options] [--corpus NAME=FOLDER]... [--corpus-query TEXT]
//                      [FOLDER [PLAIN_QUERY [REGEX]]]
// FOLDER holds the pages: every regular *.html or *.htm file below it (symbolic links are not
// followed); so does each --corpus FOLDER. The plain query of the further corpora is
// --corpus-query (UTF-8; default "Ситевенд"). The defaults are chosen so that nothing matches and
// every byte is searched.

#include "search/text/PageText.h"
#include "search/text/QuerySet.h"
#include "search/text/SearchText.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr const char* DefaultFolder = "/usr/share/debian-reference";
constexpr const char* DefaultPlainQuery = "Sitewend";
constexpr const char* DefaultRegex = "\\b[0-9]{3}-[0-9]{4}\\b";
constexpr const char* DefaultCorpusQuery = "Ситевенд";
constexpr const char* DefaultCharset = "windows-1252";

struct TCorpus {
    std::vector<std::string> Pages;
    std::uint64_t Bytes = 0;
};

TCorpus LoadPages(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_symlink() && entry.is_regular_file() &&
            (extension == ".html" || extension == ".htm")) {
            paths.push_back(entry.path());
        }
    }
    std::sort(paths.begin(), paths.end());
    TCorpus corpus;
    for (const auto& path : paths) {
        std::ifstream file(path, std::ios::binary);
        std::string page((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        corpus.Bytes += page.size();
        corpus.Pages.push_back(std::move(page));
    }
    return corpus;
}

std::string IgnoreConstant(std::string_view name) {
    return std::string(name);
}

void SetThroughput(benchmark::State& state, const TCorpus& corpus) {
    const auto bytes = static_cast<double>(state.iterations()) * static_cast<double>(corpus.Bytes);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["MBps"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsRate);
}

void BenchPrepare(benchmark::State& state, const TCorpus* corpus) {
    for (auto _ : state) {
        std::size_t produced = 0;
        for (const std::string& page : corpus->Pages) {
            const std::string text = PreparePageText(page);
            produced += text.size();
            benchmark::DoNotOptimize(text.data());
        }
        benchmark::DoNotOptimize(produced);
    }
    SetThroughput(state, *corpus);
}

void BenchMatch(benchmark::State& state, const TCorpus* corpus, std::string query, bool isRegex,
                bool strip, bool useJit) {
    TPageMatcher matcher(IgnoreConstant, useJit);
    if (const auto error = matcher.CompilePattern(query, isRegex)) {
        state.SkipWithError(error->c_str());
        return;
    }
    matcher.StripTagsForSearch = strip;
    int hits = 0;
    int errors = 0;
    for (auto _ : state) {
        hits = 0;
        for (const std::string& page : corpus->Pages) {
            const TMatchResult result =
                matcher.TestPage(page, [&errors](const std::string&) { ++errors; });
            hits += result == TMatchResult::Hit ? 1 : 0;
        }
        benchmark::DoNotOptimize(hits);
    }
    if (errors != 0) {
        state.SkipWithError("matching errors");
    }
    state.counters["pages_hit"] = hits;
    SetThroughput(state, *corpus);
}

// SearchedPageText of every page, as a cached page without its record is read: the text the
// search matches, decoded (and stripped).
void BenchDecode(benchmark::State& state, const TCorpus* corpus, bool strip) {
    std::string storage;
    for (auto _ : state) {
        std::size_t produced = 0;
        for (const std::string& page : corpus->Pages) {
            const std::string_view text =
                SearchedPageText(page, {}, DefaultCharset, strip, storage);
            produced += text.size();
            benchmark::DoNotOptimize(text.data());
        }
        benchmark::DoNotOptimize(produced);
    }
    SetThroughput(state, *corpus);
}

// TestOutcome of every page with stripping on: decoding, stripping and matching, as the search
// tests a page it received.
void BenchDecodeMatch(benchmark::State& state, const TCorpus* corpus, std::string query,
                      bool isRegex, bool matchCase) {
    TPageMatcher matcher(IgnoreConstant);
    TQuerySet set;
    set.Queries = {std::move(query)};
    set.IsRegex = isRegex;
    set.MatchCase = matchCase;
    if (const auto error = matcher.CompileQueries(set)) {
        state.SkipWithError(error->c_str());
        return;
    }
    matcher.StripTagsForSearch = true;
    matcher.DefaultCharset = DefaultCharset;
    int hits = 0;
    int errors = 0;
    for (auto _ : state) {
        hits = 0;
        for (const std::string& page : corpus->Pages) {
            const TMatchOutcome outcome = matcher.TestOutcome(page);
            hits += outcome.Result == TMatchResult::Hit ? 1 : 0;
            errors += outcome.Result == TMatchResult::Error ? 1 : 0;
        }
        benchmark::DoNotOptimize(hits);
    }
    if (errors != 0) {
        state.SkipWithError("matching errors");
    }
    state.counters["pages_hit"] = hits;
    SetThroughput(state, *corpus);
}

// Shows the runs as the console reporter does and keeps the median MB/s of each benchmark.
class TThroughputReporter : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> MegabytesPerSecond;
    std::map<std::string, double> PagesHit;
    std::vector<std::string> Order;

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const auto counter = run.counters.find("MBps");
            if (run.error_occurred || counter == run.counters.end()) {
                continue;
            }
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (single || median) {
                const std::string name = run.run_name.function_name;
                if (MegabytesPerSecond.count(name) == 0) {
                    Order.push_back(name);
                }
                MegabytesPerSecond[name] = counter->second.value;
                const auto hits = run.counters.find("pages_hit");
                if (hits != run.counters.end()) {
                    PagesHit[name] = hits->second.value;
                }
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::vector<std::string> arguments;
    std::vector<std::pair<std::string, std::filesystem::path>> corpusFolders;
    std::string corpusQuery = DefaultCorpusQuery;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool corpus = argument == "--corpus";
        if ((corpus || argument == "--corpus-query") && i + 1 < argc) {
            const std::string value = argv[++i];
            if (!corpus) {
                corpusQuery = value;
                continue;
            }
            const std::size_t equals = value.find('=');
            if (equals == 0 || equals == std::string::npos) {
                std::fprintf(stderr, "--corpus takes NAME=FOLDER, not %s\n", value.c_str());
                return 1;
            }
            corpusFolders.emplace_back(value.substr(0, equals), value.substr(equals + 1));
        } else if (argument.rfind("--", 0) == 0) {
            std::fprintf(stderr, "unknown option %s\n", argument.c_str());
            return 1;
        } else {
            arguments.push_back(argument);
        }
    }
    const std::filesystem::path folder = arguments.size() > 0 ? arguments[0] : DefaultFolder;
    const std::string plainQuery = arguments.size() > 1 ? arguments[1] : DefaultPlainQuery;
    const std::string regex = arguments.size() > 2 ? arguments[2] : DefaultRegex;
    corpusFolders.insert(corpusFolders.begin(), {"main", folder});

    // Loaded once; the benchmarks keep pointers to them.
    static std::vector<std::pair<std::string, TCorpus>> corpora;
    for (const auto& [name, corpusFolder] : corpusFolders) {
        std::error_code error;
        if (!std::filesystem::is_directory(corpusFolder, error)) {
            std::fprintf(stderr, "no folder %s\n", corpusFolder.c_str());
            return 1;
        }
        TCorpus corpus = LoadPages(corpusFolder);
        if (corpus.Bytes == 0) {
            std::fprintf(stderr, "no HTML pages in %s\n", corpusFolder.c_str());
            return 1;
        }
        std::printf("%s: %zu files, %llu bytes from %s\n", name.c_str(), corpus.Pages.size(),
                    static_cast<unsigned long long>(corpus.Bytes), corpusFolder.c_str());
        corpora.emplace_back(name, std::move(corpus));
    }
    const TCorpus& corpus = corpora.front().second;
    std::printf("plain query: %s\nregex: %s\nplain query of the further corpora: %s\n",
                plainQuery.c_str(), regex.c_str(), corpusQuery.c_str());

    const auto configure = [](benchmark::internal::Benchmark* b) {
        b->Unit(benchmark::kMillisecond)->MinTime(0.3)->Repetitions(5)->ReportAggregatesOnly(true);
    };
    configure(benchmark::RegisterBenchmark("PreparePageText", BenchPrepare, &corpus));
    const struct {
        const char* Name;
        bool IsRegex;
        bool Strip;
        bool UseJit;
    } variants[] = {
        {"MatchPage/plain/strip_off", false, false, true},
        {"MatchPage/plain/strip_on", false, true, true},
        {"MatchPage/regex/strip_off", true, false, true},
        {"MatchPage/regex/strip_on", true, true, true},
        {"MatchPage/plain/strip_off/interpreter", false, false, false},
        {"MatchPage/regex/strip_off/interpreter", true, false, false},
    };
    for (const auto& v : variants) {
        configure(benchmark::RegisterBenchmark(v.Name, BenchMatch, &corpus,
                                               v.IsRegex ? regex : plainQuery, v.IsRegex, v.Strip,
                                               v.UseJit));
    }
    for (const auto& [name, pages] : corpora) {
        const std::string query = name == "main" ? plainQuery : corpusQuery;
        configure(
            benchmark::RegisterBenchmark(("Decode/" + name).c_str(), BenchDecode, &pages, false));
        configure(benchmark::RegisterBenchmark(("DecodeStrip/" + name).c_str(), BenchDecode, &pages,
                                               true));
        const struct {
            const char* Name;
            bool IsRegex;
            bool MatchCase;
        } matches[] = {
            {"/plain", false, true},
            {"/plain_any_case", false, false},
            {"/regex", true, true},
        };
        for (const auto& m : matches) {
            configure(benchmark::RegisterBenchmark(
                ("DecodeStripMatch/" + name + m.Name).c_str(), BenchDecodeMatch, &pages,
                m.IsRegex ? regex : query, m.IsRegex, m.MatchCase));
        }
    }

    TThroughputReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("median MB/s (10^6 bytes per CPU second)\n");
    for (const std::string& name : reporter.Order) {
        std::printf("MBPS %s %.1f\n", name.c_str(), reporter.MegabytesPerSecond[name]);
        if (reporter.PagesHit.count(name) != 0) {
            std::printf("HITS %s %.0f\n", name.c_str(), reporter.PagesHit[name]);
        }
    }
    benchmark::Shutdown();
    return 0;
}
