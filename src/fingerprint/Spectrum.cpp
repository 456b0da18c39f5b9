/*
 * Turns one frame of 8192 samples into the features a fingerprint is built from. A window and the
 * FFT give a power spectrum in decibels, and the 4096 bins are grouped into bands by a Bark scale.
 * Each band's fit measure is quantised to 0..3 by its thresholds, and the strongest bin picks a
 * dominant class. TBandTable is built once and then only read; AnalyseFrame needs an FFT of size
 * 8192 and overwrites the frame with its windowed samples.
 */
#include "fingerprint/Spectrum.h"

#include <cmath>
#include <stdexcept>

#include "fingerprint/TFFT.h"

namespace sonvera {
namespace {

constexpr double kPi = 3.14159265358979323846;
// Powers at or below this give level 0, and a band whose level variance is at most this gets fit
// 1.
constexpr float kPowerFloor = 1e-15f;
constexpr double kDecibelsPerNeper = 4.3429448;  // 10 / ln 10

}  // namespace

const float kBandThresholds[kFeatureBands][3] = {
    {0.4273f, 0.5300f, 0.6216f}, {0.4233f, 0.5267f, 0.6220f}, {0.3827f, 0.4800f, 0.5754f},
    {0.3783f, 0.4765f, 0.5736f}, {0.3848f, 0.4853f, 0.5838f}, {0.3726f, 0.4711f, 0.5699f},
    {0.3669f, 0.4635f, 0.5595f}, {0.3500f, 0.4430f, 0.5374f}, {0.3440f, 0.4356f, 0.5281f},
    {0.3281f, 0.4147f, 0.5032f}, {0.3256f, 0.4117f, 0.4983f}, {0.3148f, 0.3993f, 0.4850f},
    {0.3091f, 0.3892f, 0.4674f}, {0.3031f, 0.3825f, 0.4612f}, {0.3340f, 0.4151f, 0.4929f},
    {0.5660f, 0.6249f, 0.6746f},
};

const float kDominantBoundaries[kDominantClasses - 1] = {
    15.63f,  40.04f,  44.92f,  48.83f,  50.78f,  52.73f,  54.69f,  57.62f,  59.57f,
    62.50f,  64.45f,  66.41f,  69.34f,  71.29f,  73.24f,  74.22f,  77.15f,  79.10f,
    82.03f,  83.01f,  83.98f,  86.91f,  87.89f,  91.80f,  93.75f,  97.66f,  98.63f,
    99.61f,  103.52f, 105.47f, 109.38f, 110.35f, 111.33f, 116.21f, 119.14f, 123.05f,
    125.00f, 130.86f, 134.77f, 140.63f, 146.48f, 151.37f, 159.18f, 165.04f, 171.88f,
    182.62f, 195.31f, 201.17f, 218.75f, 228.52f, 247.07f, 262.70f, 291.02f, 310.61f,
    333.98f, 372.07f, 414.06f, 461.91f, 523.44f, 592.77f, 699.22f, 868.16f, 1176.76f,
};

TBandTable::TBandTable() {
  for (int i = 0; i < kSpectrumBins; ++i)
    Window[size_t(i)] = float(std::sqrt(0.5 - 0.5 * std::cos(2 * kPi * i / kFrameSize)));

  BandStart.fill(0);
  BandWidth.fill(0);
  int current = -1;
  BandCount = 0;
  for (int i = 0; i < kSpectrumBins; ++i) {
    // Frequency of bin i in Hz with a half-bin offset: bin 0 gives 0.5 Hz.
    const float f = float(double(i * 8000 + 4096) / 8192);
    // Bark value with corrections below 2 and above 20.1; 0.5 Hz gives about -0.145, which
    // truncates to band 0, and 4000 Hz gives about 17.46, which is capped to band 16.
    float z = float(26.81 * f / (1960.0 + f) - 0.53);
    if (z < 2.0f) {
      z = float(z + 0.15 * (2.0 - z));
    } else if (z > 20.1f) {
      z = float(z + 0.22 * (z - 20.1));
    }
    int band = int(z);  // fraction cut off
    if (band > 16) band = 16;
    BandOfBin[size_t(i)] = band;
    // Band numbers never fall as frequency rises, so a band starts wherever the number changes; at
    // most 17 starts are recorded.
    if (band != current && BandCount < kBandCount) {
      current = band;
      BandStart[size_t(BandCount)] = i;
      ++BandCount;
    }
    // Each bin widens the band last opened, so the widths add up to 4096.
    BandWidth[size_t(BandCount - 1)] += 1;
  }
}

float BandFit(std::span<const float> y) {
  const int n = int(y.size());
  float sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
  for (int k = 0; k < n; ++k) {
    const float v = y[size_t(k)];
    // Every sum is formed in double and stored back as float after each term.
    sx = float(double(sx) + k);
    sy = float(double(sy) + v);
    sxx = float(double(sxx) + double(k) * k);
    syy = float(double(syy) + double(v) * v);
    sxy = float(double(sxy) + double(k) * v);
  }
  const float mx = float(double(sx) / n);
  const float my = float(double(sy) / n);
  const float sxx2 = float(double(sxx) - double(n) * mx * mx);
  const float syy2 = float(double(syy) - double(n) * my * my);
  const float sxy2 = float(double(sxy) - double(n) * mx * my);
  // A constant band, or a band of one bin, returns 1 here before the division by its zero
  // variance.
  if (syy2 <= kPowerFloor) return 1.0f;
  const float q = float(double(sxy2) * sxy2 / (double(sxx2) * syy2));
  // q is the squared correlation r², so the result is the square root of |r|; a perfectly straight
  // rising or falling band gives 1.
  return float(std::sqrt(std::sqrt(double(q))));
}

int DominantClass(float frequency) {
  for (int c = 0; c < kDominantClasses - 1; ++c)
    if (kDominantBoundaries[c] > frequency) return c;
  return kDominantClasses - 1;
}

TFrameFeatures AnalyseFrame(std::span<float> x, const TBandTable& table, TFFT& fft) {
  if (x.size() != size_t(kFrameSize) || fft.Size() != kFrameSize)
    throw std::invalid_argument("frame of the wrong size");
  for (int k = 0; k < kFrameSize; ++k) {
    // The second half mirrors the stored half: k = 4096 uses Window[4095], and k = 8191 uses
    // Window[0].
    const float w = k < kSpectrumBins ? table.Window[size_t(k)] : table.Window[size_t(8191 - k)];
    x[size_t(k)] = float(double(x[size_t(k)]) * w);
  }
  const std::span<TFFT::TComplex> buffer = fft.Buffer();
  for (int k = 0; k < kFrameSize; ++k) buffer[size_t(k)] = {x[size_t(k)], 0.0f};
  fft.Transform(buffer);

  std::array<float, kSpectrumBins> level;
  int peak = 0;
  float peakPower = 0;
  for (int i = 0; i < kSpectrumBins; ++i) {
    const float re = buffer[size_t(i)].real(), im = buffer[size_t(i)].imag();
    const float p = float(double(re) * re + double(im) * im);
    if (!std::isfinite(p)) throw std::runtime_error("Floating point overflow.");
    level[size_t(i)] = p <= kPowerFloor ? 0.0f : float(std::log(double(p)) * kDecibelsPerNeper);
    // The strict comparison keeps the lowest of equal peaks; a silent frame leaves peak at bin 0.
    if (p > peakPower) peakPower = p, peak = i;
  }

  TFrameFeatures out;
  // Band 0 is skipped; band j fills slot j - 1 using threshold row j - 1, and slots of bands the
  // table lacks stay 0.
  for (int j = 1; j < kBandCount && j < table.BandCount; ++j) {
    const auto band = std::span<const float>(level).subspan(size_t(table.BandStart[size_t(j)]),
                                                            size_t(table.BandWidth[size_t(j)]));
    const float fit = BandFit(band);
    const float* t = kBandThresholds[j - 1];
    // For example, a fit of 0.5 in band 1 lies between 0.4273 and 0.5300, so it gives 1.
    out.Bands[size_t(j - 1)] = fit < t[0] ? 0 : fit < t[1] ? 1 : fit < t[2] ? 2 : 3;
  }
  // Here there is no half-bin offset, unlike the band table: bin 100 gives 97.656 Hz, which lies
  // below the boundary 97.66, so it gets class 25.
  const float frequency = float(double(peak) / 4096 * 4000);
  out.Dominant = uint8_t(DominantClass(frequency));
  return out;
}

}  // namespace sonvera
