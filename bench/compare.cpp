// The whole compare phase as a scan runs it: one compare task per record on a pool of one
// worker per processor, every record against every later one. Reports pairs per second
// (all N(N-1)/2 pairs, scored or ruled out by play time).
#include <benchmark/benchmark.h>

#include <random>
#include <thread>

#include "engine/CompareTask.h"
#include "engine/OtherMethods.h"
#include "engine/TThreadPool.h"
#include "results/TDFinder.h"

namespace {

using namespace sonvera;

// How the records' fingerprints are drawn, and whether the compare uses the tolerant match.
enum TPrints {
  kUniform,        // every band value and class uniform: all pairs score alike
  kMusicLike,      // each record leans to loud and quiet bands by its own amount, so that, as
                   // between unrelated real recordings, about a fifth of the pairs score within
                   // the tolerant match's band below the default threshold
  kMusicTolerant,  // kMusicLike, with offset prints and the tolerant match
};

// Random fingerprints with play times of 150 to 330 s: at the default threshold about a third
// of the pairs are ruled out by play time, and almost none match.
// With allFit, every play time is 200 s: every pair is scored.
void FillFinder(TDFinder& finder, int n, bool allFit = false, TPrints prints = kUniform) {
  std::mt19937 rng(42);
  for (int i = 0; i < n; ++i) {
    auto r = std::make_unique<TFileRecord>("/m/" + std::to_string(i) + ".mp3", true);
    r->Duration = allFit ? 200 : 150 + rng() % 181;
    r->FingerPrint->Length = int32_t(r->Duration * 30);
    // Per cent of band values at each extreme (0 and 3).
    const unsigned extremes = 22 + rng() % 27;
    const auto band = [&] {
      if (prints == kUniform) return uint8_t(rng() % 4);
      const unsigned x = rng() % 100;
      return uint8_t(x < extremes ? 0 : x < 2 * extremes ? 3 : 1 + rng() % 2);
    };
    for (int f = 0; f < 29; ++f) {
      for (auto& v : r->FingerPrint->Bands[size_t(f)]) v = band();
      r->FingerPrint->Dominant[size_t(f)] = int32_t(rng() % 64);
    }
    r->PackFingerPrint(/*dropExpanded=*/true, /*withShifts=*/prints == kMusicTolerant);
    if (prints == kMusicTolerant) {
      r->Offsets = std::make_unique<TOffsetPrints>();
      for (int p = 0; p < kOffsetPrintCount; ++p)
        for (int f = 0; f < TOffsetPrints::kFrames; ++f) {
          TFrameFeatures features;
          for (auto& v : features.Bands) v = band();
          features.Dominant = uint8_t(rng() % 64);
          r->Offsets->SetFrame(p, f, features);
        }
    }
    finder.AddRecord(std::move(r));
  }
}

// Args: records, records per block (1 walks the whole table per record, as before the tiles),
// 1 when every pair passes the play-time test, the prints (TPrints), and the kernel (-1: the one
// chosen for the processor, else a TCompareKernel, named in the label). The "in band" counter
// is the fraction of a sample of pairs whose plain score lies within kPlainBand below the
// threshold, the pairs whose offset prints the tolerant match scores.
void BM_ComparePhase(benchmark::State& state) {
  const int n = int(state.range(0));
  const int rows = int(state.range(1));
  TDFinder finder;
  const auto prints = TPrints(state.range(3));
  const bool tolerant = prints == kMusicTolerant;
  FillFinder(finder, n, state.range(2) != 0, prints);
  const int workers = int(std::max(1u, std::thread::hardware_concurrency()));
  const TKeepCompareKernel keep;
  if (state.range(4) >= 0 && !SelectCompareKernel(TCompareKernel(state.range(4)))) {
    state.SkipWithError("the processor lacks this kernel");
    return;
  }
  state.SetLabel(CompareKernelName(ActiveCompareKernel()));
  for (auto _ : state) {
    finder.ClearGroups();
    for (auto& r : finder.Files()) r->Group = nullptr;
    const TCompareTable table(finder.Files(), tolerant);
    TThreadPool pool(workers, 3);
    // As the scan hands them out: blocks of records walking the table tile by tile.
    for (int first = 0; first + 1 < n; first += rows) {
      std::vector<TCompareJob> block;
      for (int i = first; i < std::min(n - 1, first + rows); ++i)
        block.push_back({i, &table, finder.Files()[size_t(i)].get(), false});
      pool.Submit([&finder, work = std::move(block)] { CompareBlock(work, finder, 0.70); });
    }
  }
  const double pairs = double(n) * (n - 1) / 2;
  state.counters["pairs/s"] =
      benchmark::Counter(pairs * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["workers"] = workers;
  size_t sampled = 0, inBand = 0;
  for (int i = 0; i + 1 < std::min(n, 2000); i += 7)
    for (int j = i + 1; j < std::min(n, 2000); ++j, ++sampled)
      inBand += PackedSimilarity(*finder.Files()[size_t(i)]->Packed,
                                 *finder.Files()[size_t(j)]->Packed) >= 0.70 - kPlainBand;
  state.counters["in band"] = double(inBand) / double(std::max<size_t>(sampled, 1));
  if (!tolerant) return;
  // The pairs the screen for shifted copies lets through, which are then scored shifted.
  const TCompareTable table(finder.Files(), true);
  size_t shiftable = 0, screened = 0;
  for (int i = 0; i + 1 < std::min(n, 2000); i += 7)
    for (int j = i + 1; j < std::min(n, 2000); ++j) {
      const TShiftPrints* a = table.Shifts(table.Slot(size_t(i)));
      const TShiftPrints* b = table.Shifts(table.Slot(size_t(j)));
      if (a == nullptr || b == nullptr) continue;
      ++shiftable;
      screened += ShiftScreen(*a, *b, ShiftScreenReach(0.70)) != 0;
    }
  state.counters["shift screen"] = double(screened) / double(std::max<size_t>(shiftable, 1));
}
BENCHMARK(BM_ComparePhase)
    ->Args({2000, int(kCompareBlockRows), 0, 0, -1})
    ->Args({10000, 1, 0, 0, -1})
    ->Args({10000, int(kCompareBlockRows), 0, 0, -1})
    ->Args({20000, 1, 1, 0, -1})
    ->Args({20000, int(kCompareBlockRows), 1, 0, -1})
    // Today's kernel and the AVX-512 one side by side, all play times fitting.
    ->Args({20000, int(kCompareBlockRows), 1, 0, int(TCompareKernel::Avx2)})
    ->Args({20000, int(kCompareBlockRows), 1, 0, int(TCompareKernel::Avx512)})
    ->Args({20000, int(kCompareBlockRows), 1, kMusicTolerant, int(TCompareKernel::Avx2)})
    ->Args({20000, int(kCompareBlockRows), 1, kMusicTolerant, int(TCompareKernel::Avx512)})
    ->Args({20000, int(kCompareBlockRows), 1, kMusicLike, -1})
    ->Args({20000, int(kCompareBlockRows), 1, kMusicTolerant, -1})
    ->Args({20000, 64, 1, 0, -1})
    ->Args({100000, int(kCompareBlockRows), 0, 0, -1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

void BM_EqualSizeCopies(benchmark::State& state) {
  const int n = int(state.range(0));
  TDFinder finder;
  for (int i = 0; i < n; ++i) {
    finder.AddRecord(std::make_unique<TFileRecord>("/m/" + std::to_string(i) + ".mp3", false));
    finder.Files().back()->FileSize = 4000000;
  }
  for (auto _ : state) {
    finder.ClearGroups();
    for (auto& r : finder.Files()) r->Group = nullptr;
    for (int i = 0; i + 1 < n; ++i)
      for (int j = i + 1; j < n; ++j)
        CompareByMethod(cmFileSize, *finder.Files()[size_t(i)], *finder.Files()[size_t(j)], finder,
                        70);
    benchmark::DoNotOptimize(finder.Groups().size());
  }
  state.counters["pairs/s"] = benchmark::Counter(
      double(n) * (n - 1) / 2 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EqualSizeCopies)->Arg(4000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
