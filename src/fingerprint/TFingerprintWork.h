#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "fingerprint/Spectrum.h"

namespace sonvera {

class TFFT;
class TOffsetPrints;

constexpr int kSamplesKept = 240000;                    // 30 s at 8000 Hz
constexpr int kFrameCount = kSamplesKept / kFrameSize;  // 29
constexpr int kMinSamplesHeld = 80000;
// The least sound a short file (one compared only when asked) must hold: 5 s.
constexpr int kShortSamplesHeld = 40000;
// The samples kept beyond those for the offset prints (TOffsetPrints.h), 3/4 of a frame.
constexpr int kOffsetSamples = 6144;
constexpr int kMinLengthValue = 30;
constexpr int kFrameSlots = 87;
constexpr int kDominantSlots = 88;
constexpr size_t kCompactSize = 422;
// Samples quieter than this (just below 1/32768) before the first louder one are silence.
constexpr float kSilenceLevel = 3.0517578124e-5f;

// The compact block, little-endian:
//   0    4  length value (Duration x 30), signed 32-bit
//   4    2  average band value x 300, signed 16-bit
//   6    2  average dominant class x 30, signed 16-bit
//   8  348  87 frame slots of 4 bytes: band 1 in bits 7-6 of byte 0, band 2 in bits 5-4, band 3
//           in bits 3-2, band 4 in bits 1-0, bands 5-8 in byte 1, 9-12 in byte 2, 13-16 in
//           byte 3; slots 29..86 are 0
//  356  66  dominant classes of 88 slots, 6 bits each, in 22 groups of four packed into three
//           bytes: c0 << 2 | c1 >> 4; (c1 & 15) << 4 | c2 >> 2; (c2 & 3) << 6 | c3
using TCompactBlock = std::array<uint8_t, kCompactSize>;
// Where the parts of a compact block lie (the layout above).
constexpr size_t kCompactLengthAt = 0;
constexpr size_t kCompactAvgBandAt = 4;
constexpr size_t kCompactAvgDominantAt = 6;
constexpr size_t kCompactBandsAt = 8;
constexpr size_t kCompactDominantAt = 356;
constexpr size_t kCompactDominantSize = 66;

// The fingerprint work record: collects the first 30 seconds of sound of a file and turns them
// into a compact block. Lent by TPIDPool, which resets it.
class TFingerprintWork {
 public:
  TFingerprintWork();

  // Back to the state of a new record: nothing held, no sound seen, buffers zero-filled, no
  // offset prints wanted.
  void Reset();

  // Keeps kOffsetSamples more samples, for the offset prints Finish can make.
  void KeepOffsetSamples() { kept_ = kSamplesKept + kOffsetSamples; }

  // Takes samples; skips leading silence (samples below kSilenceLevel before the first louder
  // one) and keeps at most kSamplesKept (plus kOffsetSamples when asked). Answers whether more
  // samples are wanted. Throws std::runtime_error on a non-finite sample.
  bool Accumulate(std::span<const float> samples);

  // Extracts the fingerprint with the given length value and copies the block to out; with
  // offsets, also the offset prints (from the samples held; missing ones count as silence).
  // Answers false, leaving both unchanged, when the length value is below 30, no sound was seen
  // or fewer than minHeld samples are held.
  bool Finish(int32_t lengthValue, TCompactBlock& out, TFFT& fft, TOffsetPrints* offsets = nullptr,
              int32_t minHeld = kMinSamplesHeld);

  bool SoundSeen() const { return soundSeen_; }
  int32_t Held() const { return held_; }
  const TCompactBlock& Block() const { return block_; }
  const TBandTable& Tables() const { return table_; }
  std::span<const float> Samples() const { return samples_; }

 private:
  void Extract(TFFT& fft);
  // Reads the samples only (the fingerprint's extraction windows them in place).
  void ExtractOffsets(TOffsetPrints& offsets, TFFT& fft);

  TBandTable table_;
  std::vector<float> samples_;
  std::vector<float> frame_;  // one frame copied for the offset prints
  int32_t kept_ = kSamplesKept;
  bool soundSeen_ = false;
  int32_t held_ = 0;
  TCompactBlock block_{};
};

// Packs 88 dominant classes (0..63) into the 66-byte area and reads the first groups back.
void PackDominant(std::span<const uint8_t, kDominantSlots> classes,
                  std::span<uint8_t, kCompactDominantSize> area);

}  // namespace sonvera
