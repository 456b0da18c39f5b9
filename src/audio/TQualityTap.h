#pragma once

#include <cstdint>
#include <vector>

#include "fingerprint/TQualityAnalysis.h"

struct AVFrame;

namespace sonvera::audio {

class TDecoder;

// A decoded frame's samples from its frame `from` on as interleaved floats (full scale 1.0);
// bits: the OR of those integer samples' bit patterns and storedBits their width (0 for float
// samples). False for sample formats no music format delivers.
bool FrameToFloats(const AVFrame& frame, int channels, std::vector<float>& out, uint32_t& bits,
                   int& storedBits, size_t from = 0);

// Feeds the true-quality analysis from the frames a decoder delivers, in their own rate and
// format, while the load mixes them down for the fingerprint: converts only the frames the
// analysis looks at, and records the bit patterns of a lossless format's integer samples.
class TQualityTap {
 public:
  explicit TQualityTap(const TDecoder& decoder);
  void operator()(const AVFrame& frame);
  bool Done() const { return analysis_.Done(); }
  TQuality Result() const { return analysis_.Result(); }
  const TQualityAnalysis& Analysis() const { return analysis_; }

 private:
  TQualityAnalysis analysis_;
  int channels_;
  bool lossless_;
  int declaredBits_;
  std::vector<float> interleaved_;
};

}  // namespace sonvera::audio
