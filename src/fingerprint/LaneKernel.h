#pragma once

// The lane kernel itself, for code built for AVX-512 with VPOPCNTQ that walks many lanes and
// wants the distances in a register (x86-64 with GCC or Clang only).
#include <immintrin.h>

#include "base/Avx512Warnings.h"

#include "fingerprint/TPackedPrint.h"

// The instruction sets the lane kernel and the code around it are built for.
#define SONVERA_LANE_ISA "avx512f,avx512bw,avx512vl,avx512vpopcntdq,avx2"
#define SONVERA_LANE_TARGET __attribute__((target(SONVERA_LANE_ISA), always_inline))

namespace sonvera {

SONVERA_AVX512_WARNINGS_OFF

// Eight distances at once, one per 64-bit lane: lane k of every vector belongs to lane k's print.
// With x and y the low and high bits that differ and e the values whose two bits both differ while
// the value's two bits are equal (0 against 3, the only difference of 3), the squared band
// differences are popcount(x) + 4 popcount(y AND NOT x) + 8 popcount(e): 1, 4, 1 + 8 = 9, and 1 for
// 1 against 2.
SONVERA_LANE_TARGET inline __m512i LaneDistanceVector(const TLaneProbe& p,
                                                      const TPrintLanes& lanes) {
  __m512i ones = _mm512_setzero_si512(), fours = ones, eights = ones;
#pragma GCC unroll 8
  for (size_t w = 0; w < size_t(TPackedPrint::kWords); ++w) {
    const __m512i pl = _mm512_set1_epi64(int64_t(p.Low[w]));
    const __m512i ph = _mm512_set1_epi64(int64_t(p.High[w]));
    const __m512i equal = _mm512_set1_epi64(int64_t(p.Equal[w]));
    const __m512i x = _mm512_xor_si512(pl, _mm512_load_si512(lanes.Low[w].data()));
    const __m512i y = _mm512_xor_si512(ph, _mm512_load_si512(lanes.High[w].data()));
    ones = _mm512_add_epi64(ones, _mm512_popcnt_epi64(x));
    fours = _mm512_add_epi64(fours, _mm512_popcnt_epi64(_mm512_andnot_si512(x, y)));
    eights =
        _mm512_add_epi64(eights, _mm512_popcnt_epi64(_mm512_ternarylogic_epi64(x, y, equal, 0x80)));
  }
  const __m512i squares = _mm512_add_epi64(
      ones, _mm512_add_epi64(_mm512_slli_epi64(fours, 2), _mm512_slli_epi64(eights, 3)));
  // Dominant sums: the SAD of each word of eight classes lands in the lane's own place.
  __m512i sums = _mm512_setzero_si512();
  for (size_t m = 0; m < p.Dominant.size(); ++m)
    sums = _mm512_add_epi64(sums, _mm512_sad_epu8(_mm512_load_si512(lanes.Dominant[m].data()),
                                                  _mm512_set1_epi64(int64_t(p.Dominant[m]))));
  // A quarter rounded half to even: q = s / 4, plus one when (s mod 4) + (q mod 2) is 3 or 4.
  const __m512i q = _mm512_srli_epi64(sums, 2);
  const __m512i one = _mm512_set1_epi64(1);
  const __m512i up = _mm512_srli_epi64(
      _mm512_add_epi64(
          _mm512_add_epi64(_mm512_and_si512(sums, _mm512_set1_epi64(3)), _mm512_and_si512(q, one)),
          one),
      2);
  return _mm512_add_epi64(squares, _mm512_add_epi64(q, up));
}

SONVERA_AVX512_WARNINGS_ON

}  // namespace sonvera
