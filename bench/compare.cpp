// The whole compare phase as a scan runs it: one compare task per record on a pool of one
// worker per processor, every record against every later one. Reports pairs per second
// (all N(N-1)/2 pairs, scored or ruled out by play time).
#include <benchmark/benchmark.h>

#include <random>
#include <thread>

#include "scan/CompareTask.h"
#include "scan/OtherMethods.h"
#include "scan/TDFinder.h"
#include "scan/TThreadPool.h"

namespace {

using namespace sonvera;

// Random fingerprints with play times of 150 to 330 s: at the default threshold about a third
// of the pairs are ruled out by play time, and almost none match.
// With allFit, every play time is 200 s: every pair is scored.
void FillFinder(TDFinder& finder, int n, bool allFit = false) {
  std::mt19937 rng(42);
  for (int i = 0; i < n; ++i) {
    auto r = std::make_unique<TDImage>("/m/" + std::to_string(i) + ".mp3", true);
    r->Duration = allFit ? 200 : 150 + rng() % 181;
    r->FingerPrint->Length = int32_t(r->Duration * 30);
    for (int f = 0; f < 29; ++f) {
      for (auto& v : r->FingerPrint->Bands[size_t(f)]) v = int32_t(rng() % 4);
      r->FingerPrint->Dominant[size_t(f)] = int32_t(rng() % 64);
    }
    r->PackFingerPrint(/*dropExpanded=*/true);
    finder.FileList.push_back(std::move(r));
  }
}

// Args: records, records per block (1 walks the whole table per record, as before the tiles),
// and 1 when every pair passes the play-time test.
void BM_ComparePhase(benchmark::State& state) {
  const int n = int(state.range(0));
  const int rows = int(state.range(1));
  TDFinder finder;
  FillFinder(finder, n, state.range(2) != 0);
  const int workers = int(std::max(1u, std::thread::hardware_concurrency()));
  for (auto _ : state) {
    finder.GroupList.clear();
    for (auto& r : finder.FileList) r->Group = nullptr;
    const TCompareTable table(finder.FileList);
    TThreadPool pool(workers, 3);
    // As the scan hands them out: blocks of records walking the table tile by tile.
    for (int first = 0; first + 1 < n; first += rows) {
      std::vector<TComparer> block;
      for (int i = first; i < std::min(n - 1, first + rows); ++i)
        block.push_back({i, &table, finder.FileList[size_t(i)].get(), false});
      pool.Submit([&finder, work = std::move(block)] { CompareBlock(work, finder, 0.70); });
    }
  }
  const double pairs = double(n) * (n - 1) / 2;
  state.counters["pairs/s"] =
      benchmark::Counter(pairs * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["workers"] = workers;
}
BENCHMARK(BM_ComparePhase)
    ->Args({2000, int(kCompareBlockRows), 0})
    ->Args({10000, 1, 0})
    ->Args({10000, int(kCompareBlockRows), 0})
    ->Args({20000, 1, 1})
    ->Args({20000, int(kCompareBlockRows), 1})
    ->Args({20000, 64, 1})
    ->Args({100000, int(kCompareBlockRows), 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

void BM_EqualSizeCopies(benchmark::State& state) {
  const int n = int(state.range(0));
  TDFinder finder;
  for (int i = 0; i < n; ++i) {
    finder.FileList.push_back(std::make_unique<TDImage>("/m/" + std::to_string(i) + ".mp3", false));
    finder.FileList.back()->FileSize = 4000000;
  }
  for (auto _ : state) {
    finder.GroupList.clear();
    for (auto& r : finder.FileList) r->Group = nullptr;
    for (int i = 0; i + 1 < n; ++i)
      for (int j = i + 1; j < n; ++j)
        CompareByMethod(cmFileSize, *finder.FileList[size_t(i)], *finder.FileList[size_t(j)],
                        finder, 70);
    benchmark::DoNotOptimize(finder.GroupList.size());
  }
  state.counters["pairs/s"] = benchmark::Counter(
      double(n) * (n - 1) / 2 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EqualSizeCopies)->Arg(4000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
