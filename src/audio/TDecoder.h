#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "audio/AudioTypes.h"
#include "audio/FFmpegPtr.h"
#include "audio/FormatTable.h"

namespace sonvera::audio {

// Demuxes and decodes the audio stream of one file: the part of a stream that is shared by
// the playable/decode stream and the 8 kHz mixer. Internal to the audio layer.
class TDecoder {
 public:
  // Opens and probes the file; accepts it only when one of the creators accepts its format.
  // Returns null and sets error on failure.
  static std::unique_ptr<TDecoder> Open(const std::string& path, std::span<const TCreator> creators,
                                        TAudioError& error);

  const AVCodecParameters& Params() const { return *stream_->codecpar; }
  int SampleRate() const { return Params().sample_rate; }
  int Channels() const { return Params().ch_layout.nb_channels; }
  bool IsLossless() const;
  // Bits per sample of the source for lossless formats, else 0.
  uint32_t SourceResolution() const;
  AVSampleFormat SampleFormat() const;
  // Length in samples per channel, -1 when the file does not tell.
  int64_t LengthSamples() const { return lengthSamples_; }

  // The next decoded frame, or null at the end (error == Ok) or on a decoding failure.
  // The frame stays valid until the next call. Its first sample is at FrameStart().
  const AVFrame* Next(TAudioError& error);
  // Sample index (per channel, at the stream's rate) of the first sample of the last frame,
  // -1 when the file gave no time stamp.
  int64_t FrameStart() const { return frameStart_; }

  // Moves to the frame that contains sample index target (or an earlier one).
  bool Seek(int64_t target);

 private:
  // Only Open makes decoders.
  struct TKey {
    explicit TKey() = default;
  };

 public:
  explicit TDecoder(TKey) {}

 private:
  int64_t ScanLength();

  detail::TFormatPtr format_;
  detail::TCodecPtr codec_;
  detail::TPacketPtr packet_;
  detail::TFramePtr frame_;
  AVStream* stream_ = nullptr;
  int64_t lengthSamples_ = -1;
  int64_t frameStart_ = -1;
  bool flushSent_ = false;
  bool ended_ = false;
};

}  // namespace sonvera::audio
