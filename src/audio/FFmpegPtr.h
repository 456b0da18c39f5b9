#pragma once
// Owning pointers for FFmpeg objects; internal to the audio layer.

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

namespace sonvera::audio::detail {

struct TFormatCloser {
  void operator()(AVFormatContext* p) const { avformat_close_input(&p); }
};
struct TCodecCloser {
  void operator()(AVCodecContext* p) const { avcodec_free_context(&p); }
};
struct TPacketCloser {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct TFrameCloser {
  void operator()(AVFrame* p) const { av_frame_free(&p); }
};
struct TSwrCloser {
  void operator()(SwrContext* p) const { swr_free(&p); }
};
struct TDictCloser {
  void operator()(AVDictionary* p) const { av_dict_free(&p); }
};

using TFormatPtr = std::unique_ptr<AVFormatContext, TFormatCloser>;
using TCodecPtr = std::unique_ptr<AVCodecContext, TCodecCloser>;
using TPacketPtr = std::unique_ptr<AVPacket, TPacketCloser>;
using TFramePtr = std::unique_ptr<AVFrame, TFrameCloser>;
using TSwrPtr = std::unique_ptr<SwrContext, TSwrCloser>;

}  // namespace sonvera::audio::detail
