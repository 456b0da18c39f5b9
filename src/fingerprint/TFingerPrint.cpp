/*
 * Moves a fingerprint between its compact block, its expanded arrays and its 5924-byte stream
 * form, and scores two expanded fingerprints. Write and Read handle the fields in the same
 * little-endian order, so they must change together. Similarity takes the frame count from the
 * first fingerprint's Length, sums squared band differences and absolute dominant differences over
 * those frames, returns 0 on any out-of-range value, and maps the distance to 0..1 through
 * ScoreOfDistance.
 */
#include "fingerprint/TFingerPrint.h"

#include <cmath>
#include <cstdlib>

#include "base/ByteCoding.h"

namespace sonvera {
namespace {

constexpr int kMaxCompareFrames = 27;
constexpr int kExpandedDominantGroups = 8;

}  // namespace

void TFingerPrint::Expand(const TCompactBlock& block) {
  Length = GetLE<int32_t>(block.data() + kCompactLengthAt);
  AvgDominant = GetLE<int16_t>(block.data() + kCompactAvgDominantAt);
  AvgBandValue = GetLE<int16_t>(block.data() + kCompactAvgBandAt);
  // Each slot's four bytes hold four 2-bit values apiece, highest bits first, so byte n fills
  // bands 4n..4n+3; all 87 slots are read, including those a compact block leaves at zero.
  for (int slot = 0; slot < kFrameSlots; ++slot) {
    for (int byte = 0; byte < 4; ++byte) {
      const uint8_t b = block[kCompactBandsAt + size_t(4 * slot + byte)];
      auto& bands = Bands[size_t(slot)];
      bands[size_t(4 * byte)] = b >> 6;
      bands[size_t(4 * byte + 1)] = (b >> 4) & 3;
      bands[size_t(4 * byte + 2)] = (b >> 2) & 3;
      bands[size_t(4 * byte + 3)] = b & 3;
    }
  }
  // Only the first 32 classes are unpacked below; the fill keeps later entries from holding values
  // left by an earlier Expand.
  Dominant.fill(0);
  for (int g = 0; g < kExpandedDominantGroups; ++g) {
    const uint8_t* p = block.data() + kCompactDominantAt + 3 * g;
    // Three bytes carry four 6-bit classes: the bytes 0x04 0x20 0xC3 give 1, 2, 3, 3.
    Dominant[size_t(4 * g)] = p[0] >> 2;
    Dominant[size_t(4 * g + 1)] = (p[0] & 3) << 4 | p[1] >> 4;
    Dominant[size_t(4 * g + 2)] = (p[1] & 15) << 2 | p[2] >> 6;
    Dominant[size_t(4 * g + 3)] = p[2] & 63;
  }
}

// The fields lie at offsets 0, 4 and 6, the bands from 8, and the dominant classes from 8 + 87 x
// 16 x 4 = 5576, ending at 5924 = kStreamSize.
void TFingerPrint::Write(std::span<uint8_t, kStreamSize> out) const {
  uint8_t* p = out.data();
  PutLE(p, Length);
  PutLE(p + 4, AvgDominant);
  PutLE(p + 6, AvgBandValue);
  p += 8;
  for (const auto& frame : Bands)
    for (int32_t v : frame) PutLE(p, v), p += 4;
  for (int32_t v : Dominant) PutLE(p, v), p += 4;
}

std::string TFingerPrint::Write() const {
  std::string out(kStreamSize, '\0');
  Write(std::span<uint8_t, kStreamSize>(reinterpret_cast<uint8_t*>(out.data()), kStreamSize));
  return out;
}

void TFingerPrint::Read(std::span<const uint8_t, kStreamSize> in) {
  const uint8_t* p = in.data();
  Length = GetLE<int32_t>(p);
  AvgDominant = GetLE<int16_t>(p + 4);
  AvgBandValue = GetLE<int16_t>(p + 6);
  p += 8;
  for (auto& frame : Bands)
    for (int32_t& v : frame) v = GetLE<int32_t>(p), p += 4;
  for (int32_t& v : Dominant) v = GetLE<int32_t>(p), p += 4;
}

bool TFingerPrint::ValuesInRange() const {
  for (const auto& frame : Bands)
    for (int32_t v : frame)
      if (v < 0 || v > 3) return false;
  for (int32_t v : Dominant)
    if (v < 0 || v > 63) return false;
  return true;
}

int CompareFrameCount(int32_t lengthValue) {
  // Every fingerprint the system makes has a length value of at least 900 (29.3 frames).
  if (lengthValue >= 900) return kMaxCompareFrames;
  // Example: 600 x 0.9765625 / 30 = 19.53, which rounds under the current rounding mode to 20
  // frames; a negative or tiny value gives 0.
  const double count = std::nearbyint(double(lengthValue) * 0.9765625 / 30);
  if (count <= 0) return 0;
  return count > kMaxCompareFrames ? kMaxCompareFrames : int(count);
}

namespace {

// The distance parts over `frames` frames: the sum of squared band differences, the sum of
// absolute dominant differences, and the OR of every value (to tell a damaged entry). Unsigned
// arithmetic, so that values of a damaged entry cannot overflow. Written for a fixed count so the
// compiler can unroll and vectorise the common case.
struct TDistanceParts {
  uint32_t Squares = 0, DominantSum = 0, BandBits = 0, DominantBits = 0;
};

template <int Frames>
TDistanceParts DistanceParts(const TFingerPrint& a, const TFingerPrint& b, int frames = Frames) {
  TDistanceParts p;
  const auto* fa = reinterpret_cast<const uint32_t*>(a.Bands.data());
  const auto* fb = reinterpret_cast<const uint32_t*>(b.Bands.data());
  const int values = (Frames > 0 ? Frames : frames) * TFingerPrint::kBandsPerFrame;
  for (int k = 0; k < values; ++k) {
    const uint32_t x = fa[k], y = fb[k];
    p.BandBits |= x | y;
    // Differences wrap modulo 2^32, but their squares still come out right for small values: 1 - 3
    // = 0xFFFFFFFE, whose square is 4.
    const uint32_t d = x - y;
    p.Squares += d * d;
  }
  const auto* da = reinterpret_cast<const uint32_t*>(a.Dominant.data());
  const auto* db = reinterpret_cast<const uint32_t*>(b.Dominant.data());
  for (int i = 0; i < (Frames > 0 ? Frames : frames); ++i) {
    const uint32_t x = da[i], y = db[i];
    p.DominantBits |= x | y;
    const uint32_t d = x - y;
    // Branch-free absolute value: negative is all ones when d's top bit is set, and then (d ^
    // negative) - negative is -d; 5 - 9 gives 4.
    const uint32_t negative = 0u - (d >> 31);
    p.DominantSum += (d ^ negative) - negative;
  }
  return p;
}

}  // namespace

int QuarterRounded(uint32_t n) {
  uint32_t q = n >> 2;
  const uint32_t r = n & 3;
  // Examples: 6 gives 2 (1.5 rounds up to even), 10 gives 2 (2.5 rounds down to even), and 7 gives
  // 2.
  if (r > 2 || (r == 2 && (q & 1) != 0)) ++q;
  return int(q);
}

float ScoreOfDistance(int distance, int count) {
  // 144 is 16 bands each differing by at most 3, squared; for 27 frames Dmax = 3888 + 425 = 4313,
  // and any distance of half that or more scores 0.
  const int maxDistance = 144 * count + QuarterRounded(uint32_t(63 * count));
  const float ratio = float(double(distance) / maxDistance);
  const float score = float((0.5 - double(ratio)) * 2);
  if (score >= 1.0f) return 1.0f;
  if (score <= 0.0f) return 0.0f;
  return score;
}

float Similarity(const TFingerPrint& a, const TFingerPrint& b) {
  const int count = CompareFrameCount(a.Length);
  if (count == 0) return 0.0f;
  const TDistanceParts p = count == kMaxCompareFrames ? DistanceParts<kMaxCompareFrames>(a, b)
                                                      : DistanceParts<0>(a, b, count);
  // A band value outside 0..3 or a class outside 0..63, negative ones included, sets a bit above
  // the mask in the ORed values.
  if ((p.BandBits & ~3u) != 0 || (p.DominantBits & ~63u) != 0) return 0.0f;
  // D = H[1] + 4 H[2] + 9 H[3] + R, the band part being the sum of squared differences.
  return ScoreOfDistance(int(p.Squares) + QuarterRounded(p.DominantSum), count);
}

}  // namespace sonvera
