// Fingerprints the files of a list (one path a line) with their offset prints and writes, for
// every pair, the plain score and the best score of each offset print against the other file's
// fingerprint, for choosing and checking the tolerant match's band on real material.
// Usage: score_pairs LIST > scores.tsv
// Output: "#<index>\t<path>" for every file fingerprinted, then for every pair
// "<i>\t<j>\t<plain>\t<best offset>" and the scores of i's three offset prints against j's
// fingerprint and of j's against i's (to 4 decimals).
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ListedRecords.h"
#include "audio/TAudioStream.h"
#include "engine/CompareTask.h"
#include "results/TDFinder.h"

int main(int argc, char** argv) {
  using namespace sonvera;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s LIST\n", argv[0]);
    return 2;
  }
  if (!audio::InitAudioLibrary()) {
    std::fprintf(stderr, "the audio library cannot be initialised\n");
    return 1;
  }
  TDFinder finder;
  finder.TolerantMatch = true;
  tools::LoadListedRecords(argv[1], finder);
  const auto& files = finder.Files();
  const TCompareTable table(files, true);
  for (size_t i = 0; i < files.size(); ++i)
    std::printf("#%zu\t%s\n", i, files[i]->FullPath().c_str());
  TPackedOffsets scratchA, scratchB;
  for (size_t i = 0; i < table.Size(); ++i) {
    const TCompareEntry& a = table.Entry(i);
    const auto offsetsA = table.Offsets(i, scratchA);
    for (size_t j = i + 1; j < table.Size(); ++j) {
      const TCompareEntry& b = table.Entry(j);
      const auto offsetsB = table.Offsets(j, scratchB);
      const float plain = PackedSimilarity(a.Print, b.Print);
      const float offset = TolerantSimilarity(0.0f, a.Print, offsetsA, b.Print, offsetsB, 0.0);
      std::printf("%zu\t%zu\t%.4f\t%.4f", i, j, double(plain), double(offset));
      for (const TPackedPrint& p : offsetsA)
        std::printf("\t%.4f", double(PackedSimilarity(p, b.Print)));
      for (const TPackedPrint& p : offsetsB)
        std::printf("\t%.4f", double(PackedSimilarity(p, a.Print)));
      std::printf("\n");
    }
  }
  return 0;
}
