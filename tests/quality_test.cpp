// The true-quality analysis on synthetic signals of known make: noise cut off at known
// frequencies (over digital silence or a 16-bit noise floor), a gently falling spectrum that
// is no cut, padded bit depths and identical channels.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "fingerprint/TFFT.h"
#include "fingerprint/TQuality.h"
#include "fingerprint/TQualityAnalysis.h"

namespace sonvera {
namespace {

constexpr int kPeriod = 65536;

// One period of noise whose spectrum is `gainDb(f)` (flat with a constant), built from random
// phases by an inverse FFT, scaled to an RMS of `rms`.
std::vector<float> ShapedNoise(int rate, uint32_t seed, double rms,
                               const std::function<double(double)>& gainDb) {
  TFFT fft(kPeriod);
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> phase(0, 2 * std::numbers::pi);
  std::span<TFFT::TComplex> x = fft.Buffer();
  for (auto& v : x) v = 0;
  for (int k = 1; k < kPeriod / 2; ++k) {
    const double f = double(k) * rate / kPeriod;
    const double a = std::pow(10.0, gainDb(f) / 20);
    const double p = phase(random);
    x[size_t(k)] = {float(a * std::cos(p)), float(a * std::sin(p))};
    x[size_t(kPeriod - k)] = std::conj(x[size_t(k)]);  // a real signal
  }
  fft.Transform(x);  // the same as the inverse for a conjugate-symmetric spectrum, reversed
  std::vector<float> out(kPeriod);
  double sum = 0;
  for (int i = 0; i < kPeriod; ++i) sum += double(x[size_t(i)].real()) * x[size_t(i)].real();
  const double scale = rms / std::sqrt(sum / kPeriod);
  for (int i = 0; i < kPeriod; ++i) out[size_t(i)] = float(x[size_t(i)].real() * scale);
  return out;
}

// 31 s of stereo: the period repeated, the second channel a shifted copy (not identical).
std::vector<float> Stereo(const std::vector<float>& period, int rate, bool identical = false) {
  std::vector<float> out;
  const size_t frames = size_t(31 * rate);
  out.reserve(2 * frames);
  for (size_t i = 0; i < frames; ++i) {
    out.push_back(period[i % period.size()]);
    out.push_back(identical ? period[i % period.size()] : period[(i + 12345) % period.size()]);
  }
  return out;
}

// Fed in chunks of `chunk` frames; with `skipping`, the chunks the analysis does not want are
// skipped as the load does.
TQuality Analyse(const std::vector<float>& stereo, int rate, bool lossless, size_t chunk = 4096,
                 bool skipping = false) {
  TQualityAnalysis analysis(rate, 2, lossless);
  for (size_t at = 0; at < stereo.size() && !analysis.Done(); at += 2 * chunk) {
    const std::span<const float> block =
        std::span(stereo).subspan(at, std::min(2 * chunk, stereo.size() - at));
    if (skipping && !analysis.Wants(block.size() / 2))
      analysis.Skip(block.size() / 2);
    else
      analysis.AddSamples(block);
  }
  return analysis.Result();
}

TEST(Quality, CutsAndVerdicts) {
  struct TCase {
    int Rate;
    double CutHz;    // content ends here (0: a gently falling spectrum, no cut)
    double FloorDb;  // noise under it, relative to the content's level; -999 for none
    bool Lossless;
    TQualityVerdict Verdict;
    double BandwidthHz;   // expected, within 250 Hz
    double ImagesDb = 0;  // mirror images of the content above 22.05 kHz, this far under it
  };
  const TCase cases[] = {
      {44100, 22050, -999, true, TQualityVerdict::Genuine, 22050},
      {44100, 16000, -999, true, TQualityVerdict::LossyOrigin, 16000},
      // Where anti-alias filters cut too, a steady cut alone cannot tell.
      {44100, 19500, -999, true, TQualityVerdict::Unsure, 19500},
      {44100, 20600, -66, true, TQualityVerdict::Unsure, 20600},
      {44100, 16000, -66, true, TQualityVerdict::LossyOrigin, 16000},
      {44100, 10700, -66, true, TQualityVerdict::Upsampled, 10700},   // from 22.05 kHz
      {96000, 21300, -66, true, TQualityVerdict::Upsampled, 21300},   // from 44.1 kHz
      {48000, 15500, -66, true, TQualityVerdict::Upsampled, 15500},   // from 32 kHz
      {48000, 21300, -66, true, TQualityVerdict::Upsampled, 21300},   // from 44.1 kHz
      {192000, 46400, -66, true, TQualityVerdict::Upsampled, 46400},  // from 96 kHz
      // A resampler that lets images through, which raise the floor read under 24 kHz.
      {48000, 21600, -999, true, TQualityVerdict::Upsampled, 21600, -12},
      // Opus cuts every 48 kHz file at 20 kHz: a block, but lower than resamplers' passbands.
      {48000, 20000, -999, true, TQualityVerdict::LossyOrigin, 20000},
      {48000, 17000, -999, true, TQualityVerdict::LossyOrigin, 17000},
      {44100, 16000, -999, false, TQualityVerdict::None, 16000},  // an MP3: bandwidth only
      {44100, 20000, -66, false, TQualityVerdict::None, 20000},
      {44100, 0, -90, true, TQualityVerdict::Genuine, 0},    // dull, not cut: any bandwidth
      {44100, 900, -60, true, TQualityVerdict::Genuine, 0},  // bass over quiet broadband noise
  };
  uint32_t seed = 1;
  for (const TCase& c : cases) {
    const auto content = [&](double f) {
      if (c.CutHz == 0) return -4.0 * f / 1000;  // 4 dB per kHz down, the floor by 22 kHz
      if (c.ImagesDb < 0 && f >= 2 * 22050 - c.CutHz) return c.ImagesDb;
      return f <= c.CutHz ? 0.0 : -400.0;
    };
    std::vector<float> signal = ShapedNoise(c.Rate, seed++, 0.1, content);
    if (c.FloorDb > -999) {
      // A flat floor FloorDb under the content's level in each bin.
      const double contentRms = c.CutHz > 0 ? 0.1 * std::sqrt(c.Rate / 2.0 / c.CutHz) : 0.1;
      const std::vector<float> floor = ShapedNoise(
          c.Rate, seed++, contentRms * std::pow(10.0, c.FloorDb / 20), [](double) { return 0.0; });
      for (size_t i = 0; i < signal.size(); ++i) signal[i] += floor[i];
    }
    const TQuality q = Analyse(Stereo(signal, c.Rate), c.Rate, c.Lossless);
    SCOPED_TRACE(testing::Message() << c.Rate << " Hz, cut " << c.CutHz << ", floor " << c.FloorDb
                                    << ": " << QualityText(q));
    EXPECT_EQ(q.Verdict, c.Verdict);
    if (c.BandwidthHz > 0) {
      EXPECT_NEAR(q.BandwidthHz, c.BandwidthHz, 250);
    }
    EXPECT_FALSE(q.MonoAsStereo);
    EXPECT_EQ(q.UsedBits, 0);  // float samples only
  }
}

// Leading silence is skipped, blocks of any size give one result, and identical channels are
// told apart from a true second channel.
TEST(Quality, SilenceChunksAndChannels) {
  const int rate = 44100;
  const std::vector<float> period =
      ShapedNoise(rate, 7, 0.1, [](double f) { return f <= 16000 ? 0.0 : -400.0; });
  std::vector<float> stereo(size_t(2 * 3 * rate), 0.0f);  // 3 s of silence first
  const std::vector<float> sound = Stereo(period, rate);
  stereo.insert(stereo.end(), sound.begin(), sound.end());
  const TQuality whole = Analyse(stereo, rate, true, stereo.size());
  EXPECT_EQ(whole.Verdict, TQualityVerdict::LossyOrigin);
  for (const size_t chunk : {size_t(1), size_t(7), size_t(1000), size_t(4097)}) {
    EXPECT_EQ(Analyse(stereo, rate, true, chunk), whole) << chunk;
    EXPECT_EQ(Analyse(stereo, rate, true, chunk, true), whole) << chunk << ", skipping";
  }
  EXPECT_TRUE(Analyse(Stereo(period, rate, true), rate, true).MonoAsStereo);
  // One channel twice, each with its own dither, is mono as stereo; a true side signal 70 dB
  // under the mid is not.
  std::mt19937 random(11);
  std::uniform_real_distribution<float> lsb(-0.5f / 32768, 0.5f / 32768);  // TPDF: two of them
  std::normal_distribution<float> side(0.0f, 0.1f * 3.2e-4f);
  std::vector<float> dithered = Stereo(period, rate, true), quietSide = dithered;
  for (size_t i = 0; i < dithered.size(); ++i) {
    dithered[i] += lsb(random) + lsb(random);
    quietSide[i] += i % 2 == 0 ? side(random) : -side(random);
  }
  EXPECT_TRUE(Analyse(dithered, rate, true).MonoAsStereo);
  EXPECT_FALSE(Analyse(quietSide, rate, true).MonoAsStereo);
  // Silence alone, or too short a sound: nothing measured.
  EXPECT_FALSE(Analyse(std::vector<float>(size_t(2 * 40 * rate), 0.0f), rate, true).Measured());
}

TEST(Quality, UsedBitsOfIntegerSamples) {
  struct TCase {
    int Stored, Declared, Shift;  // samples of (Stored - Shift) random bits, shifted up
    int Used;
  };
  const TCase cases[] = {
      {16, 16, 0, 16}, {32, 24, 16, 16}, {32, 24, 8, 24}, {16, 16, 8, 8}, {32, 32, 0, 32}};
  std::mt19937 random(3);
  for (const TCase& c : cases) {
    TQualityAnalysis analysis(44100, 1, true);
    std::vector<float> block(4096, 0.25f);
    analysis.AddSamples(block);  // past the leading silence
    uint32_t bits = 0;
    for (int i = 0; i < 1000; ++i) bits |= uint32_t(int32_t(random()) >> c.Shift) << c.Shift;
    analysis.AddIntegerBits(bits, c.Stored, c.Declared);
    TQualityAnalysis none(44100, 1, true);
    EXPECT_EQ(none.Result().UsedBits, 0);
    while (!analysis.Done()) analysis.AddSamples(block);  // 30 s of sound
    EXPECT_EQ(analysis.Result().UsedBits, c.Used) << c.Stored << "/" << c.Shift;
  }
}

TEST(Quality, StoredFormAndTexts) {
  const TQuality q{16100, TQualityVerdict::LossyOrigin, 16, true};
  std::array<uint8_t, TQuality::kStoredSize> bytes{};
  q.EncodeTo(bytes);
  TQuality back;
  EXPECT_TRUE(back.DecodeFrom(bytes));
  EXPECT_EQ(back, q);
  bytes[4] = 9;  // no such verdict
  EXPECT_FALSE(back.DecodeFrom(bytes));
  EXPECT_FALSE(back.Measured());
  EXPECT_EQ(QualityText(q), "16.1 kHz, lossy origin, mono as stereo");
  EXPECT_EQ(QualityText({10900, TQualityVerdict::Upsampled, 0, false}), "10.9 kHz, upsampled");
  EXPECT_EQ(QualityText({19000, TQualityVerdict::None, 0, false}), "19.0 kHz");
  EXPECT_EQ(QualityText({}), "");
}

// Genuine lossless first, then wider before narrower (in 500 Hz steps), a true second channel
// before a copied one.
TEST(Quality, Ranking) {
  const std::vector<TQuality> best_first = {
      {22050, TQualityVerdict::Genuine, 16, false},
      {20000, TQualityVerdict::Genuine, 16, true},
      {22050, TQualityVerdict::None, 0, false},  // an MP3 that keeps everything
      {19500, TQualityVerdict::LossyOrigin, 16, false},
      {19500, TQualityVerdict::LossyOrigin, 16, true},
      {16000, TQualityVerdict::None, 0, false},
      {10900, TQualityVerdict::Upsampled, 16, false},
      {},
  };
  for (size_t i = 0; i + 1 < best_first.size(); ++i)
    EXPECT_GT(QualityRank(best_first[i]), QualityRank(best_first[i + 1])) << i;
  EXPECT_EQ(QualityRank({19600, TQualityVerdict::None, 0, false}),
            QualityRank({19900, TQualityVerdict::None, 0, false}));
}

}  // namespace
}  // namespace sonvera
