// The fingerprint's costs: one FFT of 8192, one frame's analysis, one whole extraction
// (30 s of samples to a compact block) and the plain similarity in pairs per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "fingerprint/Spectrum.h"
#include "fingerprint/TFFT.h"
#include "fingerprint/TFingerPrint.h"
#include "fingerprint/TFingerprintWork.h"
#include "fingerprint/TPackedPrint.h"

namespace {

using namespace sonvera;

// A 440 Hz sine of amplitude 0.3 sampled at 8000 Hz, about 18.2 samples a period, with Gaussian
// noise of deviation 0.05; the fixed seed gives every run the same samples.
std::vector<float> Signal(size_t count) {
  std::mt19937 rng(1);
  std::normal_distribution<float> noise(0, 0.05f);
  std::vector<float> s(count);
  for (size_t n = 0; n < count; ++n)
    s[n] = float(0.3 * std::sin(2 * 3.14159265358979 * 440 * double(n) / 8000)) + noise(rng);
  return s;
}

// Arg: 1 with eight butterflies at a time (AVX-512), 0 with two (SSE2), side by side.
void BM_FFT8192(benchmark::State& state) {
  // A false return skips this argument rather than timing a path other than the one asked for.
  if (!TFFT::UseWideButterflies(state.range(0) != 0)) {
    state.SkipWithError("the processor lacks AVX-512");
    return;
  }
  TFFT fft(8192);
  const auto s = Signal(8192);
  for (auto _ : state) {
    // Transform works in place on the buffer, so it is refilled from the signal before each pass,
    // with the timer paused so that only the transform is counted.
    state.PauseTiming();
    for (size_t i = 0; i < 8192; ++i) fft.Buffer()[i] = {s[i], 0};
    state.ResumeTiming();
    fft.Transform(fft.Buffer());
    benchmark::DoNotOptimize(fft.Buffer().data());
  }
  // Leaves the wide butterflies selected, so benchmarks after the Arg(0) run do not inherit the
  // narrow path.
  TFFT::UseWideButterflies(true);
}
BENCHMARK(BM_FFT8192)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_AnalyseFrame(benchmark::State& state) {
  TFFT fft(8192);
  const TBandTable table;
  const auto s = Signal(8192);
  std::vector<float> frame(8192);
  for (auto _ : state) {
    // Resets the frame from the signal each pass; unlike the FFT's refill, this 8192-float copy
    // falls inside the timing.
    frame = s;
    benchmark::DoNotOptimize(AnalyseFrame(frame, table, fft));
  }
}
BENCHMARK(BM_AnalyseFrame)->Unit(benchmark::kMicrosecond);

void BM_Extraction(benchmark::State& state) {
  TFFT fft(8192);
  TFingerprintWork work;
  const auto s = Signal(240000);
  TCompactBlock block;
  for (auto _ : state) {
    // Reset starts each pass from empty work, so each extraction covers exactly the 240 000
    // samples, 30 s at 8000 Hz.
    work.Reset();
    work.Accumulate(s);
    benchmark::DoNotOptimize(work.Finish(900, block, fft));
  }
}
BENCHMARK(BM_Extraction)->Unit(benchmark::kMillisecond);

void BM_Similarity(benchmark::State& state) {
  std::mt19937 rng(2);
  std::vector<TFingerPrint> fps(512);
  for (auto& fp : fps) {
    fp.Length = 900 + int32_t(rng() % 9000);
    for (int i = 0; i < 29; ++i) {
      for (auto& v : fp.Bands[size_t(i)]) v = int32_t(rng() % 4);
      fp.Dominant[size_t(i)] = int32_t(rng() % 64);
    }
  }
  // As a compare task does: one record against a run of others.
  const size_t pool = size_t(state.range(0));
  size_t i = 0;
  for (auto _ : state) {
    // With pool P, fps[0] meets fps[1] to fps[P-1] in turn: for Arg(16), i = 15 gives 1 + 15 % 15
    // = 1 again, so only 15 partners cycle, while Arg(512) walks through 511.
    benchmark::DoNotOptimize(Similarity(fps[0], fps[1 + i % (pool - 1)]));
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Similarity)->Arg(16)->Arg(512);

void BM_PackedSimilarity(benchmark::State& state) {
  std::mt19937 rng(2);
  std::vector<TPackedPrint> packed;
  for (int n = 0; n < 512; ++n) {
    TFingerPrint fp;
    fp.Length = 900 + int32_t(rng() % 9000);
    for (int i = 0; i < 29; ++i) {
      for (auto& v : fp.Bands[size_t(i)]) v = int32_t(rng() % 4);
      fp.Dominant[size_t(i)] = int32_t(rng() % 64);
    }
    packed.emplace_back(fp);
  }
  size_t i = 0;
  for (auto _ : state) {
    // i & 511 cycles through all 512 prints, packed[0] included, so one pair in 512 compares a
    // print with itself.
    benchmark::DoNotOptimize(PackedSimilarity(packed[0], packed[i & 511]));
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PackedSimilarity);

}  // namespace

BENCHMARK_MAIN();
