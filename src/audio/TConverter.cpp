#include "audio/TConverter.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <cstring>

namespace sonvera::audio {
namespace {

constexpr int64_t kFilterTaps = 16;

}  // namespace

TConverter::TConverter(AVSampleFormat outFormat, int outRate, int outChannels)
    : outFormat_(outFormat), outRate_(outRate), outChannels_(outChannels) {}

TConverter::~TConverter() {
  av_channel_layout_uninit(&inLayout_);
}

int TConverter::OutFrameBytes(int inChannels) const {
  return av_get_bytes_per_sample(outFormat_) * (outChannels_ > 0 ? outChannels_ : inChannels);
}

bool TConverter::SameAsInput(const AVFrame& f) const {
  return swr_ && f.format == inFormat_ && f.sample_rate == inRate_ &&
         av_channel_layout_compare(&f.ch_layout, &inLayout_) == 0;
}

bool TConverter::Setup(const AVFrame& f) {
  swr_.reset();
  av_channel_layout_uninit(&inLayout_);
  if (av_channel_layout_copy(&inLayout_, &f.ch_layout) < 0) return false;
  inFormat_ = AVSampleFormat(f.format);
  inRate_ = f.sample_rate;
  const int inChannels = f.ch_layout.nb_channels;
  if (inChannels <= 0 || inRate_ <= 0) return false;

  // Layouts without a channel order get the default order for their count.
  AVChannelLayout in{};
  if (f.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
    av_channel_layout_default(&in, inChannels);
  } else if (av_channel_layout_copy(&in, &f.ch_layout) < 0) {
    return false;
  }
  AVChannelLayout out{};
  if (outChannels_ == 1) {
    out = AV_CHANNEL_LAYOUT_MONO;
  } else if (av_channel_layout_copy(&out, &in) < 0) {
    av_channel_layout_uninit(&in);
    return false;
  }
  SwrContext* raw = nullptr;
  int rc =
      swr_alloc_set_opts2(&raw, &out, outFormat_, outRate_, &in, inFormat_, inRate_, 0, nullptr);
  av_channel_layout_uninit(&in);
  av_channel_layout_uninit(&out);
  if (rc < 0 || raw == nullptr) return false;
  swr_.reset(raw);
  if (outChannels_ == 1 && inChannels > 1) {
    // Plain average of the channels, whatever their positions.
    std::vector<double> matrix(size_t(inChannels), 1.0 / inChannels);
    if (swr_set_matrix(raw, matrix.data(), inChannels) < 0) return false;
  }
  // Half the default 32 taps of the interpolation filter: on the development corpus every group
  // and match stays the same and a cold load is about 13 % faster. (8 taps lets enough noise
  // alias into the bands that two unrelated noises scored as one.)
  av_opt_set_int(raw, "filter_size", kFilterTaps, 0);
  if (swr_init(raw) < 0) {
    swr_.reset();
    return false;
  }
  outFrameBytes_ = OutFrameBytes(inChannels);
  return true;
}

bool TConverter::Convert(const AVFrame* frame, std::vector<uint8_t>& out) {
  if (frame != nullptr && !SameAsInput(*frame)) {
    if (swr_ && !Convert(nullptr, out)) return false;  // the old format's tail first
    if (!Setup(*frame)) return false;
  }
  if (!swr_) return frame == nullptr;
  const int inSamples = frame != nullptr ? frame->nb_samples : 0;
  const int maxOut = swr_get_out_samples(swr_.get(), inSamples);
  if (maxOut < 0) return false;
  if (maxOut == 0) return true;
  const size_t old = out.size();
  out.resize(old + size_t(maxOut) * size_t(outFrameBytes_));
  uint8_t* dst = out.data() + old;
  const int n = swr_convert(
      swr_.get(), &dst, maxOut,
      frame != nullptr ? const_cast<const uint8_t**>(frame->extended_data) : nullptr, inSamples);
  if (n < 0) {
    out.resize(old);
    return false;
  }
  out.resize(old + size_t(n) * size_t(outFrameBytes_));
  return true;
}

void TConverter::Reset() {
  swr_.reset();
  inFormat_ = AV_SAMPLE_FMT_NONE;
}

}  // namespace sonvera::audio
