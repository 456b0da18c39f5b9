// Peak memory of storing N new records into a fingerprint cache, as a cold scan of N files does
// (each record stored as it is loaded, the cache saved at the end), with the saves on the way
// that bound the backlog and without them, and with them and the tolerant match's offset prints
// (kept in a file beside the cache, in memory until it is saved). Each run is a process of its own
// so that its peak is its own. Usage: cold_store [N]   (default 10 000)
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "TestSupport.h"
#include "store/TFileRecord.h"
#include "store/TStorage.h"

extern char** environ;

namespace {

using namespace sonvera;

// The bytes of the side files beside the cache (what a save that rewrites them writes).
uint64_t SideFileSize(const std::string& index) {
  uint64_t bytes = 0;
  for (const std::string& f : {TStorage::OffsetFileFor(index), TStorage::QualityFileFor(index)})
    if (std::filesystem::exists(f)) bytes += std::filesystem::file_size(f);
  return bytes;
}

int Child(const std::string& index, int n, bool flush, bool offsets) {
  uint64_t rewriteBytes = 0;
  const long before = test::PeakMemoryKb();
  const auto start = std::chrono::steady_clock::now();
  TStorage cache;
  cache.Open(index, offsets);
  std::mt19937 rng(1);
  TFileRecord r("/", true);
  if (offsets) r.Offsets = std::make_unique<TOffsetPrints>();
  for (int i = 0; i < n; ++i) {
    r.SetFullPath("/home/user/Music/" + std::to_string(i / 100) + "/" + std::to_string(i) + ".mp3");
    r.FileSize = 4000000 + i;
    r.Duration = 150 + rng() % 200;
    r.FingerPrint->Length = int32_t(r.Duration * 30);
    for (auto& frame : r.FingerPrint->Bands)
      for (int32_t& v : frame) v = int32_t(rng() % 4);
    r.Quality = {uint32_t(16000 + i % 6000), TQualityVerdict::None, 0, false};
    if (offsets) {
      TFrameFeatures features;
      for (auto& v : features.Bands) v = uint8_t(rng() % 4);
      for (int p = 0; p < kOffsetPrintCount; ++p)
        for (int f = 0; f < TOffsetPrints::kFrames; ++f) r.Offsets->SetFrame(p, f, features);
    }
    cache.Store(r);
    if (flush && cache.PendingRecords() >= TStorage::kFlushRecords) {
      cache.Save();
      rewriteBytes += SideFileSize(index);
    }
  }
  cache.Save();
  rewriteBytes += SideFileSize(index);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf(
      "%d new records, %s%s: %.2f s, peak %.0f MB above the start; side files: %.1f MB "
      "written (%.1f MB if rewritten whole at every save)\n",
      n, flush ? "saved every 4096" : "saved once at the end",
      offsets ? ", with offset prints" : "", seconds, double(test::PeakMemoryKb() - before) / 1024,
      double(cache.SideFileBytesWritten()) / 1e6, double(rewriteBytes) / 1e6);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--child")
    return Child(argv[2], std::stoi(argv[3]), std::string(argv[4]) != "0",
                 std::string(argv[4]) == "2");
  const int n = argc > 1 ? std::stoi(argv[1]) : 10000;
  test::TTempDir dir;
  // 0 saved once, 1 saved on the way, 2 saved on the way with offset prints
  for (const char* flush : {"0", "1", "2"}) {
    const std::string index = dir / (std::string("Cold") + flush + ".idx");
    const std::string count = std::to_string(n);
    char* args[] = {argv[0],
                    const_cast<char*>("--child"),
                    const_cast<char*>(index.c_str()),
                    const_cast<char*>(count.c_str()),
                    const_cast<char*>(flush),
                    nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, args, environ) != 0) return 1;
    int status = 0;
    waitpid(pid, &status, 0);
  }
  return 0;
}
