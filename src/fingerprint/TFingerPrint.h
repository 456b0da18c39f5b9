#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "fingerprint/TFingerprintWork.h"

namespace sonvera {

// A file's fingerprint in expanded form: the length value, the two averages, 87 frames of 16
// band values (0..3) and 87 dominant classes (0..63).
//
// Stream form (the cache's data file), 5924 bytes, little-endian, in this order:
//   Length (4), AvgDominant (2), AvgBandValue (2), Bands 87 x 16 x 4 (5568), Dominant 87 x 4 (348)
class TFingerPrint {
 public:
  static constexpr size_t kStreamSize = 5924;
  static constexpr int kBandsPerFrame = kFeatureBands;

  int32_t Length = 0;
  int16_t AvgDominant = 0;
  int16_t AvgBandValue = 0;
  std::array<std::array<int32_t, kBandsPerFrame>, kFrameSlots> Bands{};
  std::array<int32_t, kFrameSlots> Dominant{};

  // Fills the object from a compact block (the first eight dominant groups: frames 0..31).
  void Expand(const TCompactBlock& block);

  void Write(std::span<uint8_t, kStreamSize> out) const;
  std::string Write() const;
  // Reads the stream form; any 5924 bytes are accepted (values are checked where they are used).
  void Read(std::span<const uint8_t, kStreamSize> in);

  // True when every band value is 0..3 and every dominant class 0..63, as in every fingerprint
  // the system makes; a damaged cache entry may hold anything.
  bool ValuesInRange() const;

  bool operator==(const TFingerPrint&) const = default;
};

// How alike two fingerprints are, 0.0 to 1.0. The first one's Length decides how many frames
// (at most 27) are compared. A fingerprint with no frame to compare or values out of range (a
// damaged cache entry) scores 0.0.
float Similarity(const TFingerPrint& first, const TFingerPrint& second);

// The number of frames Similarity compares for a length value.
int CompareFrameCount(int32_t lengthValue);

// n / 4 rounded to nearest, halves to even.
int QuarterRounded(uint32_t n);
// The score of a distance over `count` frames (count >= 1): (0.5 - D / Dmax) x 2 with the float
// roundings, clamped to 0..1; Dmax = 144 count + round(63 count / 4).
float ScoreOfDistance(int distance, int count);

}  // namespace sonvera
