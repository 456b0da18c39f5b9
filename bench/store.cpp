// Enumeration and cache costs at library scale: listing a generated tree of 100 000 files
// (next to find(1) on the same tree), and opening and saving a cache of 100 000 entries with
// the memory it takes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "TestSupport.h"
#include "batch/BatchCompare.h"
#include "engine/TFolderWalker.h"
#include "persist/TSettings.h"
#include "platform/Registry.h"
#include "results/TDFinder.h"
#include "store/TFileRecord.h"
#include "store/TStorage.h"

namespace {

using namespace sonvera;
namespace fs = std::filesystem;

constexpr int kFolders = 1000, kFilesPerFolder = 100;  // 100 000 files

// Built on the first call and held in function-local statics, so the tree is made once per process
// and shared by both listing benchmarks.
const std::string& TreeRoot() {
  static test::TTempDir dir;
  static const std::string root = [] {
    const std::string r = dir / "tree";
    for (int f = 0; f < kFolders; ++f) {
      // Three levels, as music libraries are: artist / album / tracks.
      const std::string folder =
          r + "/artist" + std::to_string(f / 50) + "/album" + std::to_string(f);
      fs::create_directories(folder);
      for (int i = 0; i < kFilesPerFolder; ++i)
        std::ofstream(folder + "/track" + std::to_string(i) + (i % 5 == 0 ? ".flac" : ".mp3"));
    }
    return r;
  }();
  return root;
}

void BM_FindFile(benchmark::State& state) {
  TFolderWalker find;
  find.Directory = TreeRoot();
  find.Recurse = true;
  // No file has the last two extensions, so every file is matched by one of the first two.
  find.Filters = {"*.mp3", "*.flac", "*.ogg", "*.m4a"};
  for (auto _ : state) {
    find.Execute();
    // Any count other than exactly 100 000 files found marks the run failed.
    if (find.Files.size() != size_t(kFolders * kFilesPerFolder)) state.SkipWithError("count");
  }
  state.SetItemsProcessed(state.iterations() * kFolders * kFilesPerFolder);
}
BENCHMARK(BM_FindFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FindCommand(benchmark::State& state) {
  const std::string root = TreeRoot();
  for (auto _ : state) {
    // -iname matches case-insensitively, and the parentheses make -type f apply to all four -o
    // alternatives.
    test::RunTool({"find", root, "-type", "f", "(", "-iname", "*.mp3", "-o", "-iname", "*.flac",
                   "-o", "-iname", "*.ogg", "-o", "-iname", "*.m4a", ")"});
  }
  state.SetItemsProcessed(state.iterations() * kFolders * kFilesPerFolder);
}
BENCHMARK(BM_FindCommand)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reads the number after a field of /proc/self/status, as in "VmRSS:   1234 kB": stol skips the
// spaces and stops at " kB"; an absent field gives 0.
long RssKb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(field)) return std::stol(line.substr(std::string(field).size()));
  return 0;
}

constexpr int kEntries = 100000;

const std::string& CacheIndex() {
  static test::TTempDir dir;
  static const std::string index = [] {
    const std::string path = dir / "Big.idx";
    TStorage s;
    s.Open(path);
    TFileRecord r("/", true);
    // One record is reused for every entry, with only the path, size and fingerprint length
    // changed; 100 paths share each artist folder.
    for (int i = 0; i < kEntries; ++i) {
      r.SetFullPath("/home/user/Music/Artist " + std::to_string(i / 100) + "/Album/" +
                    std::to_string(i) + " - Title.mp3");
      r.FileSize = 4000000 + i;
      r.FingerPrint->Length = 900 + i;
      s.Store(r);
    }
    s.Save();
    return path;
  }();
  return index;
}

void BM_CacheOpen(benchmark::State& state) {
  const std::string index = CacheIndex();
  long grown = 0;
  for (auto _ : state) {
    // Only Open lies between the two readings; grown keeps the last iteration's growth, while
    // VmHWM below is the process's peak so far, which can include earlier benchmarks' work.
    const long before = RssKb("VmRSS:");
    TStorage s;
    s.Open(index);
    grown = RssKb("VmRSS:") - before;
    if (s.Count() != size_t(kEntries)) state.SkipWithError("count");
  }
  state.counters["entries"] = kEntries;
  state.counters["open_MB"] = double(grown) / 1024;
  state.counters["peak_MB"] = double(RssKb("VmHWM:")) / 1024;
}
BENCHMARK(BM_CacheOpen)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_CacheSave(benchmark::State& state) {
  TStorage s;
  s.Open(CacheIndex());
  // Saves the same unchanged cache each pass; the bytes counter is read from its two files
  // afterwards.
  for (auto _ : state) s.Save();
  state.counters["bytes"] = double(fs::file_size(s.DataFile()) + fs::file_size(s.IndexFile()));
}
BENCHMARK(BM_CacheSave)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A batch source list of 200 000 paths that no longer exist: every line is dropped.
void BM_BatchListOfMissingFiles(benchmark::State& state) {
  // The files named below, under gone/, are never created.
  test::TTempDir dir;
  std::string list;
  for (int i = 0; i < state.range(0); ++i)
    list += dir.Path() + "/gone/" + std::to_string(i) + ".mp3\n";
  test::WriteFile(dir / "sources.txt", list);
  platform::TRegistry registry(dir / "user.reg");
  const TSettings settings(registry);
  for (auto _ : state) {
    TDFinder finder;
    finder.SourceListFile = dir / "sources.txt";
    finder.ResultFile = dir / "result.txt";
    // Each pass runs the batch with a fresh finder on the same list, writing its result and cache
    // under the temporary folder.
    BatchCompare(finder, settings, dir / "cache/batch.db");
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BatchListOfMissingFiles)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
