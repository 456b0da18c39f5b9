/*
 * Scores pairs of packed fingerprints: the constructors pack band values into two bit planes and
 * dominant classes into bytes through Fill, and a distance is the popcount sum of squared band
 * differences plus QuarterRounded of the dominant sum. At static initialization BestKernel picks
 * the best kernel the processor supports and stores it, with its function pointer, in gKernel and
 * gDistance27, which Distance27, PackedSimilarity and LaneDistances read on every call and
 * SelectCompareKernel rewrites. Whole 27-frame pairs turn a distance into a score through a table
 * built once, while shorter compares mask their last word and call ScoreOfDistance. TPrintLanes
 * and TLaneProbe transpose prints so the AVX-512 lane kernel scores one probe against eight
 * prints.
 */
#include "fingerprint/TPackedPrint.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

#include "base/Avx512Warnings.h"
#define SONVERA_HAVE_AVX2_PATH 1
#include "fingerprint/LaneKernel.h"
#endif

namespace sonvera {
namespace {

// Each frame has 16 band values in 0..3, so at most 16 x 9 = 144 from squares, and any distance
// two packed prints give falls in 0..kMaxDistance.
constexpr int kMaxDistance = 144 * 27 + 425;  // 4313, with 63 x 27 / 4 = 425.25 -> 425

// The score of every distance 0..4313 for 27 frames, by the plain formula's roundings.
const std::vector<float>& ScoreTable() {
  // A function-local static, so the table is built on the first call and only once, even when
  // several threads call at the same time.
  static const std::vector<float> table = [] {
    std::vector<float> t(kMaxDistance + 1);
    for (int d = 0; d <= kMaxDistance; ++d) t[size_t(d)] = ScoreOfDistance(d, 27);
    return t;
  }();
  return table;
}

// The sum of |a - b| over the first `frames` dominant classes.
uint32_t DominantSum(const TPackedPrint& a, const TPackedPrint& b, int frames) {
#if defined(__SSE2__)
  // Only the whole-print case takes this path, because it relies on the padding bytes being equal
  // in both prints.
  if (frames == TPackedPrint::kFrames) {  // bytes 27..31 are 0 in both
    const __m128i a0 = _mm_load_si128(reinterpret_cast<const __m128i*>(a.Dominant.data()));
    const __m128i b0 = _mm_load_si128(reinterpret_cast<const __m128i*>(b.Dominant.data()));
    const __m128i a1 = _mm_load_si128(reinterpret_cast<const __m128i*>(a.Dominant.data() + 16));
    const __m128i b1 = _mm_load_si128(reinterpret_cast<const __m128i*>(b.Dominant.data() + 16));
    // Each SAD leaves two 64-bit partial sums, one per 8-byte half, so adding the two registers
    // lane by lane gives two sums that the next line adds together.
    const __m128i s = _mm_add_epi64(_mm_sad_epu8(a0, b0), _mm_sad_epu8(a1, b1));
    return uint32_t(_mm_cvtsi128_si32(s) + _mm_cvtsi128_si32(_mm_srli_si128(s, 8)));
  }
#endif
  // Used for frame counts below 27, where the padding trick does not hold because the bytes
  // between frames and 27 may differ.
  uint32_t sum = 0;
  for (int i = 0; i < frames; ++i) {
    const int d = int(a.Dominant[size_t(i)]) - int(b.Dominant[size_t(i)]);
    sum += uint32_t(d < 0 ? -d : d);
  }
  return sum;
}

// The band part of the distance over all 27 frames, word by word; built twice where the
// compiler can: with the processor's popcount instruction, chosen at load time, and plain.
// Not under ThreadSanitizer: the chooser runs while the program loads, before its runtime.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("popcnt", "default")))
#endif
int BandSquares(const TPackedPrint& a, const TPackedPrint& b) {
  // Per value with a's bits equal, for example a = 0 and b = 3: x = y = 1, giving 4 + 1 + 4 = 9.
  // With a's bits unequal, for example a = 1 and b = 2, it gives 4 + 1 - 4 = 1.
  int squares = 0;
  for (int w = 0; w < TPackedPrint::kWords; ++w) {
    const uint64_t x = a.Low[size_t(w)] ^ b.Low[size_t(w)];
    const uint64_t y = a.High[size_t(w)] ^ b.High[size_t(w)];
    // Set only where both bits differ, the one case where the sign of the low-bit difference
    // matters.
    const uint64_t both = x & y;
    const uint64_t unequal = a.Low[size_t(w)] ^ a.High[size_t(w)];
    squares += 4 * std::popcount(y) + std::popcount(x) + 4 * std::popcount(both & ~unequal) -
               4 * std::popcount(both & unequal);
  }
  return squares;
}

#if defined(SONVERA_HAVE_AVX2_PATH)
// The same with AVX2: bit counts per byte by a nibble table, summed per 64-bit lane.
__attribute__((target("avx2"), always_inline)) inline __m256i ByteCounts(__m256i v) {
  const __m256i table = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1, 1, 2,
                                         1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i lo = _mm256_shuffle_epi8(table, _mm256_and_si256(v, nibble));
  const __m256i hi = _mm256_shuffle_epi8(table, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
  return _mm256_add_epi8(lo, hi);
}

// Adds the four 64-bit lanes; the sums fit an int because each one is at most 4313.
__attribute__((target("avx2"), always_inline)) inline int Total(__m256i v) {
  const __m128i s = _mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  return int(_mm_cvtsi128_si64(s) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(s, s)));
}

__attribute__((target("avx2"), always_inline)) inline int BandSquaresAvx2(const TPackedPrint& a,
                                                                          const TPackedPrint& b) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i plus = zero, minus = zero, ones = zero;
  // Eight words per plane (seven used plus one zero word) make two 256-bit loads per plane.
  for (int half = 0; half < 2; ++half) {
    const auto* pal = reinterpret_cast<const __m256i*>(a.Low.data() + 4 * half);
    const auto* pah = reinterpret_cast<const __m256i*>(a.High.data() + 4 * half);
    const auto* pbl = reinterpret_cast<const __m256i*>(b.Low.data() + 4 * half);
    const auto* pbh = reinterpret_cast<const __m256i*>(b.High.data() + 4 * half);
    const __m256i al = _mm256_load_si256(pal), ah = _mm256_load_si256(pah);
    const __m256i bl = _mm256_load_si256(pbl), bh = _mm256_load_si256(pbh);
    const __m256i x = _mm256_xor_si256(al, bl);
    const __m256i y = _mm256_xor_si256(ah, bh);
    const __m256i both = _mm256_and_si256(x, y);
    const __m256i unequal = _mm256_xor_si256(al, ah);
    // Per byte at most 8 + 8: no overflow before the sums.
    const __m256i up =
        _mm256_add_epi8(ByteCounts(y), ByteCounts(_mm256_andnot_si256(unequal, both)));
    plus = _mm256_add_epi64(plus, _mm256_sad_epu8(up, zero));
    minus =
        _mm256_add_epi64(minus, _mm256_sad_epu8(ByteCounts(_mm256_and_si256(both, unequal)), zero));
    ones = _mm256_add_epi64(ones, _mm256_sad_epu8(ByteCounts(x), zero));
  }
  // Same algebra as BandSquares: 4 x (popcount y + popcount both-and-equal - popcount
  // both-and-unequal) + popcount x.
  return 4 * (Total(plus) - Total(minus)) + Total(ones);
}

// The whole 27-frame distance with AVX2: band part and dominant sum in one pass.
__attribute__((target("avx2"))) int Distance27Avx2(const TPackedPrint& a, const TPackedPrint& b) {
  const __m256i da = _mm256_load_si256(reinterpret_cast<const __m256i*>(a.Dominant.data()));
  const __m256i db = _mm256_load_si256(reinterpret_cast<const __m256i*>(b.Dominant.data()));
  const int dominant = Total(_mm256_sad_epu8(da, db));  // bytes 27..31 are 0 in both
  // Gives the same value as Distance27Plain, so every kernel gives bit-identical scores.
  return BandSquaresAvx2(a, b) + QuarterRounded(uint32_t(dominant));
}

SONVERA_AVX512_WARNINGS_OFF
// The same with AVX-512: each plane is one register (loaded unaligned: the planes are aligned
// to 32 bytes only), and VPOPCNTQ counts the bits of each
// 64-bit lane, so no table and no byte sums are needed.
__attribute__((target("avx512f,avx512bw,avx512vpopcntdq,avx2"))) int Distance27Avx512(
    const TPackedPrint& a, const TPackedPrint& b) {
  const __m512i al = _mm512_loadu_si512(a.Low.data()), ah = _mm512_loadu_si512(a.High.data());
  const __m512i bl = _mm512_loadu_si512(b.Low.data()), bh = _mm512_loadu_si512(b.High.data());
  const __m512i x = _mm512_xor_si512(al, bl);
  const __m512i y = _mm512_xor_si512(ah, bh);
  // popcount(x) + 4 popcount(y AND NOT x) + 8 popcount(x AND y AND a's bits equal), as in the
  // lane kernel.
  const __m512i eights =
      _mm512_popcnt_epi64(_mm512_ternarylogic_epi64(x, y, _mm512_xor_si512(al, ah), 0x40));
  const __m512i lanes = _mm512_add_epi64(
      _mm512_popcnt_epi64(x),
      _mm512_add_epi64(_mm512_slli_epi64(_mm512_popcnt_epi64(_mm512_andnot_si512(x, y)), 2),
                       _mm512_slli_epi64(eights, 3)));
  // The eighth word is zero in both prints, so it adds nothing, as in the narrower kernels.
  const int squares = int(_mm512_reduce_add_epi64(lanes));
  const __m256i da = _mm256_load_si256(reinterpret_cast<const __m256i*>(a.Dominant.data()));
  const __m256i db = _mm256_load_si256(reinterpret_cast<const __m256i*>(b.Dominant.data()));
  const int dominant = Total(_mm256_sad_epu8(da, db));  // bytes 27..31 are 0 in both
  return squares + QuarterRounded(uint32_t(dominant));
}

// Eight distances at once (LaneKernel.h), stored as 32-bit values.
__attribute__((target(SONVERA_LANE_ISA))) void LaneDistancesAvx512(const TLaneProbe& p,
                                                                   const TPrintLanes& lanes,
                                                                   int32_t* out) {
  // Narrows each 64-bit lane distance to 32 bits; every distance fits, being at most 4313.
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                      _mm512_cvtepi64_epi32(LaneDistanceVector(p, lanes)));
}
SONVERA_AVX512_WARNINGS_ON
#endif

int Distance27Plain(const TPackedPrint& a, const TPackedPrint& b) {
  return BandSquares(a, b) + QuarterRounded(DominantSum(a, b, TPackedPrint::kFrames));
}

using TDistance27 = int (*)(const TPackedPrint&, const TPackedPrint&);

// Without the AVX2 path every kernel value falls to the default, so only the plain function is
// returned.
TDistance27 KernelFunction(TCompareKernel kernel) {
  switch (kernel) {
#if defined(SONVERA_HAVE_AVX2_PATH)
    case TCompareKernel::Avx512:
      return Distance27Avx512;
    case TCompareKernel::Avx2:
      return Distance27Avx2;
#endif
    default:
      return Distance27Plain;
  }
}

// Tries the widest kernel first, so AVX-512 wins over AVX2 when both are supported.
TCompareKernel BestKernel() {
  for (const TCompareKernel k : {TCompareKernel::Avx512, TCompareKernel::Avx2})
    if (CompareKernelSupported(k)) return k;
  return TCompareKernel::Plain;
}

// Runs during static initialization; gDistance27 is defined after gKernel in this unit, so gKernel
// is already set when it is read.
TCompareKernel gKernel = BestKernel();
TDistance27 gDistance27 = KernelFunction(gKernel);

}  // namespace

bool CompareKernelSupported(TCompareKernel kernel) {
#if defined(SONVERA_HAVE_AVX2_PATH)
  // Needed because gKernel's initializer calls this during static initialization, possibly before
  // the runtime has filled in its processor data.
  __builtin_cpu_init();
  switch (kernel) {
    case TCompareKernel::Avx512:
      // AVX2 is also required because Distance27Avx512 reads the dominant bytes with 256-bit AVX2
      // instructions.
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
             __builtin_cpu_supports("avx512vpopcntdq") && __builtin_cpu_supports("avx2");
    case TCompareKernel::Avx2:
      return __builtin_cpu_supports("avx2") != 0;
    case TCompareKernel::Plain:
      return true;
  }
  return false;
#else
  // In builds without the AVX2 path, only the plain kernel can be chosen.
  return kernel == TCompareKernel::Plain;
#endif
}

// Writes the enum and the pointer one after the other, so the two only agree again once this
// returns.
bool SelectCompareKernel(TCompareKernel kernel) {
  if (!CompareKernelSupported(kernel)) return false;
  gKernel = kernel;
  gDistance27 = KernelFunction(kernel);
  return true;
}

TCompareKernel ActiveCompareKernel() {
  return gKernel;
}

const char* CompareKernelName(TCompareKernel kernel) {
  switch (kernel) {
    case TCompareKernel::Avx512:
      return "AVX-512 (VPOPCNTQ)";
    case TCompareKernel::Avx2:
      return "AVX2";
    case TCompareKernel::Plain:
      break;
  }
  return "plain";
}

// lane must be in 0..7, since it is not checked. Word w of the print goes to column lane of row w,
// and only the seven used words are copied.
void TPrintLanes::Set(int lane, const TPackedPrint& print) {
  for (size_t w = 0; w < size_t(TPackedPrint::kWords); ++w) {
    Low[w][size_t(lane)] = print.Low[w];
    High[w][size_t(lane)] = print.High[w];
  }
  // Byte 8m + j of the print becomes byte j of word m in memory, so Get's memcpy restores the
  // exact byte order.
  for (size_t m = 0; m < Dominant.size(); ++m)
    std::memcpy(&Dominant[m][size_t(lane)], print.Dominant.data() + 8 * m, 8);
}

TPackedPrint TPrintLanes::Get(int lane) const {
  TPackedPrint print;
  for (size_t w = 0; w < size_t(TPackedPrint::kWords); ++w) {
    print.Low[w] = Low[w][size_t(lane)];
    print.High[w] = High[w][size_t(lane)];
  }
  for (size_t m = 0; m < Dominant.size(); ++m)
    std::memcpy(print.Dominant.data() + 8 * m, &Dominant[m][size_t(lane)], 8);
  return print;
}

bool LaneKernelActive() {
  return gKernel == TCompareKernel::Avx512;
}

// Equal is also set on the zero padding bits, where it has no effect because x and y are zero
// there.
TLaneProbe::TLaneProbe(const TPackedPrint& print) : Low(print.Low), High(print.High) {
  for (size_t w = 0; w < Equal.size(); ++w) Equal[w] = ~(Low[w] ^ High[w]);
  std::memcpy(Dominant.data(), print.Dominant.data(), sizeof(Dominant));
}

void LaneDistances(const TLaneProbe& probe, const TPrintLanes& lanes, std::span<int32_t, 8> out) {
#if defined(SONVERA_HAVE_AVX2_PATH)
  // The fallback below compares with Distance27Plain rather than PackedSimilarity, because Get
  // leaves Count at 0, which PackedSimilarity would score as 0.
  if (gKernel == TCompareKernel::Avx512) return LaneDistancesAvx512(probe, lanes, out.data());
#endif
  // Not reached while LaneKernelActive(); kept exact all the same.
  TPackedPrint print;
  print.Low = probe.Low, print.High = probe.High;
  std::memcpy(print.Dominant.data(), probe.Dominant.data(), sizeof(probe.Dominant));
  for (size_t k = 0; k < out.size(); ++k) out[k] = Distance27Plain(print, lanes.Get(int(k)));
}

float Score27(int distance) {
  // Negative distances get the score of distance 0 and values above kMaxDistance get the score of
  // kMaxDistance.
  return ScoreTable()[size_t(std::clamp(distance, 0, kMaxDistance))];
}

int LargestDistanceReaching(double threshold) {
  int largest = -1;
  // Stops at the first distance below the threshold. If even distance 0 falls short, largest stays
  // -1. Each call scans up to 4314 table entries.
  for (int d = 0; d <= kMaxDistance && double(ScoreTable()[size_t(d)]) >= threshold; ++d)
    largest = d;
  return largest;
}

template <class BandOf, class DominantOf>
void TPackedPrint::Fill(BandOf bandOf, DominantOf dominantOf) {
  for (int f = 0; f < kFrames; ++f) {
    bool bad = false;
    // Out-of-range values are skipped, not stopped at, so the frame's other values are still
    // packed and their bits stay 0.
    for (int k = 0; k < 16; ++k) {
      const int32_t v = bandOf(f, k);
      if (v < 0 || v > 3) {
        bad = true;
        continue;
      }
      // For example f = 4, k = 0 gives i = 64, which is bit 0 of word 1, and v = 2 sets only the
      // High bit.
      const int i = f * 16 + k;
      Low[size_t(i / 64)] |= uint64_t(v & 1) << (i % 64);
      High[size_t(i / 64)] |= uint64_t(v >> 1) << (i % 64);
    }
    const int32_t c = dominantOf(f);
    if (c < 0 || c > 63) {
      bad = true;
    } else {
      Dominant[size_t(f)] = uint8_t(c);
    }
    // Only the first bad frame is kept, because later frames find FirstBadFrame already below
    // kFrames.
    if (bad && FirstBadFrame == kFrames) FirstBadFrame = uint8_t(f);
  }
}

TPackedPrint::TPackedPrint(const TFingerPrint& fp)
    : Length(fp.Length), Count(uint8_t(CompareFrameCount(fp.Length))) {
  Fill([&](int f, int k) { return fp.Bands[size_t(f)][size_t(k)]; },
       [&](int f) { return fp.Dominant[size_t(f)]; });
}

TPackedPrint::TPackedPrint(const TFingerPrint& fp, int first)
    : Length(fp.Length), Count(uint8_t(CompareFrameCount(fp.Length))) {
  // Shifted indices past the last slot read slot kFrameSlots - 1 again instead of going out of
  // range.
  const auto frame = [&](int f) { return size_t(std::min(f + first, kFrameSlots - 1)); };
  Fill([&](int f, int k) { return fp.Bands[frame(f)][size_t(k)]; },
       [&](int f) { return fp.Dominant[frame(f)]; });
}

TCoarsePrint CoarseOf(const TPackedPrint& print) {
  TCoarsePrint coarse;
  for (size_t i = 0; i < kCoarseFrames.size(); ++i) {
    const int f = kCoarseFrames[i];
    // Four frames of 16 bits fill one 64-bit word, so frame 10 sits in word 2 at shift 32.
    const int shift = (f % 4) * 16;
    coarse.Low |= (print.Low[size_t(f / 4)] >> shift & 0xFFFF) << (16 * i);
    coarse.High |= (print.High[size_t(f / 4)] >> shift & 0xFFFF) << (16 * i);
  }
  coarse.Equal = ~(coarse.Low ^ coarse.High);
  return coarse;
}

TPackedPrint::TPackedPrint(int32_t lengthValue, std::span<const uint8_t, kFrames * 4> bandSlots,
                           std::span<const uint8_t, kFrames> dominant)
    : Length(lengthValue), Count(uint8_t(CompareFrameCount(lengthValue))) {
  // Four values per byte, the first in the top two bits: k = 5 reads byte 4f + 1 shifted right by
  // 4. The mask keeps values in 0..3, so only dominant classes above 63 can mark a frame bad.
  Fill([&](int f,
           int k) { return int32_t(bandSlots[size_t(4 * f + k / 4)] >> (6 - 2 * (k % 4)) & 3); },
       [&](int f) { return int32_t(dominant[size_t(f)]); });
}

int Distance27(const TPackedPrint& a, const TPackedPrint& b) {
  return gDistance27(a, b);
}

float PackedSimilarity(const TPackedPrint& a, const TPackedPrint& b) {
  // Only the first print's Count picks the compared frames, which makes the order of the two
  // prints matter.
  const int count = a.Count;
  // Like the plain formula: nothing to compare, or a value out of range among the compared
  // frames of either fingerprint, scores 0.
  if (count == 0 || a.FirstBadFrame < count || b.FirstBadFrame < count) return 0.0f;
  // A whole compare goes through the active kernel and the table, not ScoreOfDistance, and gives
  // the same float.
  if (count == TPackedPrint::kFrames) {
    // All 432 values: the unused bits of the last words are 0 in both.
    return ScoreTable()[size_t(gDistance27(a, b))];
  }
  int squares = 0;
  const int values = count * 16;
  for (int w = 0; w * 64 < values; ++w) {
    const int left = values - w * 64;
    // For example count = 10 gives 160 values: words 0 and 1 are full, and word 2 keeps its low 32
    // bits.
    const uint64_t mask = left >= 64 ? ~uint64_t(0) : (uint64_t(1) << left) - 1;
    const uint64_t x = (a.Low[size_t(w)] ^ b.Low[size_t(w)]) & mask;
    const uint64_t y = (a.High[size_t(w)] ^ b.High[size_t(w)]) & mask;
    const uint64_t both = x & y;
    // Not masked, because it is only used ANDed with both, which is already masked.
    const uint64_t unequal = a.Low[size_t(w)] ^ a.High[size_t(w)];
    squares += 4 * std::popcount(y) + std::popcount(x) + 4 * std::popcount(both & ~unequal) -
               4 * std::popcount(both & unequal);
  }
  return ScoreOfDistance(squares + QuarterRounded(DominantSum(a, b, count)), count);
}

}  // namespace sonvera
