// FFT, spectrum and band features, extraction and layout, similarity, pools.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <thread>

#include "fingerprint/Pools.h"
#include "fingerprint/Spectrum.h"
#include "fingerprint/TFFT.h"
#include "fingerprint/TFingerPrint.h"
#include "fingerprint/TFingerprintWork.h"
#include "fingerprint/TOffsetPrints.h"
#include "fingerprint/TPackedPrint.h"

namespace sonvera {
namespace {

constexpr double kPi = 3.14159265358979323846;
using Complex = TFFT::TComplex;

// Reference transform computed in double by the O(n²) definition with the e^(-2πi·k·m/n) sign.
// Since k·m reduced mod n always indexes one of the n precomputed roots, no angle is recomputed;
// for n = 4, k = 3, m = 3, (9 % 4) = 1 picks roots[1].
std::vector<std::complex<double>> DirectDft(const std::vector<Complex>& x) {
  const size_t n = x.size();
  std::vector<std::complex<double>> roots(n), out(n);
  for (size_t k = 0; k < n; ++k) roots[k] = std::polar(1.0, -2 * kPi * double(k) / double(n));
  for (size_t k = 0; k < n; ++k) {
    std::complex<double> sum = 0;
    // Widening each float input to double keeps the reference's own rounding far below the
    // tolerance the FFT is held to.
    for (size_t m = 0; m < n; ++m) sum += std::complex<double>(x[m]) * roots[(k * m) % n];
    out[k] = sum;
  }
  return out;
}

// The tolerance grows with both size and stage count. For n = 8192 it is 2e-6 · 90.5 · 13 ≈
// 2.4e-3, and for n = 4 it is 2e-6 · 2 · 2 = 8e-6.
TEST(FFT, MatchesADirectTransformOnRandomInput) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-1, 1);
  for (int n : {4, 8, 16, 32, 2048, 8192}) {  // even and odd bit counts
    TFFT fft(n);
    std::vector<Complex> x(static_cast<size_t>(n));
    for (auto& v : x) v = {u(rng), u(rng)};
    const auto expected = DirectDft(x);
    // Transform works in place on the span it is given, so the input is copied into the FFT's own
    // buffer first and the result is read back from the same buffer.
    std::copy(x.begin(), x.end(), fft.Buffer().begin());
    fft.Transform(fft.Buffer());
    double worst = 0;
    for (int k = 0; k < n; ++k)
      worst = std::max(
          worst, std::abs(std::complex<double>(fft.Buffer()[size_t(k)]) - expected[size_t(k)]));
    // Float rounding over log2(n) stages of sums of about sqrt(n) magnitude.
    EXPECT_LT(worst, 2e-6 * std::sqrt(double(n)) * std::log2(double(n))) << "n = " << n;
  }
}

// Eight butterflies at a time give the two-at-a-time results bit for bit, at every size and on
// values of every magnitude (fingerprints in users' caches were made with the latter).
TEST(FFT, WideButterfliesChangeNoBit) {
  // UseWideButterflies reports whether the requested path can be selected. A false answer for
  // `true` means the wide path cannot run here, so there is nothing to compare.
  if (!TFFT::UseWideButterflies(true))
    GTEST_SKIP() << "this processor lacks AVX-512: no wide butterflies to compare";
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> exponent(-30, 30);
  std::uniform_real_distribution<float> u(-1, 1);
  size_t differing = 0, compared = 0;
  for (int n : {4, 8, 16, 32, 64, 128, 4096, 8192}) {
    for (int round = 0; round < 20; ++round) {
      std::vector<Complex> x(static_cast<size_t>(n));
      // Each component gets an independent power-of-two scale between 2^-30 and 2^30. A rounding
      // difference that only shows at very small or very large magnitudes therefore still
      // surfaces.
      for (auto& v : x) v = {u(rng) * std::exp2(exponent(rng)), u(rng) * std::exp2(exponent(rng))};
      TFFT fft(n);
      // Two copies of one input are needed because each Transform overwrites its argument.
      std::vector<Complex> wide(x), narrow(x);
      // The selection is switched on the same TFFT object between the two calls, so only the
      // butterfly width differs. The ASSERTs stop the round if a switch fails rather than
      // comparing a path with itself.
      ASSERT_TRUE(TFFT::UseWideButterflies(true));
      fft.Transform(wide);
      ASSERT_TRUE(TFFT::UseWideButterflies(false));
      fft.Transform(narrow);
      // memcmp compares bit patterns. That catches differences that == would miss, such as +0
      // against -0.
      for (size_t k = 0; k < x.size(); ++k, ++compared)
        differing += std::memcmp(&wide[k], &narrow[k], sizeof(Complex)) != 0;
    }
  }
  // Leaves the wide path selected, as it was when the loop began, so later tests do not inherit
  // the narrow setting.
  TFFT::UseWideButterflies(true);
  EXPECT_EQ(differing, 0u) << "of " << compared;
}

// A unit impulse at index 0 transforms to exactly 1 in every bin, hence exact equality. A real
// cosine at bin 37 splits into bins 37 and 8192 − 37 = 8155, each with amplitude N/2 = 4096.
TEST(FFT, ImpulseAndCosine) {
  TFFT fft(8192);
  auto buf = fft.Buffer();
  std::fill(buf.begin(), buf.end(), Complex(0, 0));
  buf[0] = {1, 0};
  fft.Transform(buf);
  for (const Complex& v : buf) ASSERT_EQ(v, Complex(1, 0));

  const int k = 37;
  for (int m = 0; m < 8192; ++m) buf[size_t(m)] = {float(std::cos(2 * kPi * k * m / 8192)), 0};
  fft.Transform(buf);
  for (int i = 0; i < 8192; ++i) {
    if (i == k || i == 8192 - k) {
      EXPECT_NEAR(buf[size_t(i)].real(), 4096, 1e-2);
      EXPECT_NEAR(buf[size_t(i)].imag(), 0, 1e-2);
    } else {
      ASSERT_NEAR(std::abs(buf[size_t(i)]), 0, 1e-2) << i;
    }
  }
}

// The reversal table covers 7-bit indices, e.g. j = 1 → 64 and j = 3 → 96. The twiddle checks
// demand exact float equality with cos(a) and sin(3a). Here a is formed in float from a float
// step, so the table must round its angles the same way.
TEST(FFT, Tables) {
  TFFT fft(8192);
  const auto& t = fft.ReversalTable();
  ASSERT_EQ(t.size(), 128u);
  for (int j = 0; j < 128; ++j) {
    int rev = 0;
    for (int b = 0; b < 7; ++b) rev |= ((j >> b) & 1) << (6 - b);
    EXPECT_EQ(t[size_t(j)], rev);
  }
  const auto& w = fft.Twiddles();
  ASSERT_EQ(w.size(), 8192u);
  const float step = float(2 * kPi / 8192);
  EXPECT_EQ(w[0].C1, 1.0f);
  EXPECT_EQ(w[0].S3, 0.0f);
  const float a = float(1000.0 * step);
  EXPECT_EQ(w[1000].C1, float(std::cos(double(a))));
  EXPECT_EQ(w[1000].S3, float(std::sin(3.0 * a)));
}

// The 17 bands tile bins 0..4095 with no gap or overlap: each start is the previous start plus its
// width, e.g. 0 + 107 = 107 and 107 + 102 = 209. The last band ends at 3227 + 869 = 4096. Every
// bin inside a band must map back to that band.
TEST(Spectrum, BandTableIsTheBarkPartition) {
  const TBandTable t;
  const int start[] = {0,    107,  209,  304,  408,  522,  646,  784, 937,
                       1107, 1298, 1514, 1761, 2045, 2375, 2763, 3227};
  const int width[] = {107, 102, 95,  104, 114, 124, 138, 153, 170,
                       191, 216, 247, 284, 330, 388, 464, 869};
  ASSERT_EQ(t.BandCount, 17);
  for (int b = 0; b < 17; ++b) {
    EXPECT_EQ(t.BandStart[size_t(b)], start[b]) << b;
    EXPECT_EQ(t.BandWidth[size_t(b)], width[b]) << b;
    for (int i = start[b]; i < start[b] + width[b]; ++i) ASSERT_EQ(t.BandOfBin[size_t(i)], b);
  }
  EXPECT_EQ(t.Window[0], 0.0f);
  EXPECT_EQ(t.Window[2048], float(std::sqrt(0.5)));
  EXPECT_LT(t.Window[4095], 1.0f);
  EXPECT_GT(t.Window[4095], 0.99999f);
}

// One analysis frame of a pure tone, sampled at 8000 Hz.
std::vector<float> ToneFrame(double hz, double amplitude = 0.5) {
  std::vector<float> x(kFrameSize);
  for (int i = 0; i < kFrameSize; ++i)
    x[size_t(i)] = float(amplitude * std::sin(2 * kPi * hz * i / 8000));
  return x;
}

// Silence maps to band value 3 in every band and to dominant class 0. The tone cases pin class
// boundaries: 1000 and 1176 Hz fall in class 62, while 1200 and 3000 Hz fall in class 63.
// DominantClass itself puts its step from 0 to 1 between 15.62 and 15.63 Hz, and its step from 62
// to 63 at or below 1176.76 Hz.
TEST(Spectrum, FrameCases) {
  const TBandTable table;
  TFFT fft(8192);
  std::vector<float> silence(kFrameSize, 0.0f);
  const TFrameFeatures quiet = AnalyseFrame(silence, table, fft);
  for (uint8_t v : quiet.Bands) EXPECT_EQ(v, 3);
  EXPECT_EQ(quiet.Dominant, 0);

  struct Case {
    double hz;
    int cls;
  };
  for (const Case c : {Case{1000, 62}, Case{1176, 62}, Case{1200, 63}, Case{3000, 63},
                       Case{440, 57}, Case{100, 27}}) {
    auto frame = ToneFrame(c.hz);
    EXPECT_EQ(AnalyseFrame(frame, table, fft).Dominant, c.cls) << c.hz;
  }
  // A spectrum that overflows is an error, not a fingerprint.
  std::vector<float> loud(kFrameSize, 3e38f);
  // Each sample is near the float maximum, so summing thousands of them in the transform leaves
  // float range. AnalyseFrame must throw rather than return features.
  EXPECT_THROW(AnalyseFrame(loud, table, fft), std::runtime_error);
  EXPECT_EQ(DominantClass(0.0f), 0);
  EXPECT_EQ(DominantClass(1000.0f), 62);
  EXPECT_EQ(DominantClass(868.16f), 62);
  EXPECT_EQ(DominantClass(1176.76f), 63);
  EXPECT_EQ(DominantClass(15.62f), 0);
  EXPECT_EQ(DominantClass(15.63f), 1);
}

// BandFit returns 1 for a perfect straight line (within 1e-5) and exactly 1 for a constant band.
// Uniform noise over 0..60 must fall below 0.4.
TEST(Spectrum, BandFit) {
  std::vector<float> ramp(169), constant(191, 42.0f), mixed(216);
  for (size_t k = 0; k < ramp.size(); ++k) ramp[k] = float(-20.0 + 0.37 * double(k));
  EXPECT_NEAR(BandFit(ramp), 1.0f, 1e-5);
  EXPECT_EQ(BandFit(constant), 1.0f);
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(0, 60);
  for (float& v : mixed) v = u(rng);
  EXPECT_LT(BandFit(mixed), 0.4f);
}

// Samples of a fixed synthetic signal: two tones, one sweeping, plus a little deterministic
// noise, 8000 Hz: s(n) = 0.3 sin(2 pi 440 n/8000) + 0.2 sin(2 pi (200 + n/400) n/8000)
//                       + 0.05 * (lcg(n) / 2^31 - 1)
std::vector<float> GoldenSignal(size_t count) {
  // The noise comes from a 32-bit linear congruential generator whose state starts at 1. Unsigned
  // wraparound is defined, so the sequence is the same on every platform.
  std::vector<float> s(count);
  uint32_t x = 1;
  for (size_t n = 0; n < count; ++n) {
    x = x * 1103515245u + 12345u;
    const double t = double(n) / 8000;
    // x >> 1 lies in [0, 2^31), and dividing by 2^30 then subtracting 1 gives [-1, 1). The noise
    // term is therefore at most 0.05 in magnitude.
    s[n] = float(0.3 * std::sin(2 * kPi * 440 * t) +
                 0.2 * std::sin(2 * kPi * (200 + double(n) / 400) * t) +
                 0.05 * (double(x >> 1) / 1073741824.0 - 1.0));
  }
  return s;
}

// 64-bit FNV-1a over the block bytes, using the standard offset basis and prime. It reduces the
// whole golden block to one number to compare.
uint64_t Fnv1a(std::span<const uint8_t> bytes) {
  uint64_t h = 1469598103934665603ull;
  for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

// 300000 samples are more than the record keeps, so the first Accumulate already reports that it
// wants no more. The length 1200 is stored unchanged and expands back as Length. AvgDominant = 57
// · 30 = 1710 follows the mean-class-times-30 rule checked below.
TEST(Extraction, GoldenBlock) {
  TFingerprintWork work;
  TFFT fft;
  const auto signal = GoldenSignal(300000);
  EXPECT_FALSE(work.Accumulate(signal));
  TCompactBlock block{};
  ASSERT_TRUE(work.Finish(40 * 30, block, fft));
  TFingerPrint fp;
  fp.Expand(block);
  EXPECT_EQ(fp.Length, 1200);
  // Any change to the numerics changes these.
  EXPECT_EQ(Fnv1a(block), 0x85441f9dd4f3f998ull) << std::hex << Fnv1a(block);
  EXPECT_EQ(fp.AvgBandValue, 98);
  EXPECT_EQ(fp.AvgDominant, 1710);  // class 57 (the 440 Hz tone) in every frame

  // Fed in odd-sized blocks, with leading silence, the same sound gives the same block.
  TFingerprintWork chunked;
  // These 12345 zeros are leading silence and are dropped, so the chunked record starts at the
  // same first sound sample as the one fed in a single block.
  chunked.Accumulate(std::vector<float>(12345, 0.0f));
  size_t pos = 0;
  // Each chunk size is used until Accumulate stops wanting samples or the signal runs out. Once
  // the record is full, Accumulate returns false without taking any samples, as the next test
  // shows. Retrying the same position with the next size therefore adds nothing.
  for (size_t size : {size_t(1), size_t(7), size_t(1001), size_t(8191), size_t(65537)}) {
    while (pos < signal.size() &&
           chunked.Accumulate(std::span(signal).subspan(pos, std::min(size, signal.size() - pos))))
      pos += size;
    if (pos >= signal.size()) break;
  }
  TCompactBlock again{};
  ASSERT_TRUE(chunked.Finish(40 * 30, again, fft));
  EXPECT_EQ(again, block);
}

// A magnitude of 3.0e-5 counts as silence, while the exact value 2^-15 (3.0517578125e-5) counts as
// sound. In the five-sample block, 0 and 1e-5 are skipped. Held becomes 3: the first sound sample,
// then 0.0, then 0.5.
TEST(Extraction, AccumulateSkipsLeadingSilenceAndKeeps240000) {
  TFingerprintWork work;
  const std::vector<float> quiet(5000, 3.0e-5f);
  EXPECT_TRUE(work.Accumulate(quiet));
  EXPECT_TRUE(work.Accumulate(std::vector<float>(3, -3.0e-5f)));
  EXPECT_FALSE(work.SoundSeen());
  EXPECT_EQ(work.Held(), 0);
  std::vector<float> block = {0, 1e-5f, -3.0517578125e-5f, 0.0f, 0.5f};
  EXPECT_TRUE(work.Accumulate(block));
  EXPECT_TRUE(work.SoundSeen());
  EXPECT_EQ(work.Held(), 3);
  EXPECT_EQ(work.Samples()[0], -3.0517578125e-5f);
  EXPECT_EQ(work.Samples()[1], 0.0f);  // silence after the first sound is kept
  // Odd-sized blocks up to more than the buffer holds.
  std::vector<float> ramp(1001);
  // fed tracks the record index of the next sample. Each ramp value is that index / 1e6, so the
  // last kept sample must read (kSamplesKept − 1) / 1e6.
  int fed = 3;
  bool wants = true;
  while (wants) {
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = float(fed + int(i)) / 1e6f;
    wants = work.Accumulate(ramp);
    fed += int(ramp.size());
  }
  EXPECT_EQ(work.Held(), kSamplesKept);
  EXPECT_EQ(work.Samples()[kSamplesKept - 1], float(kSamplesKept - 1) / 1e6f);
  // A full record refuses further samples and keeps its count unchanged.
  EXPECT_FALSE(work.Accumulate(ramp));
  EXPECT_EQ(work.Held(), kSamplesKept);
  // A non-finite sample throws, even when a finite one comes before it in the same block.
  EXPECT_THROW(TFingerprintWork().Accumulate(std::vector<float>{0.1f, NAN}), std::runtime_error);
  EXPECT_THROW(TFingerprintWork().Accumulate(std::vector<float>{INFINITY}), std::runtime_error);
}

// out is filled with 0xAB so the check below can show that every refused Finish leaves it
// unchanged. The refusals are: only silence, 79999 held samples, and a length value of 29.
TEST(Extraction, FinishRefusals) {
  TFFT fft;
  TCompactBlock out;
  out.fill(0xAB);
  const TCompactBlock untouched = out;
  TFingerprintWork silent;
  silent.Accumulate(std::vector<float>(100000, 0.0f));
  EXPECT_FALSE(silent.Finish(900, out, fft));  // no sound

  TFingerprintWork work;
  const auto signal = GoldenSignal(79999);
  work.Accumulate(signal);
  EXPECT_FALSE(work.Finish(900, out, fft));  // fewer than 80000 held
  // The one extra sound sample brings the held count to exactly 80000, so only the length value
  // still blocks the 29 call. The 30 call then succeeds.
  work.Accumulate(std::vector<float>(1, 0.25f));
  EXPECT_FALSE(work.Finish(29, out, fft));  // length value below 30
  EXPECT_EQ(out, untouched);
  EXPECT_TRUE(work.Finish(30, out, fft));
}

// The histogram counts band values over all compared frames × 16 bands. 464 = 29 · 16, so the mean
// band value is taken over frames 0..28. Frame slots from kFrameCount up to kFrameSlots stay zero,
// apart from any class.
TEST(Extraction, FramesBeyondTheHeldSamplesAreSilent) {
  TFingerprintWork work;
  TFFT fft;
  const auto signal = GoldenSignal(80000);
  work.Accumulate(signal);
  TCompactBlock block{};
  ASSERT_TRUE(work.Finish(900, block, fft));
  TFingerPrint fp;
  fp.Expand(block);
  // 80000 samples fill frames 0..8 and part of 9; frames 10..28 are digital silence.
  int histogram[4] = {};
  int dominantSum = 0;
  for (int i = 0; i < kFrameCount; ++i) {
    for (int b = 0; b < 16; ++b) ++histogram[fp.Bands[size_t(i)][size_t(b)]];
    if (i >= 10) {
      for (int b = 0; b < 16; ++b) EXPECT_EQ(fp.Bands[size_t(i)][size_t(b)], 3) << i;
      EXPECT_EQ(fp.Dominant[size_t(i)], 0) << i;
    }
  }
  for (int i = 0; i < 10; ++i) dominantSum += fp.Dominant[size_t(i)];
  EXPECT_GT(dominantSum, 0);
  for (int i = kFrameCount; i < kFrameSlots; ++i) {
    for (int b = 0; b < 16; ++b) EXPECT_EQ(fp.Bands[size_t(i)][size_t(b)], 0);
    EXPECT_EQ(fp.Dominant[size_t(i)], 0);
  }
  // The averages follow from the frames (only frames 0..28 hold classes).
  const double avgBand = float(double(histogram[1] + 2 * histogram[2] + 3 * histogram[3]) / 464);
  // The float casts round each mean to float before it is scaled by 300 or 30 and rounded to
  // nearest. The expected averages are therefore exact, not approximate.
  EXPECT_EQ(fp.AvgBandValue, int16_t(std::nearbyint(avgBand * 300)));
  EXPECT_EQ(fp.AvgDominant, int16_t(std::nearbyint(double(float(dominantSum / 29.0)) * 30)));
}

// Length occupies the first four bytes little-endian (0x2710 = 10000, upper bytes zero).
// AvgBandValue sits at bytes 4..5 and AvgDominant at bytes 6..7. Bands follow from byte 8, four
// bytes per frame slot, two bits per band, with band 1 in the top bits. Slot 86's last byte is 8 +
// 344 + 3, and the dominant area starts right after the bands at byte 356.
TEST(Layout, CompactBlockPackingAndExpand) {
  TCompactBlock block{};
  std::mt19937 rng(11);
  std::array<uint8_t, kDominantSlots> classes{};
  for (int i = 0; i < 32; ++i) classes[size_t(i)] = uint8_t(rng() % 64);
  PackDominant(classes, std::span<uint8_t, 66>(block.data() + 356, 66));
  block[0] = 0x10, block[1] = 0x27;    // 10000
  block[4] = 0x84, block[5] = 0x03;    // 900
  block[6] = 0xFF, block[7] = 0xFF;    // -1
  block[8] = 0b11100100;               // bands 1..4 = 3, 2, 1, 0
  block[8 + 4 * 86 + 3] = 0b00011011;  // last slot, bands 13..16 = 0, 1, 2, 3
  TFingerPrint fp;
  fp.Expand(block);
  EXPECT_EQ(fp.Length, 10000);
  EXPECT_EQ(fp.AvgBandValue, 900);
  EXPECT_EQ(fp.AvgDominant, -1);
  EXPECT_EQ(fp.Bands[0][0], 3);
  EXPECT_EQ(fp.Bands[0][1], 2);
  EXPECT_EQ(fp.Bands[0][2], 1);
  EXPECT_EQ(fp.Bands[0][3], 0);
  EXPECT_EQ(fp.Bands[86][12], 0);
  EXPECT_EQ(fp.Bands[86][15], 3);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(fp.Dominant[size_t(i)], classes[size_t(i)]) << i;
  // Byte-level check of one group: classes 63, 1, 62, 5.
  std::array<uint8_t, kDominantSlots> group{63, 1, 62, 5};
  std::array<uint8_t, 66> area{};
  PackDominant(group, area);
  EXPECT_EQ(area[0], (63 << 2) | (1 >> 4));
  EXPECT_EQ(area[1], ((1 & 15) << 4) | (62 >> 2));
  EXPECT_EQ(area[2], ((62 & 3) << 6) | 5);
}

// The stream form stores AvgDominant before AvgBandValue, the reverse of the compact block. Its
// size fits a 4-byte Length, two 2-byte averages and 87 slots of 17 four-byte values: 4 + 2 + 2 +
// 87·17·4 = 5924.
TEST(Layout, StreamFormRoundTrip) {
  TFingerPrint fp;
  fp.Length = -123456;
  fp.AvgDominant = 1234;
  fp.AvgBandValue = -2;
  std::mt19937 rng(5);
  for (auto& frame : fp.Bands)
    for (int32_t& v : frame) v = int32_t(rng());
  for (int32_t& v : fp.Dominant) v = int32_t(rng());
  const std::string bytes = fp.Write();
  ASSERT_EQ(bytes.size(), 5924u);
  EXPECT_EQ(uint8_t(bytes[0]), uint8_t(-123456 & 0xFF));
  EXPECT_EQ(uint8_t(bytes[4]), 1234 & 0xFF);  // AvgDominant before AvgBandValue
  TFingerPrint back;
  back.Read(std::span<const uint8_t, 5924>(reinterpret_cast<const uint8_t*>(bytes.data()), 5924));
  EXPECT_EQ(back, fp);
  // The random values round-trip exactly, even though they are out of range. Read keeps them as
  // they are, and only ValuesInRange rejects them.
  EXPECT_FALSE(back.ValuesInRange());
}

// Builds a print whose every slot, compared or not, holds the same band value and dominant class.
TFingerPrint Uniform(int band, int dominant, int32_t length = 900) {
  TFingerPrint fp;
  fp.Length = length;
  for (int i = 0; i < kFrameSlots; ++i) {
    fp.Bands[size_t(i)].fill(band);
    fp.Dominant[size_t(i)] = dominant;
  }
  return fp;
}

// The expected scores fit score = (0.5 − d/Dmax)·2 with Dmax = 4313 for 27 frames. Here d is the
// sum of squared band differences plus the summed class differences divided by 4 and rounded. For
// example, 27·16·3² + round(27·63/4) = 3888 + 425 = 4313. One unit difference gives d = 1, and all
// bands off by one give d = 432.
TEST(Similarity, ReferenceValues) {
  const TFingerPrint a = Uniform(0, 0);
  EXPECT_EQ(Similarity(a, a), 1.0f);
  // The pair that differs maximally everywhere scores 0, not −1.
  EXPECT_EQ(Similarity(a, Uniform(3, 63)), 0.0f);

  TFingerPrint one = a;
  one.Bands[5][7] = 1;
  const float s1 = Similarity(a, one);
  EXPECT_EQ(s1, float((0.5 - double(float(1.0 / 4313))) * 2));
  EXPECT_NEAR(s1, 0.99954f, 1e-5);

  const float s432 = Similarity(a, Uniform(1, 0));
  EXPECT_NEAR(s432, 0.7997f, 1e-4);
  EXPECT_GE(s432, 0.70f);
  EXPECT_LT(s432, 0.80f);

  // Dominant differences weigh a quarter, rounded half to even: 27 frames x 2 = 54 -> 13.5 -> 14.
  TFingerPrint dom = a;
  for (int i = 0; i < 27; ++i) dom.Dominant[size_t(i)] = 2;
  EXPECT_EQ(Similarity(a, dom), float((0.5 - double(float(14.0 / 4313))) * 2));

  // Symmetric when both have the same Length; frames past 27 never count.
  std::mt19937 rng(9);
  TFingerPrint x = a, y = a;
  for (int i = 0; i < kFrameSlots; ++i) {
    for (int k = 0; k < 16; ++k) x.Bands[size_t(i)][size_t(k)] = int32_t(rng() % 4);
    for (int k = 0; k < 16; ++k) y.Bands[size_t(i)][size_t(k)] = int32_t(rng() % 4);
    x.Dominant[size_t(i)] = int32_t(rng() % 64);
    y.Dominant[size_t(i)] = int32_t(rng() % 64);
  }
  EXPECT_EQ(Similarity(x, y), Similarity(y, x));
  // Frame 40 and slot 80 lie beyond the 27 compared frames, so changing them to the largest
  // possible differences leaves the score at 1.
  TFingerPrint z = x;
  z.Bands[40].fill(3 - x.Bands[40][0]);
  z.Dominant[80] = 63 - x.Dominant[80];
  EXPECT_EQ(Similarity(x, z), 1.0f);
}

// The compared frame count follows only the first print's length. It is capped at 27 and is 0
// below 16, including negative lengths.
TEST(Similarity, FrameCountFollowsTheFirstLength) {
  EXPECT_EQ(CompareFrameCount(900), 27);
  EXPECT_EQ(CompareFrameCount(16), 1);
  EXPECT_EQ(CompareFrameCount(15), 0);
  EXPECT_EQ(CompareFrameCount(-5), 0);
  EXPECT_EQ(CompareFrameCount(INT32_MAX), 27);
  // count 1: Dmax = 144 + round(63/4 = 15.75) = 160.
  TFingerPrint a = Uniform(0, 0, 16), b = Uniform(0, 0, 900);
  b.Bands[0][0] = 2;
  EXPECT_EQ(Similarity(a, b), float((0.5 - double(float(4.0 / 160))) * 2));
}

// A length giving no compared frames, or a band outside 0..3 or a class outside 0..63 in a
// compared frame, scores 0 whichever side the damaged print is on.
TEST(Similarity, DamagedFingerprintsScoreZero) {
  const TFingerPrint good = Uniform(1, 10);
  EXPECT_EQ(Similarity(Uniform(1, 10, 15), good), 0.0f);
  EXPECT_EQ(Similarity(Uniform(1, 10, -900), good), 0.0f);
  for (int bad : {4, -1, 1 << 30, INT32_MIN}) {
    TFingerPrint d = good;
    d.Bands[3][3] = bad;
    EXPECT_EQ(Similarity(d, good), 0.0f) << bad;
    EXPECT_EQ(Similarity(good, d), 0.0f) << bad;
    TFingerPrint e = good;
    e.Dominant[2] = bad == 4 ? 64 : bad;
    EXPECT_EQ(Similarity(e, good), 0.0f) << bad;
    EXPECT_EQ(Similarity(good, e), 0.0f) << bad;
  }
}

// A pool built with count 3 holds 4 items, and TryAcquire hands out the lowest-index free item. An
// empty lease means none is free. Releasing 2 then 1 still yields 1 first. Pointers that are not
// the pool's items change nothing, so item 2 comes next.
TEST(Pools, CountPlusOneItemsLowestFirst) {
  TFloatArrayPool pool(3, 8192);
  EXPECT_EQ(pool.Size(), 4u);
  std::vector<TFloatArrayPool::TLease> leases;
  for (int i = 0; i < 4; ++i) {
    leases.push_back(pool.TryAcquire());
    ASSERT_TRUE(leases.back());
    EXPECT_EQ(leases.back().get(), &pool.Item(size_t(i)));
    EXPECT_EQ(leases.back()->size(), 8192u);
  }
  EXPECT_FALSE(pool.TryAcquire());
  leases[2].Reset();
  leases[1].Reset();
  auto again = pool.TryAcquire();
  EXPECT_EQ(again.get(), &pool.Item(1));
  pool.Release(nullptr);  // not the pool's: ignored
  std::vector<float> foreign;
  pool.Release(&foreign);
  EXPECT_EQ(pool.TryAcquire().get(), &pool.Item(2));
}

// The record used for a full extraction comes back from the pool with no sound flag, nothing held,
// and zeroed samples and block. The next lease therefore starts from a clean state.
TEST(Pools, WorkRecordsComeBackReset) {
  TPIDPool pool(0);
  {
    auto work = pool.Acquire();
    work->Accumulate(GoldenSignal(100000));
    TFFT fft;
    TCompactBlock out;
    ASSERT_TRUE(work->Finish(900, out, fft));
  }
  auto work = pool.Acquire();
  EXPECT_FALSE(work->SoundSeen());
  EXPECT_EQ(work->Held(), 0);
  for (float v : work->Samples()) ASSERT_EQ(v, 0.0f);
  for (uint8_t b : work->Block()) ASSERT_EQ(b, 0);
}

// While the only FFT is leased, a second Acquire blocks rather than failing. The 50 ms pause gives
// the waiter time to reach that wait. After Reset it receives the very same object. join orders
// the thread's writes before they are read here.
TEST(Pools, AcquireWaitsForARelease) {
  TFFTPool pool(0);
  auto first = pool.Acquire();
  std::atomic<bool> got{false};
  TFFT* gotItem = nullptr;
  std::thread waiter([&] {
    auto lease = pool.Acquire();
    gotItem = lease.get();
    got = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(got.load());
  TFFT* item = first.get();
  first.Reset();
  waiter.join();
  EXPECT_TRUE(got.load());
  EXPECT_EQ(gotItem, item);
}

}  // namespace
}  // namespace sonvera

// ---------------------------------------------------------------------------------------------
// Packed similarity

namespace sonvera {
namespace {

// Reinterprets the float's bits so scores compare exactly, including the sign of zero.
uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// Packed and plain similarity must agree bit for bit over near copies, millions of random pairs,
// damaged pairs and prints made from related sounds. Base lengths lie in 900..9899, so each base
// pair compares 27 frames.
void CheckPackedAgainstPlain() {
  std::mt19937 rng(123);
  std::vector<TFingerPrint> base(400);
  for (auto& fp : base) {
    fp.Length = int32_t(900 + rng() % 9000);
    for (auto& frame : fp.Bands)
      for (int32_t& v : frame) v = int32_t(rng() % 4);
    for (int32_t& c : fp.Dominant) c = int32_t(rng() % 64);
  }
  size_t compared = 0, mismatches = 0, nonzero = 0;
  auto check = [&](const TFingerPrint& a, const TFingerPrint& b) {
    const float fast = PackedSimilarity(TPackedPrint(a), TPackedPrint(b));
    const float plain = Similarity(a, b);
    if (Bits(fast) != Bits(plain)) ++mismatches;
    if (plain > 0) ++nonzero;
    ++compared;
  };
  // Pairs at every distance: b is a with k random changes, k over the whole range.
  for (int round = 0; round < 5000; ++round) {
    const TFingerPrint& a = base[rng() % base.size()];
    TFingerPrint b = a;
    // Up to 699 changes across frames 0..28, one in five of them to a dominant class. This spreads
    // distances from 0 to near the maximum.
    const int changes = int(rng() % 700);
    for (int c = 0; c < changes; ++c) {
      const int frame = int(rng() % 29);
      if (rng() % 5 == 0) {
        b.Dominant[size_t(frame)] = int32_t(rng() % 64);
      } else {
        b.Bands[size_t(frame)][rng() % 16] = int32_t(rng() % 4);
      }
    }
    check(a, b);
    check(b, a);
  }
  // Random pairs, and damaged ones: short lengths, values out of range on either side.
  for (int round = 0; round < 2000000; ++round) {
    const TFingerPrint& a = base[rng() % base.size()];
    const TFingerPrint& b = base[rng() % base.size()];
    check(a, b);
  }
  for (int round = 0; round < 20000; ++round) {
    TFingerPrint a = base[rng() % base.size()], b = base[rng() % base.size()];
    // Damage cases: a first length in −100..799, a random 32-bit band in a compared frame, a class
    // of 64..163 in a compared frame, a bad band beyond frame 26, and a second length of 5. Each
    // pair is checked both ways.
    switch (round % 5) {
      case 0:
        a.Length = int32_t(rng() % 900) - 100;
        break;
      case 1:
        a.Bands[rng() % 27][rng() % 16] = int32_t(rng());
        break;
      case 2:
        b.Dominant[rng() % 27] = 64 + int32_t(rng() % 100);
        break;
      case 3:
        b.Bands[27 + rng() % 60][rng() % 16] = 9;
        break;  // beyond the compared frames
      default:
        b.Length = 5;
        break;  // only the first one's length counts
    }
    check(a, b);
    check(b, a);
  }
  // Real fingerprints of related signals.
  std::vector<TFingerPrint> real;
  TFFT fft;
  // Twelve prints of one sound under slightly different slow gain changes and length values, so
  // many pairs score well above zero.
  for (int v = 0; v < 12; ++v) {
    TFingerprintWork work;
    auto signal = GoldenSignal(250000);
    for (size_t i = 0; i < signal.size(); ++i)
      signal[i] *= float(1.0 + 0.05 * v * std::sin(double(i) / 997));
    work.Accumulate(signal);
    TCompactBlock block{};
    ASSERT_TRUE(work.Finish(900 + 30 * v, block, fft));
    real.emplace_back().Expand(block);
  }
  for (const auto& a : real)
    for (const auto& b : real) check(a, b);
  EXPECT_EQ(mismatches, 0u) << "of " << compared;
  EXPECT_GT(compared, 2000000u);
  EXPECT_GT(nonzero, compared / 100);  // not a comparison of zeros
}

// Every kernel the processor runs, over the same pairs.
TEST(PackedSimilarity, BitIdenticalToThePlainFormula) {
  const TKeepCompareKernel keep;
  int kernels = 0;
  for (const TCompareKernel kernel :
       {TCompareKernel::Plain, TCompareKernel::Avx2, TCompareKernel::Avx512}) {
    // A kernel the processor cannot run is not selected and is skipped, but at least one kernel
    // must run.
    if (!SelectCompareKernel(kernel)) continue;
    ++kernels;
    SCOPED_TRACE(CompareKernelName(kernel));
    CheckPackedAgainstPlain();
  }
  EXPECT_GE(kernels, 1);
}

// Eight prints at a time score as each pair does alone: the fingerprints of whole prints, near
// copies at every distance and random ones, in every lane.
TEST(PackedSimilarity, LanesScoreAsPairs) {
  // One probe is scored against eight packed prints at once. Each lane's distance, turned into a
  // score by Score27, must match the plain similarity bit for bit. Half the lanes start as copies
  // of the probe, so many scores reach 0.7.
  if (!CompareKernelSupported(TCompareKernel::Avx512))
    GTEST_SKIP() << "this processor lacks AVX-512 with VPOPCNTQ: no lane kernel to test";
  const TKeepCompareKernel keep;
  ASSERT_TRUE(SelectCompareKernel(TCompareKernel::Avx512));
  ASSERT_TRUE(LaneKernelActive());
  std::mt19937 rng(77);
  const auto randomPrint = [&] {
    TFingerPrint fp;
    fp.Length = int32_t(900 + rng() % 9000);
    for (auto& frame : fp.Bands)
      for (int32_t& v : frame) v = int32_t(rng() % 4);
    for (int32_t& c : fp.Dominant) c = int32_t(rng() % 64);
    return fp;
  };
  size_t mismatches = 0, compared = 0, matching = 0;
  for (int round = 0; round < 100000; ++round) {
    const TFingerPrint a = randomPrint();
    std::array<TFingerPrint, 8> others;
    TPrintLanes lanes;
    for (size_t k = 0; k < 8; ++k) {
      others[k] = rng() % 2 ? randomPrint() : a;
      for (int c = int(rng() % 500); c > 0; --c) {  // nothing changed up to far apart
        const size_t frame = rng() % 27;
        if (rng() % 5 == 0)
          others[k].Dominant[frame] = int32_t(rng() % 64);
        else
          others[k].Bands[frame][rng() % 16] = int32_t(rng() % 4);
      }
      lanes.Set(int(k), TPackedPrint(others[k]));
    }
    std::array<int32_t, 8> distance{};
    LaneDistances(TLaneProbe(TPackedPrint(a)), lanes, distance);
    for (size_t k = 0; k < 8; ++k, ++compared) {
      const float plain = Similarity(a, others[k]);
      mismatches += Bits(Score27(distance[k])) != Bits(plain);
      matching += plain >= 0.7f;
    }
  }
  EXPECT_EQ(mismatches, 0u) << "of " << compared;
  EXPECT_GT(matching, compared / 20);  // near copies among them
  // The distance limit decides every distance as the score does.
  for (const double threshold : {-0.1, 0.0, 0.35, 0.5, 0.7, 0.70000001, 0.95, 1.0, 1.01}) {
    // LargestDistanceReaching must split distances 0..4313 exactly as the score does: at or below
    // it reaches the threshold, above it does not. With 1.01 no distance qualifies, and with −0.1
    // every distance does. 0.70000001 probes float rounding next to 0.7.
    const int largest = LargestDistanceReaching(threshold);
    for (int d = 0; d <= 4313; ++d)
      ASSERT_EQ(double(Score27(d)) >= threshold, d <= largest) << threshold << " at " << d;
  }
}

// Equal when every packed field matches, including FirstBadFrame.
bool SamePacked(const TPackedPrint& a, const TPackedPrint& b) {
  return a.Length == b.Length && a.Count == b.Count && a.FirstBadFrame == b.FirstBadFrame &&
         a.Low == b.Low && a.High == b.High && a.Dominant == b.Dominant;
}

// The packed fingerprint of the sound from `skip` samples on.
TPackedPrint PlainPrintFrom(const std::vector<float>& signal, size_t skip, int32_t length) {
  TFingerprintWork work;
  TFFT fft;
  work.Accumulate(std::span(signal).subspan(skip));
  TCompactBlock block{};
  EXPECT_TRUE(work.Finish(length, block, fft));
  TFingerPrint fp;
  fp.Expand(block);
  return TPackedPrint(fp);
}

// Chunk sizes grow as 1, 4, 13, 40, … With KeepOffsetSamples the record stops only once it holds
// kOffsetSamples more samples than the plain fingerprint keeps.
TEST(OffsetPrints, EachIsTheFingerprintOfTheSoundThatManySamplesLater) {
  const auto signal = GoldenSignal(260000);  // its sweep makes every stretch of it different
  TFFT fft;
  TFingerprintWork work;
  work.KeepOffsetSamples();
  for (size_t pos = 0, size = 1; pos < signal.size(); pos += size, size = size * 3 + 1)
    if (!work.Accumulate(std::span(signal).subspan(pos, std::min(size, signal.size() - pos))))
      break;
  EXPECT_EQ(work.Held(), kSamplesKept + kOffsetSamples);
  TCompactBlock block{};
  TOffsetPrints offsets;
  ASSERT_TRUE(work.Finish(1050, block, fft, &offsets));

  // The fingerprint is the one made without offset prints.
  TFingerprintWork plain;
  plain.Accumulate(signal);
  EXPECT_EQ(plain.Held(), kSamplesKept);
  TCompactBlock plainBlock{};
  ASSERT_TRUE(plain.Finish(1050, plainBlock, fft));
  // The extra samples must not change the main block. It equals the block from a record that never
  // kept offset samples.
  EXPECT_EQ(block, plainBlock);

  const auto packed = offsets.Pack(1050);
  for (int k = 0; k < kOffsetPrintCount; ++k) {
    const TPackedPrint later = PlainPrintFrom(signal, size_t(kPrintOffsets[size_t(k)]), 1050);
    EXPECT_TRUE(SamePacked(packed[size_t(k)], later)) << k;
    // Shifted sound differs from the fingerprint's, or the comparison above proves nothing.
    EXPECT_LT(PackedSimilarity(PlainPrintFrom(signal, 0, 1050), later), 0.99f) << k;
  }

  // The stored form reads back to the same prints; a dominant class out of range in a compared
  // frame makes that print score 0.
  std::array<uint8_t, TOffsetPrints::kStoredSize> bytes{};
  offsets.EncodeTo(bytes);
  TOffsetPrints read;
  read.DecodeFrom(bytes);
  EXPECT_EQ(read, offsets);
  // One kSlotsSize past the first print's kPrintSize lands in the second print's area. Storing
  // class 64 there marks its frame 3 bad, while the first print decodes unchanged.
  bytes[TOffsetPrints::kPrintSize + TOffsetPrints::kSlotsSize + 3] = 64;  // print 2, frame 3
  read.DecodeFrom(bytes);
  const auto damaged = read.Pack(1050);
  EXPECT_TRUE(SamePacked(damaged[0], packed[0]));
  EXPECT_EQ(damaged[1].FirstBadFrame, 3);
  EXPECT_EQ(PackedSimilarity(damaged[1], packed[1]), 0.0f);

  // A record lent again keeps only the fingerprint's samples.
  work.Reset();
  work.Accumulate(signal);
  EXPECT_EQ(work.Held(), kSamplesKept);
}

// Accumulate still wants samples, but Finish succeeds with what it has. The offset print starting
// at 6144 must equal the print of the sound padded with zeros to the full offset length.
TEST(OffsetPrints, ShortSoundLeavesTheLaterFramesSilent) {
  // Fewer samples than the offset prints reach: what is missing counts as silence, as for the
  // fingerprint itself.
  const auto signal = GoldenSignal(kSamplesKept + 1000);
  TFFT fft;
  TFingerprintWork work;
  work.KeepOffsetSamples();
  EXPECT_TRUE(work.Accumulate(signal));  // wants more, but has the fingerprint's samples
  TCompactBlock block{};
  TOffsetPrints offsets;
  ASSERT_TRUE(work.Finish(1050, block, fft, &offsets));
  auto padded = signal;
  padded.resize(kSamplesKept + kOffsetSamples, 0.0f);
  EXPECT_TRUE(SamePacked(offsets.Pack(1050)[2], PlainPrintFrom(padded, 6144, 1050)));
}

// Whenever a pair's best score of all seven reaches the threshold, the tolerant score is that
// best; below it, it lies between the plain score and the best.
TEST(OffsetPrints, TolerantScoreIsTheBestWheneverItReachesTheThreshold) {
  // Nine copies of one sound start at different skips, some of them not multiples of 1024. Main
  // prints then differ, while some offset print may line up.
  const auto signal = GoldenSignal(300000);
  TFFT fft;
  struct TFile {
    TPackedPrint Print;
    std::array<TPackedPrint, kOffsetPrintCount> Offsets;
  };
  std::vector<TFile> files;
  for (size_t skip : {0, 1000, 2048, 3000, 4096, 5500, 6144, 7000, 9000}) {
    TFingerprintWork work;
    work.KeepOffsetSamples();
    work.Accumulate(std::span(signal).subspan(skip));
    TCompactBlock block{};
    TOffsetPrints offsets;
    ASSERT_TRUE(work.Finish(1050, block, fft, &offsets));
    TFingerPrint fp;
    fp.Expand(block);
    files.push_back({TPackedPrint(fp), offsets.Pack(1050)});
  }
  int lifted = 0;
  for (const TFile& a : files) {
    for (const TFile& b : files) {
      const float plain = PackedSimilarity(a.Print, b.Print);
      // best is the highest of the plain score and every offset print of either side scored
      // against the other side's main print.
      float best = plain;
      for (const auto& p : a.Offsets) best = std::max(best, PackedSimilarity(p, b.Print));
      for (const auto& p : b.Offsets) best = std::max(best, PackedSimilarity(p, a.Print));
      // lifted counts pairs that only an offset print brings to 0.85.
      if (best >= 0.85f && plain < 0.85f) ++lifted;
      // Thresholds run from 0 to 1 in steps of 0.05. At or below best, the tolerant score must
      // equal best exactly; above it, the score must stay between plain and best.
      for (int percent = 0; percent <= 100; percent += 5) {
        const double threshold = percent / 100.0;
        const float score =
            TolerantSimilarity(plain, a.Print, a.Offsets, b.Print, b.Offsets, threshold);
        if (double(best) >= threshold) {
          EXPECT_EQ(score, best) << percent;
        } else {
          EXPECT_GE(score, plain);
          EXPECT_LE(score, best);
        }
      }
      // Without offset prints on either side the plain score stays.
      EXPECT_EQ(TolerantSimilarity(plain, a.Print, {}, b.Print, {}, 0.0), plain);
    }
  }
  EXPECT_GE(lifted, 4);  // shifts of a fraction of a frame that only the offset prints match
}

}  // namespace
}  // namespace sonvera
