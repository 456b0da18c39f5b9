#pragma once

#include <complex>
#include <cstdint>
#include <span>
#include <vector>

namespace sonvera {

// A complex FFT of a fixed power-of-two size: split-radix, decimation in time, in place on
// 32-bit float pairs after a bit-reversal permutation. Every sum, difference and product is
// formed in double precision and rounded to float when assigned, so results do not depend on
// the compiler (this file is built without floating-point contraction).
//
// Tables, built once: twiddle entry k = (cos a, sin a, cos 3a, sin 3a) with a = k * step rounded
// to float, step = 2 pi / n rounded to float, 3a formed in double; the reversal table holds the
// h-bit reversal of 0..2^h - 1, h = ceil(b / 2) where n = 2^b.
class TFFT {
 public:
  struct TTwiddle {
    float C1, S1, C3, S3;
  };
  using TComplex = std::complex<float>;

  explicit TFFT(int size = 8192);

  int Size() const { return size_; }
  // The object's own work buffer of Size() complex values.
  std::span<TComplex> Buffer() { return buffer_; }
  // data[k] := sum over m of data[m] * exp(-2 pi i k m / n), natural order, no scaling.
  // data must hold Size() values (normally Buffer()).
  void Transform(std::span<TComplex> data) const;

  // Eight butterflies at a time with AVX-512 where the processor has it (the default), or two
  // (SSE2): the same results to the last bit. False, and nothing changes, when it cannot.
  // For tests and benchmarks; not while a transform runs.
  static bool UseWideButterflies(bool wide);

  const std::vector<TTwiddle>& Twiddles() const { return twiddles_; }
  const std::vector<int32_t>& ReversalTable() const { return reversal_; }

 private:
  void Permute(TComplex* data) const;

  int size_;
  int bits_;
  std::vector<TTwiddle> twiddles_;
  std::vector<int32_t> reversal_;
  std::vector<TComplex> buffer_;
  // Per stage, the twiddles it uses as four contiguous arrays (c1, s1, c3, s3).
  std::vector<float> stageTwiddles_;
  std::vector<size_t> stageOffsets_;
};

}  // namespace sonvera
