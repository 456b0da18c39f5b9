#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "audio/AudioTypes.h"

#include "fingerprint/TQuality.h"

struct AVFrame;

namespace sonvera::audio {

class TAudioStream;
class TSampleReader;
class TQualityTap;

// Turns a source stream into 8000 Hz mono 32-bit float samples (channels averaged) and ends
// with its source. Reads the source's decoded frames directly, so the source's own output
// format does not matter and the samples are converted once.
class TMixer {
 public:
  static constexpr int kRate = 8000;

  explicit TMixer(std::unique_ptr<TAudioStream> source);
  ~TMixer();
  TMixer(const TMixer&) = delete;
  TMixer& operator=(const TMixer&) = delete;

  // Up to length bytes of float samples: the count, 0 at the end, -1 on a decoding failure.
  int64_t GetData(void* buffer, uint32_t length);
  TAudioError LastError() const { return lastError_; }
  TAudioStream& Source() { return *source_; }
  // Measures the true quality of the source's sound from the frames it decodes (at their own
  // rate and format) while they are mixed; the result once the fingerprint has its samples.
  void MeasureQuality();
  TQuality Quality() const;
  const TQualityTap* QualityTap() const { return quality_.get(); }
  // Sees every decoded frame too, at the source's own rate and format.
  void AddFrameTap(std::function<void(const AVFrame&)> tap);

 private:
  std::unique_ptr<TAudioStream> source_;
  std::unique_ptr<TSampleReader> reader_;
  TAudioError lastError_ = TAudioError::Ok;
  std::unique_ptr<TQualityTap> quality_;
};

}  // namespace sonvera::audio
