#include "audio/TQualityTap.h"

#include <type_traits>

#include "audio/FFmpegPtr.h"
#include "audio/TDecoder.h"

namespace sonvera::audio {
namespace {

// Converts n frames of one sample type to interleaved floats; `bits` collects the OR of the
// integer samples' patterns (as unsigned, the sign bits included).
// In float arithmetic, which the compiler runs several samples at a time: the analysis reads
// floats, and no integer format has more significant bits than a float keeps.
template <class T>
void Convert(const AVFrame& frame, size_t from, int channels, bool planar, float scale,
             float offset, std::vector<float>& out, uint32_t& bits) {
  const size_t n = size_t(frame.nb_samples) - std::min(from, size_t(frame.nb_samples));
  out.resize(n * size_t(channels));
  for (int c = 0; c < channels; ++c) {
    const T* in = reinterpret_cast<const T*>(frame.extended_data[planar ? c : 0]);
    const size_t step = planar ? 1 : size_t(channels);
    const size_t first = (planar ? 0 : size_t(c)) + from * step;
    uint32_t pattern = 0;
    for (size_t i = 0; i < n; ++i) {
      const T v = in[first + i * step];
      if constexpr (std::is_same_v<T, uint8_t>)
        pattern |= uint32_t(v ^ 0x80);  // offset binary: the pattern of the signed value
      else if constexpr (std::is_integral_v<T>)
        pattern |= uint32_t(v);
      out[i * size_t(channels) + size_t(c)] = (float(v) - offset) * scale;
    }
    bits |= pattern;
  }
}

}  // namespace

TQualityTap::TQualityTap(const TDecoder& decoder)
    : analysis_(decoder.SampleRate(), decoder.Channels(), decoder.IsLossless()),
      channels_(decoder.Channels()),
      lossless_(decoder.IsLossless()),
      declaredBits_(int(decoder.SourceResolution())) {}

bool FrameToFloats(const AVFrame& frame, int channels, std::vector<float>& out, uint32_t& bits,
                   int& storedBits, size_t from) {
  const auto format = AVSampleFormat(frame.format);
  const bool planar = av_sample_fmt_is_planar(format) != 0;
  bits = 0;
  storedBits = 0;
  switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8:
      Convert<uint8_t>(frame, from, channels, planar, 1.0f / 128, 128, out, bits);
      storedBits = 8;
      return true;
    case AV_SAMPLE_FMT_S16:
      Convert<int16_t>(frame, from, channels, planar, 1.0f / 32768, 0, out, bits);
      bits &= 0xFFFF;
      storedBits = 16;
      return true;
    case AV_SAMPLE_FMT_S32:
      Convert<int32_t>(frame, from, channels, planar, 1.0f / 2147483648.0f, 0, out, bits);
      storedBits = 32;
      return true;
    case AV_SAMPLE_FMT_FLT:
      Convert<float>(frame, from, channels, planar, 1, 0, out, bits);
      return true;
    case AV_SAMPLE_FMT_DBL:
      Convert<double>(frame, from, channels, planar, 1, 0, out, bits);
      return true;
    default:
      return false;  // 64-bit integers: no music format delivers them
  }
}

void TQualityTap::operator()(const AVFrame& frame) {
  const size_t n = size_t(std::max(0, frame.nb_samples));
  if (n == 0 || frame.ch_layout.nb_channels != channels_) return;
  // Only from the first frame the analysis looks at: most lie between its windows.
  const size_t from = analysis_.Skip(n);
  if (from == n) return;
  uint32_t bits = 0;
  int storedBits = 0;
  if (!FrameToFloats(frame, channels_, interleaved_, bits, storedBits, from)) return;
  analysis_.AddSamples(interleaved_);
  if (lossless_ && storedBits > 0) analysis_.AddIntegerBits(bits, storedBits, declaredBits_);
}

}  // namespace sonvera::audio
