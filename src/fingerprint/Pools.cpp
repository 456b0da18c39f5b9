/*
 * Defines the pool types by handing TPool a maker for each item and, for work records, a reset
 * applied to each item. FinishFingerprint borrows one pooled FFT object for a single Finish call.
 */
#include "fingerprint/Pools.h"

#include "platform/SystemInfo.h"

namespace sonvera {
namespace {

int PoolCount() {
  // With 8 processors this gives 17.
  return 2 * platform::ProcessorCount() + 1;
}

}  // namespace

TByteArrayPool::TByteArrayPool(int count, size_t bytes)
    : TPool(count, [bytes] { return std::make_unique<std::vector<uint8_t>>(bytes); }) {}

TFloatArrayPool::TFloatArrayPool(int count, size_t floats)
    : TPool(count, [floats] { return std::make_unique<std::vector<float>>(floats); }) {}

TPIDPool::TPIDPool(int count)
    : TPool(
          count, [] { return std::make_unique<TFingerprintWork>(); },
          [](TFingerprintWork& work) { work.Reset(); }) {}

TFFTPool::TFFTPool(int count) : TPool(count, [] { return std::make_unique<TFFT>(kFrameSize); }) {}

TFingerprintPools::TFingerprintPools()
    : FloatArrays(PoolCount(), kFrameSize), WorkRecords(PoolCount()), FFTs(PoolCount()) {}

TFingerprintPools& FingerprintPools() {
  // Built on the first call; since C++11, initialising a function-local static is thread-safe.
  static TFingerprintPools pools;
  return pools;
}

bool FinishFingerprint(TFingerprintWork& work, int32_t lengthValue, TCompactBlock& out,
                       TOffsetPrints* offsets, int32_t minHeld) {
  // The lent FFT object is used only for this one Finish call.
  auto fft = FingerprintPools().FFTs.Acquire();
  return work.Finish(lengthValue, out, *fft, offsets, minHeld);
}

}  // namespace sonvera
