#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <span>

#include "fingerprint/TFingerPrint.h"

namespace sonvera {

// The part of a fingerprint that the similarity reads — its length value and frames 0..26 —
// packed for a fast, exact similarity: the 432 band values as two bit planes (low and high bit,
// 64 values a word) and the 27 dominant classes as bytes. The band distance sum of d^2 follows
// from popcounts: with x = low bits differing and y = high bits differing,
// d^2 = 4y + x + 4 (x AND y) (+1 when a's two bits are equal, else -1); the dominant sum is a
// sum of absolute byte differences; the distance maps to the score with the plain formula's
// float roundings (a table for 27 frames), so scores are bit-identical to Similarity.
// Values out of range (a damaged cache entry) are remembered by the first frame holding one.
class TPackedPrint {
 public:
  static constexpr int kFrames = 27;
  static constexpr int kValues = kFrames * 16;        // 432
  static constexpr int kWords = (kValues + 63) / 64;  // 7

  TPackedPrint() = default;
  explicit TPackedPrint(const TFingerPrint& fp);
  // The compared frames taken whole frames later: frames first..first+26 of the fingerprint,
  // with its length value (the tolerant match's shifts; a print holds 29 frames of sound).
  TPackedPrint(const TFingerPrint& fp, int first);
  // From frames 0..26 given as compact-block slots (four bytes of 2-bit band values each) and
  // dominant classes, with a length value.
  TPackedPrint(int32_t lengthValue, std::span<const uint8_t, kFrames * 4> bandSlots,
               std::span<const uint8_t, kFrames> dominant);

  int32_t Length = 0;
  // The number of frames the similarity compares when this fingerprint comes first.
  uint8_t Count = 0;
  // The first of frames 0..26 with a value out of range; 27 when there is none.
  uint8_t FirstBadFrame = kFrames;
  // Padded to 8 words (the last always 0) so that they load as whole 256-bit vectors.
  alignas(32) std::array<uint64_t, 8> Low{};
  alignas(32) std::array<uint64_t, 8> High{};
  alignas(16) std::array<uint8_t, 32> Dominant{};

 private:
  template <class BandOf, class DominantOf>
  void Fill(BandOf bandOf, DominantOf dominantOf);
};

// Exactly Similarity(first, second) of the fingerprints the packed forms were made from.
float PackedSimilarity(const TPackedPrint& first, const TPackedPrint& second);

// The kernels that score two whole 27-frame prints; every one gives the same scores. The best
// one the processor runs is chosen at start: AVX-512 with per-lane popcounts (VPOPCNTDQ, BW),
// else AVX2 (popcounts by a nibble table), else the plain one.
enum class TCompareKernel { Plain, Avx2, Avx512 };
bool CompareKernelSupported(TCompareKernel kernel);
// Makes the kernel the one in use (benchmarks and tests); false, and nothing changes, when the
// processor lacks it. Not to be called while a compare runs.
bool SelectCompareKernel(TCompareKernel kernel);
TCompareKernel ActiveCompareKernel();
const char* CompareKernelName(TCompareKernel kernel);
// Puts the kernel in use back when it goes, however the scope ends (a failed test's early
// return included).
class TKeepCompareKernel {
 public:
  TKeepCompareKernel() : kept_(ActiveCompareKernel()) {}
  ~TKeepCompareKernel() { SelectCompareKernel(kept_); }
  TKeepCompareKernel(const TKeepCompareKernel&) = delete;
  TKeepCompareKernel& operator=(const TKeepCompareKernel&) = delete;

 private:
  TCompareKernel kept_;
};

// Eight packed prints laid out word by word (lane k of each row is print k), so that one print is
// scored against all eight at once, each lane's sum in its own place: no horizontal sums, and the
// one print's words are loaded once for the eight.
struct alignas(64) TPrintLanes {
  static constexpr int kLanes = 8;
  std::array<std::array<uint64_t, kLanes>, TPackedPrint::kWords> Low{};
  std::array<std::array<uint64_t, kLanes>, TPackedPrint::kWords> High{};
  // Eight dominant classes a word: Dominant[m][k] holds classes 8m..8m+7 of lane k's print.
  std::array<std::array<uint64_t, kLanes>, 4> Dominant{};

  void Set(int lane, const TPackedPrint& print);
  // Lane `lane`'s print (its length value and frame count are not kept here: they are left 0).
  TPackedPrint Get(int lane) const;
};

// One print made ready to be scored against lanes: its words, and for each the values whose two
// bits are equal, read straight from memory by the kernel.
struct alignas(64) TLaneProbe {
  TLaneProbe() = default;
  explicit TLaneProbe(const TPackedPrint& print);
  std::array<uint64_t, 8> Low{};
  std::array<uint64_t, 8> High{};
  std::array<uint64_t, 8> Equal{};
  std::array<uint64_t, 4> Dominant{};  // eight classes a word, as in TPrintLanes
};

// A few frames spread over a print, as one word of each bit plane (frame kCoarseFrames[i] in
// bits 16i..16i+15): what the tolerant match's screen for shifted copies reads.
constexpr std::array<int, 4> kCoarseFrames{3, 10, 17, 24};
struct TCoarsePrint {
  uint64_t Low = 0, High = 0;
  uint64_t Equal = 0;  // the values whose two bits are equal
  bool operator==(const TCoarsePrint&) const = default;
};
TCoarsePrint CoarseOf(const TPackedPrint& print);
// The band part of the distance over those frames: the sum of the squared band differences,
// by the lane kernel's popcounts (symmetric). Inline, so that callers built for the popcount
// instruction use it.
inline int CoarseDistance(const TCoarsePrint& a, const TCoarsePrint& b) {
  const uint64_t x = a.Low ^ b.Low, y = a.High ^ b.High;
  return std::popcount(x) + 4 * std::popcount(y & ~x) + 8 * std::popcount(x & y & a.Equal);
}

// A print whose 27 compared frames are all there and in range: its scores against another such
// print follow from the distance alone (Score27).
inline bool IsWholePrint(const TPackedPrint& p) {
  return p.Count == TPackedPrint::kFrames && p.FirstBadFrame == TPackedPrint::kFrames;
}
// Whether LaneDistances runs: the AVX-512 kernel is the one in use.
bool LaneKernelActive();
// The distance of `print` to each lane's print, both whole: out[k] is the distance whose
// Score27 is PackedSimilarity(print, lane k's print), bit for bit. Only while LaneKernelActive().
void LaneDistances(const TLaneProbe& print, const TPrintLanes& lanes, std::span<int32_t, 8> out);
// The score of a distance between two whole prints.
float Score27(int distance);
// The distance of two whole prints (Score27 of it is their PackedSimilarity), by the kernel in use.
int Distance27(const TPackedPrint& a, const TPackedPrint& b);
// The largest distance whose Score27 reaches `threshold`; -1 when none does. Scores never grow
// with the distance, so a pair reaches the threshold exactly when its distance is at most this.
int LargestDistanceReaching(double threshold);

}  // namespace sonvera
