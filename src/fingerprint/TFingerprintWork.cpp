/*
 * Collects the first sound of a file and turns it into a compact block. Accumulate skips leading
 * silence and copies samples into a fixed buffer until kept_ are held. Finish checks the minimums,
 * writes the length value, fills the offset prints if they are wanted, and then runs Extract.
 * Extract packs the band values and dominant classes of 29 frames and computes the two averages.
 * Reset returns a record to its starting state for the next file.
 */
#include "fingerprint/TFingerprintWork.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "base/ByteCoding.h"
#include "fingerprint/TFFT.h"
#include "fingerprint/TOffsetPrints.h"

namespace sonvera {
// Classes must be 0..63, because a higher one would overlap its neighbour's bits.
void PackDominant(std::span<const uint8_t, kDominantSlots> c,
                  std::span<uint8_t, kCompactDominantSize> area) {
  for (size_t g = 0; g < kDominantSlots / 4; ++g) {
    const uint8_t c0 = c[4 * g], c1 = c[4 * g + 1], c2 = c[4 * g + 2], c3 = c[4 * g + 3];
    area[3 * g] = uint8_t(c0 << 2 | c1 >> 4);
    area[3 * g + 1] = uint8_t((c1 & 15) << 4 | c2 >> 2);
    area[3 * g + 2] = uint8_t((c2 & 3) << 6 | c3);
  }
}

// Sized for the largest kept_ and zero-filled, so samples that were never held read as silence.
TFingerprintWork::TFingerprintWork()
    : samples_(size_t(kSamplesKept + kOffsetSamples), 0.0f), frame_(size_t(kFrameSize), 0.0f) {}

void TFingerprintWork::Reset() {
  soundSeen_ = false;
  held_ = 0;
  kept_ = kSamplesKept;
  block_.fill(0);
  std::fill(samples_.begin(), samples_.end(), 0.0f);
}

bool TFingerprintWork::Accumulate(std::span<const float> samples) {
  // Every sample is checked before any state changes, so a throw leaves the record as it was.
  for (float v : samples)
    if (!std::isfinite(v)) throw std::runtime_error("Invalid floating point operation.");
  if (!soundSeen_) {
    const auto first = std::find_if(samples.begin(), samples.end(),
                                    [](float v) { return std::fabs(v) >= kSilenceLevel; });
    if (first == samples.end()) return true;
    soundSeen_ = true;
    samples = samples.subspan(size_t(first - samples.begin()));
  }
  // Example: with kept_ 240000 and held_ 239000, a call with 5000 samples takes 1000 of them and
  // returns false.
  if (held_ >= kept_) return false;
  const size_t take = std::min(samples.size(), size_t(kept_ - held_));
  std::copy_n(samples.begin(), take, samples_.begin() + held_);
  held_ += int32_t(take);
  return held_ < kept_;
}

bool TFingerprintWork::Finish(int32_t lengthValue, TCompactBlock& out, TFFT& fft,
                              TOffsetPrints* offsets, int32_t minHeld) {
  if (lengthValue < kMinLengthValue || !soundSeen_ || held_ < minHeld) return false;
  PutLE(block_.data() + kCompactLengthAt, lengthValue);
  // The offsets come first: Extract hands AnalyseFrame spans of samples_ itself, while the offset
  // frames are copies in frame_.
  if (offsets != nullptr) ExtractOffsets(*offsets, fft);
  Extract(fft);
  out = block_;
  return true;
}

void TFingerprintWork::ExtractOffsets(TOffsetPrints& offsets, TFFT& fft) {
  for (int k = 0; k < kOffsetPrintCount; ++k) {
    for (int i = 0; i < TOffsetPrints::kFrames; ++i) {
      // Example: print 1, frame 2 starts at 4096 + 2 x 8192 = 20480.
      const size_t start = size_t(kPrintOffsets[size_t(k)]) + size_t(i) * kFrameSize;
      std::copy_n(samples_.begin() + ptrdiff_t(start), kFrameSize, frame_.begin());
      offsets.SetFrame(k, i, AnalyseFrame(frame_, table_, fft));
    }
  }
}

void TFingerprintWork::Extract(TFFT& fft) {
  std::array<int, 4> histogram{};
  std::array<uint8_t, kDominantSlots> dominant{};
  int sum = 0;
  // Clearing from byte 4 keeps the length value that Finish wrote; the slot bytes are ORed into
  // below, so they must start at zero.
  std::fill(block_.begin() + kCompactAvgBandAt, block_.end(), uint8_t(0));
  uint8_t* slots = block_.data() + kCompactBandsAt;
  for (int i = 0; i < kFrameCount; ++i) {
    const std::span<float> frame(samples_.data() + size_t(i) * kFrameSize, kFrameSize);
    const TFrameFeatures f = AnalyseFrame(frame, table_, fft);
    uint8_t* slot = slots + 4 * i;
    for (int b = 0; b < kFeatureBands; ++b) {
      ++histogram[f.Bands[size_t(b)]];
      // Band b goes to byte b / 4 at shift 6 - 2(b % 4), so band index 5 lands in bits 5-4 of byte
      // 1.
      slot[b / 4] = uint8_t(slot[b / 4] | f.Bands[size_t(b)] << (6 - 2 * (b % 4)));
    }
    dominant[size_t(i)] = f.Dominant;
    sum += f.Dominant;
  }
  PackDominant(dominant, std::span<uint8_t, kCompactDominantSize>(
                             block_.data() + kCompactDominantAt, kCompactDominantSize));

  // Example: a dominant sum of 290 over 29 frames stores 300, and a weighted band sum of 696 over
  // 464 values stores 450.
  const float avgDominant = float(double(sum) / kFrameCount);
  PutLE(block_.data() + kCompactAvgDominantAt, int16_t(std::nearbyint(double(avgDominant) * 30)));
  const float avgBand = float(double(histogram[1] + 2 * histogram[2] + 3 * histogram[3]) /
                              (kFeatureBands * kFrameCount));
  PutLE(block_.data() + kCompactAvgBandAt, int16_t(std::nearbyint(double(avgBand) * 300)));
}

}  // namespace sonvera
