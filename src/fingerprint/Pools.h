#pragma once

#include <cstdint>
#include <vector>

#include "fingerprint/TFFT.h"
#include "fingerprint/TFingerprintWork.h"
#include "fingerprint/TPool.h"

namespace sonvera {

// The four pools of work items.
class TByteArrayPool : public TPool<std::vector<uint8_t>> {
 public:
  TByteArrayPool(int count, size_t bytes);
};

class TFloatArrayPool : public TPool<std::vector<float>> {
 public:
  TFloatArrayPool(int count, size_t floats);
};

// Lends fingerprint work records, reset (nothing held, buffers zero-filled).
class TPIDPool : public TPool<TFingerprintWork> {
 public:
  explicit TPIDPool(int count);
};

// Lends FFT objects of size 8192.
class TFFTPool : public TPool<TFFT> {
 public:
  explicit TFFTPool(int count);
};

// The process-wide pools of the fingerprint code, made on first use with count 2 N + 1
// (2 N + 2 items, N = processors): read blocks of 8192 floats, work records, FFT objects.
struct TFingerprintPools {
  TFingerprintPools();
  TFloatArrayPool FloatArrays;
  TPIDPool WorkRecords;
  TFFTPool FFTs;
};
TFingerprintPools& FingerprintPools();

// Finishes a work record with an FFT object lent by the process-wide pool.
bool FinishFingerprint(TFingerprintWork& work, int32_t lengthValue, TCompactBlock& out,
                       TOffsetPrints* offsets = nullptr, int32_t minHeld = kMinSamplesHeld);

}  // namespace sonvera
