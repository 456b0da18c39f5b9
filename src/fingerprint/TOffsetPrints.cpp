/*
 * Holds a file's three offset prints as packed bytes, turns them into packed prints, and scores
 * the tolerant and whole-frame-shifted comparisons. TolerantSimilarity scores the middle prints
 * and then the rest only when earlier scores lie near the threshold. For shifts, MakeShiftPrints
 * gathers each file's prints and coarse forms once. ShiftScreen uses three coarse distances per
 * direction to pick directions, ShiftReaches scores the directions that pass and stops early, and
 * ShiftedSimilarity takes the best of all ten shifts.
 */
#include "fingerprint/TOffsetPrints.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace sonvera {

void TOffsetPrints::SetFrame(int print, int frame, const TFrameFeatures& f) {
  // Print k starts at byte 135k, with its frame slot at 4 x frame and its dominant class at 108 +
  // frame; the slot is zeroed first because bands are ORed in.
  uint8_t* p = stored_.data() + size_t(print) * kPrintSize;
  uint8_t* slot = p + 4 * size_t(frame);
  std::fill_n(slot, 4, uint8_t(0));
  for (int b = 0; b < kFeatureBands; ++b)
    slot[b / 4] = uint8_t(slot[b / 4] | (f.Bands[size_t(b)] & 3) << (6 - 2 * (b % 4)));
  p[kSlotsSize + size_t(frame)] = f.Dominant;
}

void TOffsetPrints::EncodeTo(std::span<uint8_t, kStoredSize> out) const {
  std::copy(stored_.begin(), stored_.end(), out.begin());
}

void TOffsetPrints::DecodeFrom(std::span<const uint8_t, kStoredSize> in) {
  std::copy(in.begin(), in.end(), stored_.begin());
}

std::array<TPackedPrint, kOffsetPrintCount> TOffsetPrints::Pack(int32_t lengthValue) const {
  std::array<TPackedPrint, kOffsetPrintCount> packed;
  for (int k = 0; k < kOffsetPrintCount; ++k) {
    const uint8_t* p = stored_.data() + size_t(k) * kPrintSize;
    // All three prints carry the same fingerprint length value.
    packed[size_t(k)] =
        TPackedPrint(lengthValue, std::span<const uint8_t, kSlotsSize>(p, kSlotsSize),
                     std::span<const uint8_t, kFrames>(p + kSlotsSize, size_t(kFrames)));
  }
  return packed;
}

float TolerantSimilarity(float plain, const TPackedPrint& a, std::span<const TPackedPrint> aOffsets,
                         const TPackedPrint& b, std::span<const TPackedPrint> bOffsets,
                         double threshold) {
  // Example at threshold 0.7: a plain score of 0.3 returns at once, and 0.4 brings in the middle
  // prints; a best of 0.44 then returns, while 0.5 scores the other four.
  if (double(plain) < threshold - kPlainBand) return plain;
  float best = plain;
  // Offset k of either file is scored against the other file's plain print; an empty span adds
  // nothing.
  const auto score = [&](size_t k) {
    if (k < aOffsets.size()) best = std::max(best, PackedSimilarity(aOffsets[k], b));
    if (k < bOffsets.size()) best = std::max(best, PackedSimilarity(bOffsets[k], a));
  };
  score(kMiddleOffset);
  if (double(best) < threshold - kMiddleBand) return best;
  for (size_t k = 0; k < size_t(kOffsetPrintCount); ++k)
    if (k != kMiddleOffset) score(k);
  return best;
}

bool MakeShiftPrints(const TPackedPrint& print, std::span<const TPackedPrint> offsets,
                     const std::array<TPackedPrint, 2>* later, TShiftPrints& out) {
  // All checks run before out is written, so a false answer leaves it unchanged.
  if (later == nullptr || offsets.size() != size_t(kOffsetPrintCount) || !IsWholePrint(print))
    return false;
  for (const TPackedPrint& p : offsets)
    if (!IsWholePrint(p)) return false;
  for (const TPackedPrint& p : *later)
    if (!IsWholePrint(p)) return false;
  std::copy(offsets.begin(), offsets.end(), out.Offsets.begin());
  out.Later = *later;
  out.Coarse[TShiftPrints::kPlain] = CoarseOf(print);
  out.Coarse[TShiftPrints::kLater1] = CoarseOf(out.Later[0]);
  out.Coarse[TShiftPrints::kLater2] = CoarseOf(out.Later[1]);
  for (size_t k = 0; k < offsets.size(); ++k)
    out.Coarse[TShiftPrints::kOffset0 + k] = CoarseOf(offsets[k]);
  return true;
}

int ShiftScreenReach(double threshold) {
  constexpr int kCoarseMax = 16 * 9 * int(kCoarseFrames.size());  // 576
  // coarse score = 1 - 2 distance / kCoarseMax
  const double reach = std::floor((1.0 - (threshold - kShiftBand)) * kCoarseMax / 2);
  return reach < 0 ? -1 : int(std::min(reach, double(kCoarseMax)));
}

// The screen's functions are built twice where the compiler can, with the processor's popcount
// instruction (chosen at load time) and plain, as the packed print's band sum is.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__SANITIZE_THREAD__)
#define SONVERA_POPCOUNT_CLONES __attribute__((target_clones("popcnt", "default")))
#else
#define SONVERA_POPCOUNT_CLONES
#endif

namespace {

[[gnu::always_inline]] inline int ScreenDistance(const TShiftPrints& a, const TShiftPrints& b,
                                                 bool aFirst) {
  using S = TShiftPrints;
  const TShiftPrints& x = aFirst ? a : b;  // the one whose sound starts first
  const TShiftPrints& y = aFirst ? b : a;
  // These are shifts of 1, 1.5 and 2 frames: y's middle print is half a frame late, so x two
  // frames later lines up with it at 1.5.
  return std::min({CoarseDistance(x.Coarse[S::kLater1], y.Coarse[S::kPlain]),
                   CoarseDistance(x.Coarse[S::kLater2], y.Coarse[S::kMiddle]),
                   CoarseDistance(x.Coarse[S::kLater2], y.Coarse[S::kPlain])});
}

// The smallest distance of the shifts with x's sound starting first (y's later by 1 to 2
// frames), stopping at the first within `enough`; with a screen, only of the shifts whose coarse
// distance lies within it (INT_MAX when none does).
[[gnu::always_inline]] inline int ShiftDistance(const TShiftPrints& x, const TPackedPrint& y,
                                                const TShiftPrints& yShifts, int enough,
                                                int screenReach = INT_MAX) {
  using S = TShiftPrints;
  // Stays INT_MAX when the screen skips every shift.
  int best = INT_MAX;
  const auto shift = [&](size_t later, const TPackedPrint& yPrint, size_t yCoarse) {
    if (best <= enough) return;
    // A shift one frame later is screened with x's kLater1 coarse form and one two frames later
    // with kLater2, each against the coarse form of the y print being scored.
    if (screenReach != INT_MAX && CoarseDistance(x.Coarse[later == 0 ? S::kLater1 : S::kLater2],
                                                 yShifts.Coarse[yCoarse]) > screenReach)
      return;
    best = std::min(best, Distance27(x.Later[later], yPrint));
  };
  // Five shifts: one and two frames later against y's print, then two frames later against each of
  // y's offset prints.
  shift(0, y, S::kPlain);
  shift(1, y, S::kPlain);
  for (size_t k = 0; k < yShifts.Offsets.size(); ++k) shift(1, yShifts.Offsets[k], S::kOffset0 + k);
  return best;
}

}  // namespace

int ShiftScreenDistance(const TShiftPrints& a, const TShiftPrints& b, bool aFirst) {
  return ScreenDistance(a, b, aFirst);
}

SONVERA_POPCOUNT_CLONES unsigned ShiftScreen(const TShiftPrints& a, const TShiftPrints& b,
                                             int screenReach) {
  // Each direction that passes sets its bit, so both passing give 3.
  return (ScreenDistance(a, b, true) <= screenReach ? kAFirst : 0u) |
         (ScreenDistance(a, b, false) <= screenReach ? kBFirst : 0u);
}

SONVERA_POPCOUNT_CLONES bool ShiftReaches(const TPackedPrint& a, const TShiftPrints& aShifts,
                                          const TPackedPrint& b, const TShiftPrints& bShifts,
                                          unsigned directions, int reach, int screenReach) {
  // The second direction is scored only when the first does not reach.
  return ((directions & kAFirst) != 0 &&
          ShiftDistance(aShifts, b, bShifts, reach, screenReach) <= reach) ||
         ((directions & kBFirst) != 0 &&
          ShiftDistance(bShifts, a, aShifts, reach, screenReach) <= reach);
}

float ShiftedSimilarity(const TPackedPrint& a, const TShiftPrints& aShifts, const TPackedPrint& b,
                        const TShiftPrints& bShifts) {
  // Passing -1 as enough turns off the early stop for distances of zero or more, and the default
  // screen scores every shift, so this is the best of all ten.
  return Score27(
      std::min(ShiftDistance(aShifts, b, bShifts, -1), ShiftDistance(bShifts, a, aShifts, -1)));
}

}  // namespace sonvera
