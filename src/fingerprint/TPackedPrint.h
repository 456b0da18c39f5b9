#pragma once

#include <array>
#include <cstdint>

#include "fingerprint/TFingerPrint.h"

namespace sonvera {

// The 27 compared frames of a fingerprint packed for a fast, exact similarity: the 432 band
// values as two bit planes (low and high bit, 64 values a word) and the 27 dominant classes as
// bytes. The band distance sum of d^2 follows from popcounts: with x = low bits differing and
// y = high bits differing, d^2 = 4y + x + 4 (x AND y) (+1 when a's two bits are equal, else -1);
// the dominant sum is a sum of absolute byte differences; the distance maps to the score through
// a table made with the plain formula's float roundings, so scores are bit-identical.
class TPackedPrint {
 public:
  static constexpr int kFrames = 27;
  static constexpr int kValues = kFrames * 16;        // 432
  static constexpr int kWords = (kValues + 63) / 64;  // 7

  TPackedPrint() = default;
  explicit TPackedPrint(const TFingerPrint& fp);

  // True when the fingerprint's own length gives 27 compared frames.
  bool FullLength() const { return fullLength_; }
  // True when every band value and class of frames 0..26 is in range.
  bool InRange() const { return inRange_; }

  std::array<uint64_t, kWords> Low{}, High{};
  alignas(16) std::array<uint8_t, 32> Dominant{};

 private:
  bool fullLength_ = false;
  bool inRange_ = false;
};

// The similarity of Similarity(first, second), computed from the packed forms when first has
// 27 frames to compare and both are in range, else by the plain formula.
float FastSimilarity(const TFingerPrint& first, const TPackedPrint& firstPacked,
                     const TFingerPrint& second, const TPackedPrint& secondPacked);

// The packed part alone (both packed forms usable): the score of the distance.
float PackedSimilarity(const TPackedPrint& first, const TPackedPrint& second);

}  // namespace sonvera
