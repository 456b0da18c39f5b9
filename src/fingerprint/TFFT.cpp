#include "fingerprint/TFFT.h"

#include <cmath>
#include <stdexcept>
#include <utility>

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

}  // namespace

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
  for (int L = 4; L < n; L *= 2) {
    const int m = L / 4;
    const int stride = n / L;  // twiddle entry j * n / (4m)
    for (int f0 = 0, step = 2 * L; f0 < n; f0 = 2 * step - L, step *= 4) {
      for (int f = f0; f < n; f += step) {
        for (int j = 0; j < m; ++j) LButterfly(data, f + j, m, twiddles_[size_t(j * stride)]);
      }
    }
  }
  // Last stage: one L-butterfly of quarter length n/4 per twiddle entry.
  const int m = n / 4;
  for (int j = 0; j < m; ++j) LButterfly(data, j, m, twiddles_[size_t(j)]);
}

}  // namespace sonvera
