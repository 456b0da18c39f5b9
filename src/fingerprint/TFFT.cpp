#include "fingerprint/TFFT.h"

#include <cmath>
#include <stdexcept>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

#include "base/Avx512Warnings.h"
#define SONVERA_HAVE_WIDE_FFT 1
#endif

namespace sonvera {
namespace {

constexpr double kPi = 3.14159265358979323846;

// One L-shaped butterfly at base s with quarter length m. The twiddle products are summed in
// double precision and rounded once; a single sum or difference of two floats is written in
// float, which rounds exactly as forming it in double and rounding would (double has more than
// twice float's precision).
inline void LButterfly(TFFT::TComplex* d, int s, int m, const TFFT::TTwiddle& w) {
  float* x0 = reinterpret_cast<float*>(d + s);
  float* x1 = reinterpret_cast<float*>(d + s + m);
  float* x2 = reinterpret_cast<float*>(d + s + 2 * m);
  float* x3 = reinterpret_cast<float*>(d + s + 3 * m);
  const float b = float(double(x2[0]) * w.C1 + double(x2[1]) * w.S1);
  const float c = float(double(x3[0]) * w.C3 + double(x3[1]) * w.S3);
  const float e = float(double(x2[1]) * w.C1 - double(x2[0]) * w.S1);
  const float f = float(double(x3[1]) * w.C3 - double(x3[0]) * w.S3);
  const float dd = b + c;
  const float g = e + f;
  const float e2 = e - f;
  const float b2 = b - c;
  const float x0r = x0[0], x0i = x0[1], x1r = x1[0], x1i = x1[1];
  x2[0] = x0r - dd;
  x2[1] = x0i - g;
  x3[0] = x1r - e2;
  x3[1] = x1i + b2;
  x0[0] = x0r + dd;
  x0[1] = x0i + g;
  x1[0] = x1r + e2;
  x1[1] = x1i - b2;
}

#if defined(SONVERA_HAVE_WIDE_FFT)
SONVERA_AVX512_WARNINGS_OFF
// Eight butterflies at once with AVX-512, lane by lane the arithmetic of LButterfly: the
// twiddle products in double precision (eight doubles a register), rounded once, the sums and
// differences in float. Returns how many of the m butterflies it did (a multiple of 8).
#define SONVERA_WIDE_TARGET __attribute__((target("avx512f,avx512dq"), always_inline)) inline
// Eight complex values to eight real parts and eight imaginary ones.
SONVERA_WIDE_TARGET void LoadSplit(const float* p, __m256& re, __m256& im) {
  const __m512i split = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
  const __m512 v = _mm512_permutexvar_ps(split, _mm512_loadu_ps(p));
  re = _mm512_castps512_ps256(v);
  im = _mm512_extractf32x8_ps(v, 1);
}
// And back.
SONVERA_WIDE_TARGET void StoreMerged(float* p, __m256 re, __m256 im) {
  const __m512i merge = _mm512_setr_epi32(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
  _mm512_storeu_ps(
      p, _mm512_permutexvar_ps(merge, _mm512_insertf32x8(_mm512_castps256_ps512(re), im, 1)));
}

__attribute__((target("avx512f,avx512dq"))) int WideButterflies(TFFT::TComplex* d, int f, int m,
                                                                const float* tw) {
  const float* c1 = tw;
  const float* s1 = tw + m;
  const float* c3 = tw + 2 * m;
  const float* s3 = tw + 3 * m;
  int j = 0;
  for (; j + 8 <= m; j += 8) {
    float* p0 = reinterpret_cast<float*>(d + f + j);
    float* p1 = reinterpret_cast<float*>(d + f + j + m);
    float* p2 = reinterpret_cast<float*>(d + f + j + 2 * m);
    float* p3 = reinterpret_cast<float*>(d + f + j + 3 * m);
    __m256 re0, im0, re1, im1, fre2, fim2, fre3, fim3;
    LoadSplit(p0, re0, im0);
    LoadSplit(p1, re1, im1);
    LoadSplit(p2, fre2, fim2);
    LoadSplit(p3, fre3, fim3);
    const __m512d re2 = _mm512_cvtps_pd(fre2), im2 = _mm512_cvtps_pd(fim2);
    const __m512d re3 = _mm512_cvtps_pd(fre3), im3 = _mm512_cvtps_pd(fim3);
    const __m512d wc1 = _mm512_cvtps_pd(_mm256_loadu_ps(c1 + j));
    const __m512d ws1 = _mm512_cvtps_pd(_mm256_loadu_ps(s1 + j));
    const __m512d wc3 = _mm512_cvtps_pd(_mm256_loadu_ps(c3 + j));
    const __m512d ws3 = _mm512_cvtps_pd(_mm256_loadu_ps(s3 + j));
    const __m256 b =
        _mm512_cvtpd_ps(_mm512_add_pd(_mm512_mul_pd(re2, wc1), _mm512_mul_pd(im2, ws1)));
    const __m256 c =
        _mm512_cvtpd_ps(_mm512_add_pd(_mm512_mul_pd(re3, wc3), _mm512_mul_pd(im3, ws3)));
    const __m256 e =
        _mm512_cvtpd_ps(_mm512_sub_pd(_mm512_mul_pd(im2, wc1), _mm512_mul_pd(re2, ws1)));
    const __m256 g0 =
        _mm512_cvtpd_ps(_mm512_sub_pd(_mm512_mul_pd(im3, wc3), _mm512_mul_pd(re3, ws3)));
    const __m256 dd = _mm256_add_ps(b, c);
    const __m256 g = _mm256_add_ps(e, g0);
    const __m256 e2 = _mm256_sub_ps(e, g0);
    const __m256 b2 = _mm256_sub_ps(b, c);
    StoreMerged(p2, _mm256_sub_ps(re0, dd), _mm256_sub_ps(im0, g));
    StoreMerged(p3, _mm256_sub_ps(re1, e2), _mm256_add_ps(im1, b2));
    StoreMerged(p0, _mm256_add_ps(re0, dd), _mm256_add_ps(im0, g));
    StoreMerged(p1, _mm256_add_ps(re1, e2), _mm256_sub_ps(im1, b2));
  }
  return j;
}

SONVERA_AVX512_WARNINGS_ON

bool WideSupported() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq");
}
bool gWide = WideSupported();
#else
constexpr bool gWide = false;
#endif

// The butterflies at bases f + j, j = 0..m-1, of one block, with the stage's twiddles laid out
// as four arrays (c1, s1, c3, s3) of m entries. With SSE2 two butterflies go at once, the
// twiddle products still formed in double precision: the arithmetic is that of LButterfly.
void BlockButterflies(TFFT::TComplex* d, int f, int m, const float* tw) {
  const float* c1 = tw;
  const float* s1 = tw + m;
  const float* c3 = tw + 2 * m;
  const float* s3 = tw + 3 * m;
  int j = 0;
#if defined(SONVERA_HAVE_WIDE_FFT)
  if (gWide) j = WideButterflies(d, f, m, tw);
#endif
#if defined(__SSE2__)
  for (; j + 2 <= m; j += 2) {
    float* p0 = reinterpret_cast<float*>(d + f + j);
    float* p1 = reinterpret_cast<float*>(d + f + j + m);
    float* p2 = reinterpret_cast<float*>(d + f + j + 2 * m);
    float* p3 = reinterpret_cast<float*>(d + f + j + 3 * m);
    const __m128 v0 = _mm_loadu_ps(p0), v1 = _mm_loadu_ps(p1);
    const __m128 v2 = _mm_loadu_ps(p2), v3 = _mm_loadu_ps(p3);
    // Lanes 0 and 1: the real (or imaginary) parts of the two butterflies.
    const __m128 re0 = _mm_shuffle_ps(v0, v0, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 im0 = _mm_shuffle_ps(v0, v0, _MM_SHUFFLE(3, 1, 3, 1));
    const __m128 re1 = _mm_shuffle_ps(v1, v1, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 im1 = _mm_shuffle_ps(v1, v1, _MM_SHUFFLE(3, 1, 3, 1));
    const __m128d re2 = _mm_cvtps_pd(_mm_shuffle_ps(v2, v2, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128d im2 = _mm_cvtps_pd(_mm_shuffle_ps(v2, v2, _MM_SHUFFLE(3, 1, 3, 1)));
    const __m128d re3 = _mm_cvtps_pd(_mm_shuffle_ps(v3, v3, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128d im3 = _mm_cvtps_pd(_mm_shuffle_ps(v3, v3, _MM_SHUFFLE(3, 1, 3, 1)));
    const __m128d wc1 =
        _mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(c1 + j))));
    const __m128d ws1 =
        _mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(s1 + j))));
    const __m128d wc3 =
        _mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(c3 + j))));
    const __m128d ws3 =
        _mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(s3 + j))));
    const __m128 b = _mm_cvtpd_ps(_mm_add_pd(_mm_mul_pd(re2, wc1), _mm_mul_pd(im2, ws1)));
    const __m128 c = _mm_cvtpd_ps(_mm_add_pd(_mm_mul_pd(re3, wc3), _mm_mul_pd(im3, ws3)));
    const __m128 e = _mm_cvtpd_ps(_mm_sub_pd(_mm_mul_pd(im2, wc1), _mm_mul_pd(re2, ws1)));
    const __m128 g0 = _mm_cvtpd_ps(_mm_sub_pd(_mm_mul_pd(im3, wc3), _mm_mul_pd(re3, ws3)));
    const __m128 dd = _mm_add_ps(b, c);
    const __m128 g = _mm_add_ps(e, g0);
    const __m128 e2 = _mm_sub_ps(e, g0);
    const __m128 b2 = _mm_sub_ps(b, c);
    _mm_storeu_ps(p2, _mm_unpacklo_ps(_mm_sub_ps(re0, dd), _mm_sub_ps(im0, g)));
    _mm_storeu_ps(p3, _mm_unpacklo_ps(_mm_sub_ps(re1, e2), _mm_add_ps(im1, b2)));
    _mm_storeu_ps(p0, _mm_unpacklo_ps(_mm_add_ps(re0, dd), _mm_add_ps(im0, g)));
    _mm_storeu_ps(p1, _mm_unpacklo_ps(_mm_add_ps(re1, e2), _mm_sub_ps(im1, b2)));
  }
#endif
  for (; j < m; ++j) LButterfly(d, f + j, m, {c1[j], s1[j], c3[j], s3[j]});
}

}  // namespace

bool TFFT::UseWideButterflies(bool wide) {
#if defined(SONVERA_HAVE_WIDE_FFT)
  if (wide && !WideSupported()) return false;
  gWide = wide;
  return true;
#else
  return !wide;
#endif
}

TFFT::TFFT(int size) : size_(size) {
  if (size < 4 || (size & (size - 1)) != 0)
    throw std::invalid_argument("FFT size must be 2^k >= 4");
  bits_ = 0;
  while ((1 << bits_) < size) ++bits_;

  twiddles_.resize(size_t(size));
  const float step = float(2 * kPi / size);
  for (int k = 0; k < size; ++k) {
    const float a = float(double(k) * step);
    const double a3 = 3.0 * double(a);
    twiddles_[size_t(k)] = {float(std::cos(double(a))), float(std::sin(double(a))),
                            float(std::cos(a3)), float(std::sin(a3))};
  }

  const int h = (bits_ + 1) / 2;
  reversal_.assign(size_t(1) << h, 0);
  reversal_[1] = 1;
  for (int i = 2; i <= h; ++i) {
    const int half = 1 << (i - 1);
    for (int j = 0; j < half; ++j) {
      reversal_[size_t(j)] *= 2;
      reversal_[size_t(half + j)] = reversal_[size_t(j)] + 1;
    }
  }
  buffer_.resize(size_t(size));

  // The twiddles each stage uses (entry j * n / L for j < L / 4), as four arrays per stage.
  for (int L = 4; L <= size; L *= 2) {
    const int m = L / 4, stride = size / L;
    stageOffsets_.push_back(stageTwiddles_.size());
    for (int part = 0; part < 4; ++part) {
      for (int j = 0; j < m; ++j) {
        const TTwiddle& w = twiddles_[size_t(j * stride)];
        stageTwiddles_.push_back(part == 0 ? w.C1 : part == 1 ? w.S1 : part == 2 ? w.C3 : w.S3);
      }
    }
  }
}

void TFFT::Permute(TComplex* data) const {
  const int r = 1 << (bits_ / 2);
  const int32_t* t = reversal_.data();
  for (int i = 1; i < r; ++i) {
    const int base = r * t[i];
    std::swap(data[i], data[base]);
    int c = i;
    for (int j = 1; j < t[i]; ++j) {
      c += r;
      std::swap(data[c], data[base + t[j]]);
    }
  }
}

void TFFT::Transform(std::span<TComplex> span) const {
  if (int(span.size()) != size_) throw std::invalid_argument("FFT data of the wrong size");
  TComplex* data = span.data();
  const int n = size_;
  Permute(data);

  // Length-2 butterflies.
  for (int start = 0, step = 4; start < n; start = 2 * step - 2, step *= 4) {
    for (int s = start; s < n; s += step) {
      float* p = reinterpret_cast<float*>(data + s);
      float* q = reinterpret_cast<float*>(data + s + 1);
      const float pr = p[0], pi = p[1];
      p[0] = pr + q[0];
      p[1] = pi + q[1];
      q[0] = pr - q[0];
      q[1] = pi - q[1];
    }
  }

  // L-shaped butterflies, L = 4 .. n/2.
  // The butterflies of one stage touch disjoint values, so each block is done whole before the
  // next (contiguous access) instead of twiddle by twiddle; the results are the same.
  size_t stage = 0;
  for (int L = 4; L < n; L *= 2, ++stage) {
    const int m = L / 4;
    const float* tw = stageTwiddles_.data() + stageOffsets_[stage];
    for (int f0 = 0, step = 2 * L; f0 < n; f0 = 2 * step - L, step *= 4) {
      for (int f = f0; f < n; f += step) BlockButterflies(data, f, m, tw);
    }
  }
  // Last stage: one L-butterfly of quarter length n/4 per twiddle entry.
  BlockButterflies(data, 0, n / 4, stageTwiddles_.data() + stageOffsets_[stage]);
}

}  // namespace sonvera
