/*
 * Implements the audio stream. Open picks decoder families from the file's extension, opens a
 * decoder with them, and chooses the delivered sample format and channel count from the flags and
 * the codec. It then hands the decoder to a sample reader that converts its output. Positions and
 * lengths count bytes of delivered data in whole frames of frameBytes_. GetData reads through the
 * reader, advances the position and, for playable streams, scales samples by the volume in place.
 */
#include "audio/TAudioStream.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/FormatTable.h"
#include "audio/TDecoder.h"
#include "audio/TSampleReader.h"
#include "base/PathParts.h"

extern "C" {
#include <libavutil/log.h>
}

namespace sonvera::audio {
namespace {

bool IsFloatPcm(AVCodecID id) {
  return id == AV_CODEC_ID_PCM_F32LE || id == AV_CODEC_ID_PCM_F32BE ||
         id == AV_CODEC_ID_PCM_F64LE || id == AV_CODEC_ID_PCM_F64BE ||
         id == AV_CODEC_ID_PCM_F24LE || id == AV_CODEC_ID_PCM_F16LE;
}

template <class T>
void Scale(uint8_t* data, size_t bytes, float gain, T (*apply)(T, float)) {
  for (size_t i = 0; i + sizeof(T) <= bytes; i += sizeof(T)) {
    T v;
    std::memcpy(&v, data + i, sizeof v);
    v = apply(v, gain);
    std::memcpy(data + i, &v, sizeof v);
  }
}

}  // namespace

TAudioStream::TAudioStream(TKey) {}
TAudioStream::~TAudioStream() = default;

std::unique_ptr<TAudioStream> TAudioStream::Open(const std::string& path, uint32_t flags,
                                                 TAudioError& error) {
  const auto creators = CreatorsForExtension(ExtensionOf(path));
  if (creators.empty()) {
    error = TAudioError::FileFormat;
    return nullptr;
  }
  std::unique_ptr<TDecoder> decoder = TDecoder::Open(path, creators, error);
  if (!decoder) return nullptr;

  auto s = std::make_unique<TAudioStream>(TKey{});
  AVSampleFormat format = AV_SAMPLE_FMT_S16;
  uint32_t formatFlag = 0;
  const AVCodecID codec = decoder->Params().codec_id;
  // Float is chosen when asked for or when the source is already float PCM; 8-bit PCM sources are
  // delivered as unsigned 8-bit, and everything else as signed 16-bit.
  if ((flags & kSampleFloat) != 0 || IsFloatPcm(codec)) {
    format = AV_SAMPLE_FMT_FLT;
    formatFlag = kSampleFloat;
  } else if (codec == AV_CODEC_ID_PCM_U8 || codec == AV_CODEC_ID_PCM_S8) {
    format = AV_SAMPLE_FMT_U8;
    formatFlag = kSample8Bits;
  }
  // Mono mode passes 1 to the reader, which averages the channels; otherwise the decoder's channel
  // count is kept.
  const int channels = (flags & kSampleMono) != 0 ? 1 : decoder->Channels();
  s->info_.Freq = uint32_t(decoder->SampleRate());
  s->info_.Channels = uint32_t(channels);
  // The caller's format bits are replaced by those actually chosen, so Flags tells the delivered
  // format: kSample8Bits passed for a 16-bit source is cleared.
  s->info_.Flags = (flags & ~(kSampleFloat | kSample8Bits)) | formatFlag;
  s->info_.OrigRes = decoder->SourceResolution();
  s->info_.FileName = path;
  s->reader_ = std::make_unique<TSampleReader>(*decoder, format, decoder->SampleRate(),
                                               (flags & kSampleMono) != 0 ? 1 : 0);
  s->frameBytes_ = s->reader_->FrameBytes();
  // A negative LengthSamples leaves length_ at -1, meaning unknown.
  if (decoder->LengthSamples() >= 0) s->length_ = decoder->LengthSamples() * s->frameBytes_;
  s->decoder_ = std::move(decoder);
  error = TAudioError::Ok;
  return s;
}

double TAudioStream::BytesToSeconds(int64_t bytes) const {
  // Example: 44100 Hz stereo 16-bit has 4-byte frames, so 176400 bytes make one second.
  return double(bytes) / (double(info_.Freq) * frameBytes_);
}

int64_t TAudioStream::SecondsToBytes(double seconds) const {
  // The negated test also sends NaN to 0.
  if (!(seconds > 0)) return 0;
  // Truncating seconds × rate before multiplying keeps the result on a frame boundary: 1.5 s at
  // 44100 Hz stereo 16-bit gives 66150 × 4 = 264600.
  return int64_t(seconds * info_.Freq) * frameBytes_;
}

bool TAudioStream::SetPosition(int64_t bytes) {
  // With an unknown length only negative positions are refused; a position equal to Length is
  // allowed.
  if (bytes < 0 || (length_ >= 0 && bytes > length_)) {
    lastError_ = TAudioError::Position;
    return false;
  }
  // Rounds down to a whole frame, and position_ records that frame's start rather than the
  // requested byte.
  const int64_t target = bytes / frameBytes_;
  if (!reader_->SeekTo(target)) {
    lastError_ = TAudioError::Position;
    return false;
  }
  position_ = target * frameBytes_;
  return true;
}

void TAudioStream::SetVolume(float volume) {
  volume_ = std::clamp(volume, 0.0f, 1.0f);
}

int64_t TAudioStream::GetData(void* buffer, uint32_t length) {
  auto* out = static_cast<uint8_t*>(buffer);
  TAudioError error;
  const int64_t n = reader_->Read(out, length, error);
  if (n < 0) {
    lastError_ = error;
    return -1;
  }
  position_ += n;
  // Decode-only streams, unit volume and empty reads skip scaling.
  if ((info_.Flags & kStreamDecode) == 0 && volume_ != 1.0f && n > 0) {
    const size_t bytes = size_t(n);
    if ((info_.Flags & kSampleFloat) != 0) {
      Scale<float>(out, bytes, volume_, [](float v, float g) { return v * g; });
    } else if ((info_.Flags & kSample8Bits) != 0) {
      Scale<uint8_t>(out, bytes, volume_, [](uint8_t v, float g) {
        // Unsigned 8-bit samples centre on 128, so the gain scales the distance from it: 200 at
        // gain 0.5 gives 164.
        return uint8_t(std::lround(128 + (int(v) - 128) * g));
      });
    } else {
      Scale<int16_t>(out, bytes, volume_,
                     [](int16_t v, float g) { return int16_t(std::lround(v * g)); });
    }
  }
  return n;
}

uint32_t LengthSeconds(const TAudioStream& stream) {
  const int64_t length = stream.Length();
  // Truncates, so 215.9 s reports 215.
  return length > 0 ? uint32_t(stream.BytesToSeconds(length)) : 0;
}

uint32_t BitRateOf(int64_t bytes, uint32_t seconds) {
  // Under the default rounding mode, nearbyint rounds halves to even. Example: 8,000,000 bytes
  // over 200 s gives 320 kbit/s.
  return uint32_t(std::nearbyint(double(bytes) * 8 / (double(seconds) * 1000)));
}

uint32_t BitResolution(const TChannelInfo& info) {
  // Only the low 16 bits of OrigRes carry the resolution; higher bits are ignored.
  if ((info.OrigRes & 0xFFFF) != 0) return info.OrigRes & 0xFFFF;
  if ((info.Flags & kSample8Bits) != 0) return 8;
  if ((info.Flags & kSampleFloat) != 0) return 32;
  return 16;
}

bool InitAudioLibrary() {
  // Quietens FFmpeg's logging for the whole process.
  av_log_set_level(AV_LOG_QUIET);
  // Decoders behind every family of the format table.
  static constexpr AVCodecID kNeeded[] = {
      AV_CODEC_ID_MP3,  AV_CODEC_ID_MP2,   AV_CODEC_ID_PCM_S16LE, AV_CODEC_ID_VORBIS,
      AV_CODEC_ID_FLAC, AV_CODEC_ID_WMAV2, AV_CODEC_ID_WAVPACK,   AV_CODEC_ID_MUSEPACK8,
      AV_CODEC_ID_AAC,  AV_CODEC_ID_AC3,   AV_CODEC_ID_ALAC,      AV_CODEC_ID_APE,
      AV_CODEC_ID_TTA,
  };
  for (AVCodecID id : kNeeded)
    if (avcodec_find_decoder(id) == nullptr) return false;
  return true;
}

}  // namespace sonvera::audio
