#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace sonvera {

class TFFT;

constexpr int kFrameSize = 8192;     // samples per frame, 1.024 s at 8000 Hz
constexpr int kSpectrumBins = 4096;  // bins 0..4095 cover 0..4000 Hz
constexpr int kBandCount = 17;       // band 0 takes part in no feature
constexpr int kFeatureBands = 16;    // bands 1..16
constexpr int kDominantClasses = 64;

// Quantisation thresholds T1..T3 of bands 1..16 and the 63 ascending dominant-class boundaries
// in Hz.
extern const float kBandThresholds[kFeatureBands][3];
extern const float kDominantBoundaries[kDominantClasses - 1];

// The tables a work record builds once: the half sine window and the Bark band partition of the
// 4096 spectrum bins.
struct TBandTable {
  std::array<float, kSpectrumBins> Window;
  std::array<int32_t, kSpectrumBins> BandOfBin;
  std::array<int32_t, kBandCount> BandStart;
  std::array<int32_t, kBandCount> BandWidth;
  int32_t BandCount = 0;

  TBandTable();
};

struct TFrameFeatures {
  std::array<uint8_t, kFeatureBands> Bands{};  // 0..3 for bands 1..16
  uint8_t Dominant = 0;                        // 0..63
};

// The per-band regression measure: the fourth root of the squared correlation between bin
// position and level, 1.0 for a band of constant level.
float BandFit(std::span<const float> levels);

// The class of a dominant frequency: the first boundary above it, 63 when none is.
int DominantClass(float frequency);

// Analyses one frame: windows the 8192 samples in place, transforms them with fft, and derives
// the 16 band values and the dominant class. Throws std::runtime_error when the spectrum
// overflows (non-finite power), which the caller reports as a failed file.
TFrameFeatures AnalyseFrame(std::span<float> frame, const TBandTable& table, TFFT& fft);

}  // namespace sonvera
