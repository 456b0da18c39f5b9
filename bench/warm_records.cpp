// Memory and time of a warm load of N cached records (default 100 000): a cache of N entries is
// built first; then a fresh process opens it, makes every record from its entry as a warm scan
// does (packed fingerprint only) and builds the compare table. Prints seconds and peak memory.
// Usage: warm_records [N]
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "engine/CompareTask.h"
#include "store/TFileRecord.h"
#include "store/TStorage.h"

extern char** environ;

namespace {

using namespace sonvera;

std::string KeyOf(int i) {
  return "/home/user/Music/Artist " + std::to_string(i / 100) + "/Album " + std::to_string(i / 10) +
         "/" + std::to_string(i) + " - Title.mp3";
}

int Child(const std::string& index, int n) {
  const auto start = std::chrono::steady_clock::now();
  TStorage cache;
  cache.Open(index);
  std::vector<std::unique_ptr<TFileRecord>> records;
  records.reserve(size_t(n));
  for (int i = 0; i < n; ++i) {
    const std::string key = KeyOf(i);
    const TCacheEntry* e = cache.Lookup(key);
    if (e == nullptr) return 2;
    records.push_back(cache.RecordFor(key, *e));
  }
  cache.Close();
  const TCompareTable table(records);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("warm load of %d cached records: %.2f s, peak %.0f MB (%zu compare entries)\n", n,
              seconds, double(test::PeakMemoryKb()) / 1024, table.Size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--child") return Child(argv[2], std::stoi(argv[3]));
  const int n = argc > 1 ? std::stoi(argv[1]) : 100000;
  test::TTempDir dir;
  const std::string index = dir / "Warm.idx";
  {
    TStorage cache;
    cache.Open(index);
    std::mt19937 rng(1);
    TFileRecord r("/", true);
    for (int i = 0; i < n; ++i) {
      r.SetFullPath(KeyOf(i));
      r.FileSize = 4000000 + i;
      r.Duration = 150 + rng() % 200;
      r.FingerPrint->Length = int32_t(r.Duration * 30);
      for (auto& frame : r.FingerPrint->Bands)
        for (int32_t& v : frame) v = int32_t(rng() % 4);
      for (int32_t& c : r.FingerPrint->Dominant) c = int32_t(rng() % 64);
      cache.Store(r);
    }
    cache.Save();
  }
  const std::string count = std::to_string(n);
  const char* args[] = {argv[0], "--child", index.c_str(), count.c_str(), nullptr};
  pid_t pid;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(args), environ) != 0)
    return 1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
