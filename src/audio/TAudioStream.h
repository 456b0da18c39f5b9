#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "audio/AudioTypes.h"

namespace sonvera::audio {

class TDecoder;
class TSampleReader;

// One open audio file: the stream's information and its samples at the file's own rate, in
// blocks. Opened by extension through the format table. Decode-only streams deliver the
// samples as decoded; playable ones (no kStreamDecode) also apply the volume, for the player.
//
// Sample format: 32-bit float with kSampleFloat; otherwise 16-bit, except sources that are
// 8-bit PCM (8-bit, kSample8Bits in the info flags) or float PCM (float, kSampleFloat).
// kSampleMono averages the channels into one.
class TAudioStream {
 public:
  // Opens the file at path with the open flags. Returns null and sets error when the extension
  // is not in the table, the content is not of the extension's family, or it cannot be
  // decoded.
  static std::unique_ptr<TAudioStream> Open(const std::string& path, uint32_t flags,
                                            TAudioError& error);
  ~TAudioStream();
  TAudioStream(const TAudioStream&) = delete;
  TAudioStream& operator=(const TAudioStream&) = delete;

  const TChannelInfo& Info() const { return info_; }
  // The sample rate (the frequency attribute).
  float Frequency() const { return float(info_.Freq); }

  // Length of the delivered data in bytes; -1 when the file does not tell its length.
  int64_t Length() const { return length_; }
  double BytesToSeconds(int64_t bytes) const;
  // Whole sample frames, rounded down.
  int64_t SecondsToBytes(double seconds) const;
  int64_t Position() const { return position_; }
  // Moves to a byte position within 0..Length(); false (error Position) otherwise.
  bool SetPosition(int64_t bytes);

  // Gain 0.0..1.0 applied to playable streams.
  float Volume() const { return volume_; }
  void SetVolume(float volume);

  // Reads up to length bytes (whole sample frames): the count delivered, 0 at the end, -1 on
  // a decoding failure (LastError tells which).
  int64_t GetData(void* buffer, uint32_t length);
  TAudioError LastError() const { return lastError_; }

 private:
  friend class TMixer;
  // Only Open makes streams.
  struct TKey {
    explicit TKey() = default;
  };

 public:
  explicit TAudioStream(TKey);

 private:
  TDecoder& Decoder() { return *decoder_; }

  std::unique_ptr<TDecoder> decoder_;
  std::unique_ptr<TSampleReader> reader_;
  TChannelInfo info_;
  int frameBytes_ = 0;
  int64_t length_ = -1;
  int64_t position_ = 0;
  float volume_ = 1.0f;
  TAudioError lastError_ = TAudioError::Ok;
};

// Bits per sample as the program reports it: the source resolution when the format tells it
// (its low 16 bits), else 8 for 8-bit data, 32 for float data, 16 otherwise.
// The stream's length in whole seconds, the fraction cut off; 0 when unknown.
uint32_t LengthSeconds(const TAudioStream& stream);
// The bit rate in kbit/s of a file of `bytes` lasting `seconds` (> 0): bytes x 8 / (seconds x
// 1000), rounded to nearest, halves to even.
uint32_t BitRateOf(int64_t bytes, uint32_t seconds);

uint32_t BitResolution(const TChannelInfo& info);

// Whether the decoders the format table needs are present. Sets the decoders' own logging
// quiet. Needs no output device.
bool InitAudioLibrary();

}  // namespace sonvera::audio
