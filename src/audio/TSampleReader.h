#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "audio/TConverter.h"
#include "audio/TDecoder.h"

namespace sonvera::audio {

// Pulls frames from a decoder through a converter and hands out whole sample frames in
// blocks. Shared by the stream and the mixer. Internal to the audio layer.
class TSampleReader {
 public:
  TSampleReader(TDecoder& decoder, AVSampleFormat format, int rate, int channels);

  // Copies up to length bytes (whole sample frames) to buffer: the count, 0 at the end, -1
  // on a decoding failure (error tells which).
  int64_t Read(uint8_t* buffer, uint32_t length, TAudioError& error);
  // Restarts at sample index target of the decoder's stream (same rate as the output only).
  bool SeekTo(int64_t target);
  int FrameBytes() const { return frameBytes_; }
  // Called with every decoded frame before it is converted (its own rate and format).
  using TFrameTap = std::function<void(const AVFrame&)>;
  void AddFrameTap(TFrameTap tap) { taps_.push_back(std::move(tap)); }

 private:
  bool Pull(TAudioError& error);

  TDecoder& decoder_;
  TConverter converter_;
  std::vector<uint8_t> pending_;
  size_t offset_ = 0;
  int frameBytes_;
  bool ended_ = false;
  TAudioError failed_ = TAudioError::Ok;
  std::vector<TFrameTap> taps_;
};

}  // namespace sonvera::audio
