#pragma once

#include <cstdint>
#include <vector>

#include "audio/FFmpegPtr.h"

namespace sonvera::audio {

// Converts decoded frames to one interleaved output format, rate and channel count; with one
// output channel the input channels are averaged. Internal to the audio layer.
class TConverter {
 public:
  // outChannels 0 keeps the input's channels.
  TConverter(AVSampleFormat outFormat, int outRate, int outChannels);
  ~TConverter();
  TConverter(const TConverter&) = delete;
  TConverter& operator=(const TConverter&) = delete;

  // Appends the frame's converted samples to out; a null frame flushes what the resampler
  // holds. False on failure (out unchanged).
  bool Convert(const AVFrame* frame, std::vector<uint8_t>& out);
  // Drops buffered samples (after a seek).
  void Reset();
  int OutFrameBytes(int inChannels) const;

 private:
  bool Setup(const AVFrame& frame);
  bool SameAsInput(const AVFrame& frame) const;

  AVSampleFormat outFormat_;
  int outRate_;
  int outChannels_;
  detail::TSwrPtr swr_;
  AVSampleFormat inFormat_ = AV_SAMPLE_FMT_NONE;
  int inRate_ = 0;
  AVChannelLayout inLayout_{};
  int outFrameBytes_ = 0;
};

}  // namespace sonvera::audio
