#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace sonvera {

// What the sound of a lossless file or a high sample rate says of where it came from.
enum class TQualityVerdict : uint8_t {
  None = 0,         // a lossy format, or too little sound to tell: the bandwidth alone
  Genuine = 1,      // content up to (near) the Nyquist frequency
  LossyOrigin = 2,  // a sharp cut far below the Nyquist frequency, as lossy encoders make
  Upsampled = 3,    // content ends at a lower sample rate's Nyquist frequency
  // A sharp cut where both an anti-alias filter and a lossy encoder may cut, with nothing else
  // that tells them apart.
  Unsure = 4,
  BandLimited = 5,  // content fades out well below the Nyquist frequency, with no cut to name
};

// What the first 30 s of a file's sound really hold, measured from its samples at their own
// rate: how far up the spectrum the content reaches, what that says of a lossless file's
// origin, how many bits of integer samples carry sound, and whether two channels are one.
struct TQuality {
  uint32_t BandwidthHz = 0;  // 0: not measured
  TQualityVerdict Verdict = TQualityVerdict::None;
  uint8_t UsedBits = 0;  // integer samples: the bits in use; 0 for other samples
  bool MonoAsStereo = false;

  bool Measured() const { return BandwidthHz != 0; }
  bool operator==(const TQuality&) const = default;

  // Stored form, little-endian: BandwidthHz (4), Verdict (1), UsedBits (1), flags (1: bit 0
  // mono as stereo), reserved (1, zero).
  static constexpr size_t kStoredSize = 8;
  void EncodeTo(std::span<uint8_t, kStoredSize> out) const;
  // False (and nothing measured) for bytes no EncodeTo wrote.
  bool DecodeFrom(std::span<const uint8_t, kStoredSize> in);
};

// "genuine", "lossy origin", "upsampled", "unsure", "band-limited"; "" for None.
std::string_view VerdictText(TQualityVerdict verdict);
// The grid's and the exports' text: "16.1 kHz", "21.9 kHz, genuine", "11.0 kHz, upsampled",
// with ", mono as stereo" when it is; "" when not measured.
std::string QualityText(const TQuality& quality);
// A rank of the real quality, higher is better: genuine lossless first, then by bandwidth in
// steps of 500 Hz (copies of one source differ by less), a true second channel above a copied
// one; 0 when not measured.
uint32_t QualityRank(const TQuality& quality);

}  // namespace sonvera
