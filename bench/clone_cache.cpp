// Makes the warm cache of a large library of hard links without decoding it: each link's entry
// is its original's (a hard link shares the original's size and date, so the entry is valid for
// it), stored under the link's path. Line i of LINKS is a link to line i mod n of ORIGINALS.
// Usage: clone_cache SOURCE_INDEX ORIGINALS LINKS TARGET_INDEX [--tolerant]
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "store/TDImage.h"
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
                 "Usage: clone_cache SOURCE_INDEX ORIGINALS LINKS TARGET_INDEX [--tolerant]\n");
    return 2;
  }
  const bool tolerant = argc > 5 && std::string(argv[5]) == "--tolerant";
  TStorage source, target;
  source.Open(argv[1], tolerant);
  target.Open(argv[4], tolerant);
  const auto originals = Lines(argv[2]);
  const auto links = Lines(argv[3]);
  if (originals.empty()) return 2;
  size_t stored = 0, missing = 0;
  for (size_t i = 0; i < links.size(); ++i) {
    const THashImage* entry = source.Lookup(originals[i % originals.size()]);
    if (entry == nullptr) {
      ++missing;
      continue;
    }
    const auto record = source.RecordFor(links[i], *entry);
    const auto original = source.RecordFor(originals[i % originals.size()], *entry);
    if (!record || !original) continue;
    source.LoadFingerPrint(*original);  // read under the original's key
    record->FingerPrint = std::move(original->FingerPrint);
    if (target.Store(*record)) ++stored;
    target.SaveWhenLarge();
  }
  target.Save();
  std::fprintf(stderr, "%zu records stored, %zu originals not in the source cache\n", stored,
               missing);
  return missing == 0 ? 0 : 1;
}
