#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "fingerprint/Spectrum.h"
#include "fingerprint/TFingerprintWork.h"
#include "fingerprint/TPackedPrint.h"

namespace sonvera {

// Two copies of a recording whose sound starts at different points of the frame grid (an
// encoder's delay or priming, a fade-in that crosses the silence level later in a quieter copy)
// cut their frames from different stretches of sound and may score far apart. Offset prints are
// the fingerprint's compared frames taken again a quarter, half and three quarters of a frame
// after the first audible sample: one copy's offset print then lines up with the other's
// fingerprint to within an eighth of a frame.
constexpr int kOffsetPrintCount = 3;
constexpr std::array<int32_t, kOffsetPrintCount> kPrintOffsets{2048, 4096, 6144};
static_assert(kPrintOffsets.back() <= kOffsetSamples);
// The middle one, half a frame late, lines up to a quarter frame any shift the others do.
constexpr size_t kMiddleOffset = 1;

// A file's offset prints: the frames the similarity compares (27), each as 16 band values and a
// dominant class. The length value is the fingerprint's and is not held here.
//
// Stored form, 405 bytes: for each of the three prints (2048, 4096, 6144 samples late) 135 bytes:
//   0  108  27 frame slots of 4 bytes, band values as in the compact block (band 1 in bits 7-6
//           of byte 0 ... band 16 in bits 1-0 of byte 3)
//  108  27  27 dominant classes, a byte each (0..63; anything else makes the print score 0)
class TOffsetPrints {
 public:
  static constexpr int kFrames = TPackedPrint::kFrames;
  static constexpr size_t kSlotsSize = size_t(kFrames) * 4;
  static constexpr size_t kPrintSize = kSlotsSize + size_t(kFrames);
  static constexpr size_t kStoredSize = kPrintSize * kOffsetPrintCount;
  using TStored = std::array<uint8_t, kStoredSize>;

  void SetFrame(int print, int frame, const TFrameFeatures& features);

  void EncodeTo(std::span<uint8_t, kStoredSize> out) const;
  void DecodeFrom(std::span<const uint8_t, kStoredSize> in);

  // The packed prints for the similarity, with the fingerprint's length value.
  std::array<TPackedPrint, kOffsetPrintCount> Pack(int32_t lengthValue) const;

  bool operator==(const TOffsetPrints&) const = default;

 private:
  TStored stored_{};
};

// How far below the threshold a pair's scores may lie for the offset prints to be worth scoring.
// Measured on the development corpus and on its recordings cut 0.25 s and 0.5 s into the music,
// re-encoded as WMA and faded in (bench/make-shifted-corpus): of the pairs the offset prints
// lifted to a threshold of 0.6 to 0.8, none had a plain score more than 0.26 below it, nor a
// best of plain and middle prints more than 0.13 below it. The bands keep a margin over both.
constexpr double kPlainBand = 0.35;
constexpr double kMiddleBand = 0.25;

// The tolerant score of a pair whose plain score (PackedSimilarity(a, b)) is given: the best of
// it and of every offset print of either file against the other's fingerprint (a file without
// offset prints, an empty span, adds none). Scored in two steps to keep the cost down: only a
// plain score within kPlainBand below the threshold brings in the middle prints (half a frame
// late, which line up to a quarter frame any shift the others do), and only a best score within
// kMiddleBand below it the other four. A score that reaches the threshold is always the best
// of all seven.
float TolerantSimilarity(float plain, const TPackedPrint& a, std::span<const TPackedPrint> aOffsets,
                         const TPackedPrint& b, std::span<const TPackedPrint> bOffsets,
                         double threshold);

// Copies whose sound starts a second or two apart: the tolerant match also shifts whole frames.
// With b's sound starting d frames after a's, a's prints one and two frames later line up with
// b's print (d = 1, 2) and with b's offset prints (d = 1.25, 1.5, 1.75); the offset prints cover
// 0 < d < 1; and the same with a and b swapped. Together they reach any start difference from 0
// to 2 frames (2.05 s) to within an eighth of a frame.
//
// What a file brings to the shifts: its print, offset prints and shifted prints, all whole (a
// file lacking any of them takes no part), and their coarse forms for the screen.
struct TShiftPrints {
  // The coarse forms: plain, one and two frames later, and the three offset prints (the middle
  // one is kMiddle).
  static constexpr int kCoarse = 6;
  static constexpr size_t kPlain = 0, kLater1 = 1, kLater2 = 2, kOffset0 = 3,
                          kMiddle = kOffset0 + kMiddleOffset;
  std::array<TPackedPrint, kOffsetPrintCount> Offsets;
  std::array<TPackedPrint, 2> Later;  // one and two frames later
  std::array<TCoarsePrint, kCoarse> Coarse;
};
// The file's shift prints; false when one of them is missing or not whole.
bool MakeShiftPrints(const TPackedPrint& print, std::span<const TPackedPrint> offsets,
                     const std::array<TPackedPrint, 2>* later, TShiftPrints& out);

// How far below the threshold a shifted pair's coarse score may lie for its shifts to be scored:
// the screen. A coarse score is 1 - distance / 288 over the four coarse frames' bands. The
// screen compares the shifts that line up to a quarter frame (1, 1.5 and 2 frames, both ways),
// the best of those six distances.
constexpr double kShiftBand = 0.15;
// The largest best coarse distance that passes the screen for a threshold.
int ShiftScreenReach(double threshold);
// The best of a direction's three coarse distances: with a's sound first (b's later), a's later
// prints against b's print and middle offset print; else the same with a and b swapped.
int ShiftScreenDistance(const TShiftPrints& a, const TShiftPrints& b, bool aFirst);
// The directions of a pair that pass the screen: bit kAFirst, bit kBFirst.
constexpr unsigned kAFirst = 1, kBFirst = 2;
unsigned ShiftScreen(const TShiftPrints& a, const TShiftPrints& b, int screenReach);
// Whether one of the five whole-frame shifts of each direction in `directions` lies within
// `reach` (LargestDistanceReaching of the threshold); only the shifts whose own coarse distance
// passes the screen (screenReach) are scored.
bool ShiftReaches(const TPackedPrint& a, const TShiftPrints& aShifts, const TPackedPrint& b,
                  const TShiftPrints& bShifts, unsigned directions, int reach, int screenReach);
// The best score of the ten shifts, both directions.
float ShiftedSimilarity(const TPackedPrint& a, const TShiftPrints& aShifts, const TPackedPrint& b,
                        const TShiftPrints& bShifts);

}  // namespace sonvera
