// What the true-quality analysis costs a cold load, and what it finds.
//   quality_load FILE...      each file's quality and its averaged spectrum, 1 kHz steps
//   quality_load --bench LIST [ROUNDS]
//                             loads every file of the list (one path a line) on one thread as
//                             a cold scan does, with and without the analysis, alternating, and
//                             prints the medians per file and the ratio
//   quality_load --once LIST on|off
//                             loads every file of the list once, with or without the analysis
//                             (to count instructions of each: bench/quality-cost)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "audio/TAudioStream.h"
#include "audio/TMixer.h"
#include "audio/TQualityTap.h"
#include "engine/LoadTask.h"
#include "fingerprint/TQualityAnalysis.h"
#include "results/TDFinder.h"

namespace {

using namespace sonvera;

double LoadAll(const std::vector<std::string>& paths, bool quality) {
  TDFinder finder;
  finder.MeasureQuality = quality;
  TLoadPhase phase;
  const auto start = std::chrono::steady_clock::now();
  for (const std::string& path : paths) {
    TLoadJob work(path, 0);
    const auto record = LoadRecord(work, finder, phase);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int Bench(const std::string& list, int rounds) {
  std::vector<std::string> paths;
  std::ifstream in(list);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) paths.push_back(line);
  if (paths.empty()) return 2;
  LoadAll(paths, true);  // warms the page cache
  std::vector<double> with, without;
  for (int r = 0; r < rounds; ++r) {
    without.push_back(LoadAll(paths, false));
    with.push_back(LoadAll(paths, true));
  }
  std::sort(with.begin(), with.end());
  std::sort(without.begin(), without.end());
  const double a = without[without.size() / 2], b = with[with.size() / 2];
  std::printf(
      "%zu files, medians of %d: without the analysis %.2f ms/file, with %.2f ms/file: "
      "+%.2f ms/file = %.1f %% of a cold load\n",
      paths.size(), rounds, 1000 * a / double(paths.size()), 1000 * b / double(paths.size()),
      1000 * (b - a) / double(paths.size()), 100 * (b - a) / a);
  return 0;
}

// One load of every file of the list, with or without the analysis: for counting instructions
// (perf stat -e instructions, or callgrind) of each side.
int Once(const std::string& list, bool quality) {
  std::vector<std::string> paths;
  std::ifstream in(list);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) paths.push_back(line);
  if (paths.empty()) return 2;
  LoadAll(paths, quality);
  return 0;
}

int Show(const std::string& path) {
  audio::TAudioError error;
  auto stream = audio::TAudioStream::Open(path, audio::kFlagsInfo, error);
  if (!stream) {
    std::printf("%s: cannot be opened\n", path.c_str());
    return 1;
  }
  const int rate = int(stream->Frequency());
  audio::TMixer mixer(std::move(stream));
  mixer.MeasureQuality();
  std::vector<float> block(65536);
  while (mixer.GetData(block.data(), uint32_t(block.size() * 4)) > 0) {
  }
  const TQuality q = mixer.Quality();
  std::printf("%s: %s, %d bits used\n", path.c_str(), QualityText(q).c_str(), q.UsedBits);
  const std::vector<float> db = mixer.QualityTap()->Analysis().SpectrumDb();
  const double binHz = double(rate) / TQualityAnalysis::kWindow;
  for (double hz = 500; hz < rate / 2.0; hz += 500) {
    const size_t k = size_t(hz / binHz);
    double sum = 0;
    for (size_t i = k - 2; i <= k + 2 && i < db.size(); ++i) sum += db[i];
    std::printf("  %5.1f kHz %7.1f dB\n", hz / 1000, sum / 5);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (!sonvera::audio::InitAudioLibrary()) return 2;
  if (argc == 4 && std::string(argv[1]) == "--once")
    return Once(argv[2], std::string(argv[3]) == "on");
  if (argc >= 3 && std::string(argv[1]) == "--bench")
    return Bench(argv[2], argc > 3 ? std::stoi(argv[3]) : 3);
  int rc = 0;
  for (int i = 1; i < argc; ++i) rc |= Show(argv[i]);
  return rc;
}
