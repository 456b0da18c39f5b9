/*
 * Stores a file's measured quality in 8 fixed bytes and reads it back, turns it into display text,
 * and ranks it. DecodeFrom rejects bytes that EncodeTo never writes, and QualityRank orders
 * results by genuine verdict first, then bandwidth, then whether the second channel is real.
 */
#include "fingerprint/TQuality.h"

#include <cstdio>

#include "base/ByteCoding.h"

namespace sonvera {

void TQuality::EncodeTo(std::span<uint8_t, kStoredSize> out) const {
  PutLE<uint32_t>(out.data(), BandwidthHz);
  out[4] = uint8_t(Verdict);
  out[5] = UsedBits;
  out[6] = MonoAsStereo ? 1 : 0;
  out[7] = 0;
}

bool TQuality::DecodeFrom(std::span<const uint8_t, kStoredSize> in) {
  *this = {};
  // Verdicts above BandLimited, more than 32 bits, a flag byte other than 0 or 1, or a nonzero
  // reserved byte cannot come from EncodeTo.
  if (in[4] > uint8_t(TQualityVerdict::BandLimited) || in[5] > 32 || in[6] > 1 || in[7] != 0)
    return false;
  BandwidthHz = GetLE<uint32_t>(in.data());
  Verdict = TQualityVerdict(in[4]);
  UsedBits = in[5];
  MonoAsStereo = in[6] != 0;
  return true;
}

std::string_view VerdictText(TQualityVerdict verdict) {
  switch (verdict) {
    case TQualityVerdict::Genuine:
      return "genuine";
    case TQualityVerdict::LossyOrigin:
      return "lossy origin";
    case TQualityVerdict::Upsampled:
      return "upsampled";
    case TQualityVerdict::Unsure:
      return "unsure";
    case TQualityVerdict::BandLimited:
      return "band-limited";
    case TQualityVerdict::None:
      break;
  }
  return "";
}

std::string QualityText(const TQuality& quality) {
  if (!quality.Measured()) return "";
  char khz[32];
  std::snprintf(khz, sizeof khz, "%.1f kHz", quality.BandwidthHz / 1000.0);
  std::string text = khz;
  if (quality.Verdict != TQualityVerdict::None)
    text += std::string(", ") + std::string(VerdictText(quality.Verdict));
  if (quality.MonoAsStereo) text += ", mono as stereo";
  return text;
}

uint32_t QualityRank(const TQuality& quality) {
  if (!quality.Measured()) return 0;
  // The genuine bonus sits far above the bandwidth part for audio bandwidths, so it always wins.
  const uint32_t genuine = quality.Verdict == TQualityVerdict::Genuine ? 1u << 24 : 0u;
  // Bandwidth steps count double, so the channel bonus never outweighs a 500 Hz step. For example,
  // genuine at 21900 Hz with a true second channel gives 16777216 + 86 + 2.
  return genuine + (quality.BandwidthHz / 500) * 2 + (quality.MonoAsStereo ? 1 : 2);
}

}  // namespace sonvera
