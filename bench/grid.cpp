// The results grid's work on 100 000 rows in 25 000 groups, on one core: filling the rows,
// sorting by bit rate with groups kept (groups sorted, rows refilled), sorting the rows by file
// name, and auto check over every group. Each should stay under 300 ms.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include "ResultGroups.h"
#include "persist/TSettings.h"
#include "platform/Registry.h"
#include "results/AutoCheck.h"
#include "results/ResultColumns.h"
#include "results/TDFinder.h"
#include "results/TResultList.h"

namespace sonvera {
namespace {

// 25 000 groups of 4 make the 100 000 rows the timings are meant for.
constexpr int kGroups = 25000;
constexpr int kPerGroup = 4;

std::unique_ptr<TDFinder> MakeResults() {
  auto finder = std::make_unique<TDFinder>();
  std::mt19937 random(7);
  const uint32_t rates[] = {96, 128, 160, 192, 256, 320};
  for (int g = 0; g < kGroups; ++g) {
    std::vector<test::TResultFile> files;
    for (int m = 0; m < kPerGroup; ++m) {
      test::TResultFile f;
      f.Path = "/music/Artist " + std::to_string(random() % 900) + "/Track " +
               std::to_string(random() % 100000) + ".mp3";
      // Only six possible bit rates, so a sort by bit rate meets many equal keys across the 100
      // 000 rows.
      f.BitRate = rates[random() % 6];
      f.Size = int64_t(random() % 10000000);
      f.Duration = 120 + random() % 300;
      f.Date = int32_t(0x50000000 + random() % 0x0A000000);
      // The first file of each group gets similarity 0, the other three 0.70 to 0.99 in steps of
      // 0.01.
      f.Similarity = m == 0 ? 0.0f : 0.7f + float(random() % 30) / 100.0f;
      files.push_back(f);
    }
    test::AddResultGroup(*finder, files);
  }
  // Groups are numbered once, after all are added and before any row list is built from the
  // finder.
  finder->NumberGroups();
  return finder;
}

void BM_FillRows(benchmark::State& state) {
  auto finder = MakeResults();
  TResultList rows(*finder);
  for (auto _ : state) {
    rows.Fill(cmAudio);
    benchmark::DoNotOptimize(rows.Size());
  }
  state.counters["rows"] = double(rows.Size());
}
BENCHMARK(BM_FillRows)->Unit(benchmark::kMillisecond);

void BM_SortByBitRateKeepingGroups(benchmark::State& state) {
  auto finder = MakeResults();
  TResultList rows(*finder);
  bool descending = false;
  for (auto _ : state) {
    // descending flips every pass, so passes alternate between ascending and descending and none
    // starts from the order it is asked for; the rows are filled again after the groups move.
    finder->SortGroups(rcBitRate, descending = !descending);
    rows.Fill(cmAudio);
  }
}
BENCHMARK(BM_SortByBitRateKeepingGroups)->Unit(benchmark::kMillisecond);

void BM_SortRowsByFileName(benchmark::State& state) {
  auto finder = MakeResults();
  TResultList rows(*finder);
  rows.Fill(cmAudio);
  bool descending = false;
  for (auto _ : state) rows.SortRows(rcFileName, descending = !descending);
}
BENCHMARK(BM_SortRowsByFileName)->Unit(benchmark::kMillisecond);

void BM_AutoCheckAllGroups(benchmark::State& state) {
  auto finder = MakeResults();
  // Every generated path starts with /music/, so this one folder entry holds all the files.
  finder->FolderList = {{"/music/", 0}};
  // /dev/null is not a directory, so this registry file cannot exist and no settings saved on the
  // machine reach the rules.
  platform::TRegistry registry("/dev/null/none.reg");
  TSettings settings(registry);
  const TAutoCheck rules(settings, *finder, 0);
  TResultList rows(*finder);
  // The callback runs the rules on each group during the fill, so the time covers the fill and the
  // checks together.
  for (auto _ : state) rows.Fill(cmAudio, [&](TDGroup& g) { rules.Group(g); });
}
BENCHMARK(BM_AutoCheckAllGroups)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sonvera

BENCHMARK_MAIN();
