// Makes the warm cache of a large library of copies without decoding them: each copy's entry is
// its original's, stored under the copy's path (valid while the copy has the original's size
// and date). Line i of COPIES is a copy of line i mod n of ORIGINALS.
// With --unrelated-after K, only the first K copies of each original keep its fingerprint; the
// later ones get fingerprints of their own (random band values and classes, as of unrelated
// music), so that the library holds K copies of each original among otherwise distinct files
// rather than every file having hundreds of duplicates.
// Usage: clone_cache SOURCE_INDEX ORIGINALS COPIES TARGET_INDEX [--tolerant] [--unrelated-after K]
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "fingerprint/TOffsetPrints.h"
#include "store/TFileRecord.h"
#include "store/TStorage.h"

namespace {

std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace sonvera;
  if (argc < 5) {
    std::fprintf(stderr,
                 "Usage: clone_cache SOURCE_INDEX ORIGINALS COPIES TARGET_INDEX [--tolerant]\n");
    return 2;
  }
  bool tolerant = false;
  size_t keep = SIZE_MAX;
  for (int a = 5; a < argc; ++a) {
    if (std::string(argv[a]) == "--tolerant") tolerant = true;
    if (std::string(argv[a]) == "--unrelated-after" && a + 1 < argc) keep = std::stoul(argv[++a]);
  }
  TStorage source, target;
  source.Open(argv[1], tolerant);
  target.Open(argv[4], tolerant);
  const auto originals = Lines(argv[2]);
  const auto copies = Lines(argv[3]);
  if (originals.empty()) return 2;
  size_t stored = 0, missing = 0;
  for (size_t i = 0; i < copies.size(); ++i) {
    const TCacheEntry* entry = source.Lookup(originals[i % originals.size()]);
    if (entry == nullptr) {
      ++missing;
      continue;
    }
    const auto record = source.RecordFor(copies[i], *entry);
    const auto original = source.RecordFor(originals[i % originals.size()], *entry);
    if (!record || !original) continue;
    // What the cache keeps by path comes from the original's record (its whole fingerprint read
    // again: a record keeps only the packed one).
    source.LoadFingerPrint(*original);
    record->FingerPrint = std::move(original->FingerPrint);
    record->Offsets = std::move(original->Offsets);
    record->Quality = original->Quality;
    if (record->FingerPrint && i / originals.size() >= keep) {
      std::mt19937 rng{uint32_t(i)};
      for (auto& frame : record->FingerPrint->Bands)
        for (int32_t& v : frame) v = int32_t(rng() % 4);
      for (int32_t& c : record->FingerPrint->Dominant) c = int32_t(rng() % 64);
      if (record->Offsets) {
        for (int p = 0; p < kOffsetPrintCount; ++p)
          for (int f = 0; f < TOffsetPrints::kFrames; ++f) {
            TFrameFeatures features;
            for (auto& v : features.Bands) v = uint8_t(rng() % 4);
            features.Dominant = uint8_t(rng() % 64);
            record->Offsets->SetFrame(p, f, features);
          }
      }
    }
    if (target.Store(*record)) ++stored;
    target.SaveWhenLarge();
  }
  target.Save();
  std::fprintf(stderr, "%zu records stored, %zu originals not in the source cache\n", stored,
               missing);
  return missing == 0 ? 0 : 1;
}
