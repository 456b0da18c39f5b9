#include "fingerprint/TOffsetPrints.h"

#include <algorithm>

namespace sonvera {

void TOffsetPrints::SetFrame(int print, int frame, const TFrameFeatures& f) {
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
    packed[size_t(k)] =
        TPackedPrint(lengthValue, std::span<const uint8_t, kSlotsSize>(p, kSlotsSize),
                     std::span<const uint8_t, kFrames>(p + kSlotsSize, size_t(kFrames)));
  }
  return packed;
}

float TolerantSimilarity(float plain, const TPackedPrint& a, std::span<const TPackedPrint> aOffsets,
                         const TPackedPrint& b, std::span<const TPackedPrint> bOffsets,
                         double threshold) {
  if (double(plain) < threshold - kPlainBand) return plain;
  float best = plain;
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

}  // namespace sonvera
