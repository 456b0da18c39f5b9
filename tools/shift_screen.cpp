// Checks the tolerant match's screen for shifted copies on real files: fingerprints the files of
// a list (one path a line) as the tolerant match does, scores every pair by every print (the full
// search: plain, offset and whole-frame shifted prints) and reports, per threshold, how many
// pairs the full search finds, how many the compare itself finds with each kernel (the screen
// must lose none of those that only the shifts find), the largest screen distance among those
// against the screen's limit, and how many pairs the screen passes in all (what it costs).
// Usage: shift_screen LIST [THRESHOLD...]   (thresholds in percent, 60 70 80 by default)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "ListedRecords.h"
#include "audio/TAudioStream.h"
#include "engine/CompareTask.h"
#include "results/TDFinder.h"

int main(int argc, char** argv) {
  using namespace sonvera;
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s LIST [THRESHOLD...]\n", argv[0]);
    return 2;
  }
  if (!audio::InitAudioLibrary()) {
    std::fprintf(stderr, "the audio library cannot be initialised\n");
    return 1;
  }
  std::vector<double> thresholds;
  for (int i = 2; i < argc; ++i) thresholds.push_back(std::atof(argv[i]) / 100);
  if (thresholds.empty()) thresholds = {0.6, 0.7, 0.8};
  TDFinder finder;
  finder.TolerantMatch = true;
  finder.MeasureQuality = false;
  tools::LoadListedRecords(argv[1], finder);
  const TCompareTable table(finder.Files(), true);
  struct TPair {
    size_t I, J;
    float Unshifted, Shifted;
    int Screen;
  };
  std::vector<TPair> pairs;
  size_t shiftable = 0;
  TPackedOffsets scratchA, scratchB;
  for (size_t i = 0; i < table.Size(); ++i) {
    const TShiftPrints* a = table.Shifts(i);
    if (a == nullptr) continue;
    ++shiftable;
    const auto offsetsA = table.Offsets(i, scratchA);
    for (size_t j = i + 1; j < table.Size(); ++j) {
      const TShiftPrints* b = table.Shifts(j);
      if (b == nullptr) continue;
      const TPackedPrint& pa = table.Entry(i).Print;
      const TPackedPrint& pb = table.Entry(j).Print;
      const float plain = PackedSimilarity(pa, pb);
      pairs.push_back(
          {i, j, TolerantSimilarity(plain, pa, offsetsA, pb, table.Offsets(j, scratchB), -1),
           ShiftedSimilarity(pa, *a, pb, *b),
           std::min(ShiftScreenDistance(*a, *b, true), ShiftScreenDistance(*a, *b, false))});
    }
  }
  std::printf("%zu files, %zu take part in the shifts, %zu pairs\n", table.Size(), shiftable,
              pairs.size());
  // The pairs the compare finds, as a scan runs it (each record against those after it).
  const auto compared = [&](double threshold) {
    std::set<std::pair<size_t, size_t>> found;
    std::vector<TCompareJob> jobs;
    for (size_t i = 0; i + 1 < table.Size(); ++i)
      jobs.push_back({int(i), &table, &table.Record(i), false});
    for (size_t first = 0; first < jobs.size(); first += kCompareBlockRows) {
      const size_t n = std::min(kCompareBlockRows, jobs.size() - first);
      CompareBlock(
          std::span(jobs).subspan(first, n),
          [&](const TCompareJob& work, size_t j, float) {
            found.emplace(size_t(work.StartIndex), j);
          },
          threshold);
    }
    return found;
  };
  std::printf("%-9s %6s %12s %9s %9s %13s %12s\n", "threshold", "full", "only-shifted", "lanes",
              "pairwise", "worst-screen", "screen-pass");
  for (const double threshold : thresholds) {
    const int reach = ShiftScreenReach(threshold);
    std::set<std::pair<size_t, size_t>> full;
    size_t onlyShifted = 0, pass = 0;
    int worst = -1;  // the largest screen distance of a pair only the shifts find
    for (const TPair& p : pairs) {
      pass += p.Screen <= reach;  // of every pair, the play-time test aside
      // The full search scores what the compare scores: pairs whose play times fit.
      if (!PlayTimesFit(table.Entry(p.I).Duration, table.Entry(p.J).Duration, threshold)) continue;
      if (double(std::max(p.Unshifted, p.Shifted)) >= threshold) full.emplace(p.I, p.J);
      if (double(p.Unshifted) < threshold && double(p.Shifted) >= threshold) {
        ++onlyShifted;
        worst = std::max(worst, p.Screen);
      }
    }
    std::array<std::string, 2> kernels;
    for (size_t k = 0; k < kernels.size(); ++k) {
      const TKeepCompareKernel keep;
      if (k == 1) SelectCompareKernel(TCompareKernel::Avx2);  // pair by pair
      const auto found = compared(threshold);
      size_t lost = 0;
      for (const auto& pair : full)
        if (!found.contains(pair)) {
          ++lost;
          if (std::getenv("SHIFT_SCREEN_LOST") != nullptr && k == 0) {
            const TShiftPrints& a = *table.Shifts(pair.first);
            const TShiftPrints& b = *table.Shifts(pair.second);
            const TPackedPrint& pa = table.Entry(pair.first).Print;
            const TPackedPrint& pb = table.Entry(pair.second).Print;
            std::fprintf(stderr,
                         "lost at %.0f: %s | %s: plain %.3f unshifted %.3f shifted %.3f "
                         "screen %d %d\n",
                         threshold * 100, table.Record(pair.first).FileName.c_str(),
                         table.Record(pair.second).FileName.c_str(),
                         double(PackedSimilarity(pa, pb)),
                         double(TolerantSimilarity(PackedSimilarity(pa, pb), pa, a.Offsets, pb,
                                                   b.Offsets, -1)),
                         double(ShiftedSimilarity(pa, a, pb, b)), ShiftScreenDistance(a, b, true),
                         ShiftScreenDistance(a, b, false));
          }
        }
      kernels[k] = std::to_string(found.size()) + "/" + std::to_string(lost);
    }
    std::printf("%-9.0f %6zu %12zu %9s %9s %6d of %-4d %12zu\n", threshold * 100, full.size(),
                onlyShifted, kernels[0].c_str(), kernels[1].c_str(), worst, reach, pass);
  }
  std::printf("(lanes, pairwise: pairs found / pairs of the full search lost)\n");
  // What the screen's band must cover: how far a shifted pair's coarse score lies below its
  // shifted score (over pairs whose shifted score is at least 0.5 and above their unshifted one),
  // and how the coarse scores of all pairs spread.
  const auto coarse = [](int distance) { return 1.0 - distance / 288.0; };
  std::vector<double> deficits, all;
  for (const TPair& p : pairs) {
    all.push_back(coarse(p.Screen));
    if (p.Shifted >= 0.5f && p.Shifted > p.Unshifted)
      deficits.push_back(double(p.Shifted) - coarse(p.Screen));
  }
  std::sort(deficits.begin(), deficits.end());
  std::sort(all.begin(), all.end());
  const auto at = [](const std::vector<double>& v, double q) {
    return v.empty() ? 0.0 : v[std::min(v.size() - 1, size_t(q * double(v.size())))];
  };
  std::printf(
      "shifted pairs: %zu, coarse score below the shifted one by: median %.3f, 99%% %.3f, "
      "max %.3f\n",
      deficits.size(), at(deficits, 0.5), at(deficits, 0.99),
      deficits.empty() ? 0.0 : deficits.back());
  std::printf("coarse scores of all pairs: 50%% %.3f  90%% %.3f  99%% %.3f  max %.3f\n",
              at(all, 0.5), at(all, 0.9), at(all, 0.99), all.empty() ? 0.0 : all.back());
  return 0;
}
