#pragma once
// Owning pointers for FFmpeg objects; internal to the audio layer.

#include <memory>
#include <string>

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

// Opens a local file for demuxing. The name reaches FFmpeg through the file protocol alone (a
// name like "concat:a.wav" or "pipe:x.mp3" is a file name, not a URL), only the listed demuxers
// may read it, and whatever a demuxer opens by itself must be a local file too.
int OpenInput(AVFormatContext** context, const std::string& path, const AVInputFormat* format,
              const std::string& demuxers);

}  // namespace sonvera::audio::detail
