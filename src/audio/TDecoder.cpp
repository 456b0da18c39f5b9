#include "audio/TDecoder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/Files.h"

namespace sonvera::audio {
namespace {

// A file that keeps failing, or that yields packets but never a frame, is damaged: stop
// instead of reading it to the end (or forever).
constexpr int kMaxConsecutiveFailures = 64;
constexpr int kMaxPacketsWithoutFrame = 4096;

// Counts read from a header are bounded before they become sizes, durations or positions: a
// damaged header can claim 2^63 samples. No file we read lasts longer than this, and at the
// highest rate we accept its length in bytes stays far below 2^63 (2^24 s x 2^22 Hz x 64
// channels x 4 bytes = 2^54).
constexpr int64_t kMaxLengthSeconds = int64_t(1) << 24;  // 194 days
constexpr int kMaxSampleRate = 1 << 22;                  // 4.2 MHz

// The length in samples when it is plausible at this rate, else -1 (unknown).
int64_t Plausible(int64_t samples, int rate) {
  return samples > 0 && samples / rate <= kMaxLengthSeconds ? samples : -1;
}

// Musepack SV8 states its exact length in the stream header, which the demuxer rounds down to
// whole seek blocks. Layout: "MPCK", then packets of a two-letter key and a size (variable-
// length: 7 bits a byte, high bit set while more follow; the size counts key and size bytes).
// The "SH" packet holds CRC (4 bytes), version (1), sample count and beginning silence (both
// variable-length). Returns the samples after the silence, or -1.
int64_t Musepack8Samples(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rbe");
  if (file == nullptr) return -1;
  uint8_t buf[4096];
  const size_t size = std::fread(buf, 1, sizeof buf, file);
  std::fclose(file);
  if (size < 4 || std::memcmp(buf, "MPCK", 4) != 0) return -1;
  size_t pos = 4;
  auto varlen = [&](uint64_t& value, size_t& used) {
    value = 0;
    used = 0;
    while (pos + used < size && used < 9) {
      const uint8_t b = buf[pos + used++];
      value = value << 7 | (b & 0x7F);
      if ((b & 0x80) == 0) return true;
    }
    return false;
  };
  while (pos + 3 <= size) {
    const bool header = buf[pos] == 'S' && buf[pos + 1] == 'H';
    const size_t start = pos;
    pos += 2;
    uint64_t packetSize;
    size_t used;
    if (!varlen(packetSize, used) || packetSize < 2 + used) return -1;
    pos += used;
    if (header) {
      pos += 5;  // CRC and version
      uint64_t samples, silence;
      if (pos >= size || !varlen(samples, used)) return -1;
      pos += used;
      if (!varlen(silence, used) || silence > samples || samples > (uint64_t(1) << 40)) return -1;
      return int64_t(samples - silence);
    }
    if (packetSize > size - start) return -1;
    pos = start + size_t(packetSize);
  }
  return -1;
}

// The length of the MPEG audio frame (layers I to III) whose header starts at p, 0 when p holds
// no frame header. Layer bits 00 are ADTS (AAC), not MPEG audio.
size_t MpegFrameLength(const uint8_t* p) {
  if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return 0;
  const int version = (p[1] >> 3) & 3, layer = (p[1] >> 1) & 3;
  const int bitrateIndex = p[2] >> 4, rateIndex = (p[2] >> 2) & 3, padding = (p[2] >> 1) & 1;
  if (version == 1 || layer == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
    return 0;
  static constexpr int kBitrates[2][3][15] = {
      {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
       {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
       {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
      {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
  static constexpr int kRates[3] = {44100, 48000, 32000};
  const bool mpeg1 = version == 3;
  const int rate = kRates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
  const int bitrate = kBitrates[mpeg1 ? 0 : 1][3 - layer][bitrateIndex] * 1000;
  if (layer == 3) return size_t((12 * bitrate / rate + padding) * 4);  // layer I
  const int perFrame = layer == 1 && !mpeg1 ? 72 : 144;                // layer III of MPEG-2/2.5
  return size_t(perFrame * bitrate / rate + padding);
}

// The demuxer that a file's first bytes name beyond doubt, when the list allows it; null when
// they do not. FFmpeg's probe runs every demuxer it has over growing buffers (most of the cost
// of opening a file) and picks this one for such files: the ID3v2 tag skipped, three MPEG
// audio frames in a row; "fLaC"; "OggS"; a RIFF WAVE or FORM AIFF header.
const AVInputFormat* EvidentFormat(const std::string& path, const std::string& demuxers) {
  const auto allowed = [&](const char* name) -> const AVInputFormat* {
    return ("," + demuxers + ",").find(std::string(",") + name + ",") == std::string::npos
               ? nullptr
               : av_find_input_format(name);
  };
  const platform::TFd fd = platform::OpenForReading(path);
  if (!fd.IsOpen()) return nullptr;
  uint8_t head[16] = {};
  if (platform::ReadFull(fd.Get(), head) != ssize_t(sizeof head)) return nullptr;
  if (std::memcmp(head, "fLaC", 4) == 0) return allowed("flac");
  if (std::memcmp(head, "OggS", 4) == 0) return allowed("ogg");
  if (std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0)
    return allowed("wav");
  if (std::memcmp(head, "FORM", 4) == 0 &&
      (std::memcmp(head + 8, "AIFF", 4) == 0 || std::memcmp(head + 8, "AIFC", 4) == 0))
    return allowed("aiff");
  int64_t at = 0;
  if (std::memcmp(head, "ID3", 3) == 0) {
    if (((head[6] | head[7] | head[8] | head[9]) & 0x80) != 0) return nullptr;
    at = 10 + (int64_t(head[6]) << 21 | int64_t(head[7]) << 14 | int64_t(head[8]) << 7 | head[9]) +
         ((head[5] & 0x10) != 0 ? 10 : 0);
  }
  for (int frame = 0; frame < 3; ++frame) {
    uint8_t header[4];
    if (platform::ReadFullAt(fd.Get(), header, at) != ssize_t(sizeof header)) return nullptr;
    const size_t length = MpegFrameLength(header);
    if (length < 4) return nullptr;
    at += int64_t(length);
  }
  return allowed("mp3");
}

}  // namespace

// Opens a local file for demuxing. The name reaches FFmpeg through the file protocol alone (a
// name like "concat:a.wav" or "pipe:x.mp3" is a file name, not a URL), only the listed demuxers
// may read it, and whatever a demuxer opens by itself must be a local file too.
int detail::OpenInput(AVFormatContext** context, const std::string& path,
                      const AVInputFormat* format, const std::string& demuxers) {
  AVDictionary* raw = nullptr;
  av_dict_set(&raw, "protocol_whitelist", "file", 0);
  av_dict_set(&raw, "format_whitelist", demuxers.c_str(), 0);
  std::unique_ptr<AVDictionary, detail::TDictCloser> options(raw);
  const std::string url = "file:" + path;
  AVDictionary* left = options.release();
  const int rc = avformat_open_input(context, url.c_str(), format, &left);
  options.reset(left);  // whatever the demuxer did not take
  return rc;
}

std::unique_ptr<TDecoder> TDecoder::Open(const std::string& path,
                                         std::span<const TCreator> creators, TAudioError& error) {
  error = TAudioError::FileFormat;
  if (creators.empty()) return nullptr;
  // Only regular files: a FIFO or device would block or never end.
  if (!platform::IsRegularFile(path) || !platform::IsReadable(path)) {
    error = TAudioError::FileOpen;
    return nullptr;
  }
  auto d = std::make_unique<TDecoder>(TKey{});
  AVFormatContext* raw = nullptr;
  const std::string demuxers = DemuxerList(creators);
  const AVInputFormat* evident = EvidentFormat(path, demuxers);
  const int rc = detail::OpenInput(&raw, path, evident, demuxers);
  if (rc < 0) {
    // The file was readable a moment ago, so anything but a vanished file is its content.
    error = rc == AVERROR(ENOMEM)                            ? TAudioError::Memory
            : rc == AVERROR(ENOENT) || rc == AVERROR(EACCES) ? TAudioError::FileOpen
                                                             : TAudioError::FileFormat;
    return nullptr;
  }
  d->format_.reset(raw);
  // A format found only by the last-resort probe (a stray sync word in arbitrary bytes) is
  // not trusted; real files score far higher.
  if (evident == nullptr && raw->probe_score < AVPROBE_SCORE_RETRY) {
    error = TAudioError::FileFormat;
    return nullptr;
  }
  // Most containers state rate, channels and length in their header; analysing packets (which
  // may decode some) is only needed when they do not.
  int index = av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  const bool headerComplete = index >= 0 && raw->streams[index]->codecpar->sample_rate > 0 &&
                              raw->streams[index]->codecpar->ch_layout.nb_channels > 0 &&
                              raw->streams[index]->duration != AV_NOPTS_VALUE &&
                              raw->streams[index]->duration > 0;
  if (!headerComplete) {
    if (avformat_find_stream_info(raw, nullptr) < 0) {
      error = TAudioError::FileFormat;
      return nullptr;
    }
    index = av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  }
  if (index < 0) {
    error = TAudioError::FileFormat;
    return nullptr;
  }
  d->stream_ = raw->streams[index];
  const AVCodecParameters& par = *d->stream_->codecpar;
  bool accepted = false;
  for (TCreator c : creators) accepted = accepted || CreatorAccepts(c, raw->iformat, par.codec_id);
  if (!accepted) {
    error = TAudioError::FileFormat;
    return nullptr;
  }
  if (par.sample_rate <= 0 || par.sample_rate > kMaxSampleRate || par.ch_layout.nb_channels <= 0 ||
      par.ch_layout.nb_channels > 64) {
    error = TAudioError::NotAudio;
    return nullptr;
  }
  for (unsigned i = 0; i < raw->nb_streams; ++i)
    if (int(i) != index) raw->streams[i]->discard = AVDISCARD_ALL;

  const AVCodec* codec = avcodec_find_decoder(par.codec_id);
  if (codec == nullptr) {
    error = TAudioError::Codec;
    return nullptr;
  }
  d->codec_.reset(avcodec_alloc_context3(codec));
  d->packet_.reset(av_packet_alloc());
  d->frame_.reset(av_frame_alloc());
  if (!d->codec_ || !d->packet_ || !d->frame_) {
    error = TAudioError::Memory;
    return nullptr;
  }
  if (avcodec_parameters_to_context(d->codec_.get(), &par) < 0) {
    error = TAudioError::Codec;
    return nullptr;
  }
  d->codec_->thread_count = 1;  // files are decoded in parallel, one per worker
  d->codec_->pkt_timebase = d->stream_->time_base;
  if (avcodec_open2(d->codec_.get(), codec, nullptr) < 0) {
    error = TAudioError::Codec;
    return nullptr;
  }

  const int rate = par.sample_rate;
  if (d->stream_->duration != AV_NOPTS_VALUE && d->stream_->duration > 0)
    d->lengthSamples_ =
        Plausible(av_rescale_q(d->stream_->duration, d->stream_->time_base, {1, rate}), rate);
  if (d->lengthSamples_ < 0 && raw->duration != AV_NOPTS_VALUE && raw->duration > 0)
    d->lengthSamples_ = Plausible(av_rescale(raw->duration, rate, AV_TIME_BASE), rate);
  // Raw AAC carries no length; the container estimate from the bit rate is far off, so count
  // the frames (no decoding).
  if (raw->iformat == av_find_input_format("aac")) {
    const int64_t counted = Plausible(d->ScanLength(), rate);
    if (counted > 0) d->lengthSamples_ = counted;
  }
  if (raw->iformat == av_find_input_format("mpc8")) {
    const int64_t samples = Plausible(Musepack8Samples(path), rate);
    if (samples > 0) d->lengthSamples_ = samples;
  }
  error = TAudioError::Ok;
  return d;
}

int64_t TDecoder::ScanLength() {
  AVFormatContext* raw = nullptr;
  // The path behind the "file:" the first open put in front.
  const std::string path = std::string(format_->url).substr(5);
  if (detail::OpenInput(&raw, path, format_->iformat, format_->iformat->name) < 0) return -1;
  detail::TFormatPtr scan(raw);
  // The parser that gives each packet its duration needs the stream's parameters.
  if (avformat_find_stream_info(raw, nullptr) < 0) return -1;
  detail::TPacketPtr packet(av_packet_alloc());
  if (!packet) return -1;
  int64_t total = 0;
  const int index = stream_->index;
  if (index >= int(raw->nb_streams)) return -1;
  const AVRational timeBase = raw->streams[index]->time_base;
  const int rate = stream_->codecpar->sample_rate;
  while (av_read_frame(raw, packet.get()) >= 0) {
    if (packet->stream_index == index && packet->duration > 0)
      total +=
          std::min(av_rescale_q(packet->duration, timeBase, {1, rate}), kMaxLengthSeconds * rate);
    av_packet_unref(packet.get());
    if (total > kMaxLengthSeconds * rate) return -1;
  }
  return total;
}

bool TDecoder::IsLossless() const {
  const AVCodecDescriptor* desc = avcodec_descriptor_get(Params().codec_id);
  return desc != nullptr && (desc->props & AV_CODEC_PROP_LOSSLESS) != 0;
}

uint32_t TDecoder::SourceResolution() const {
  if (!IsLossless()) return 0;
  if (codec_->bits_per_raw_sample > 0) return uint32_t(codec_->bits_per_raw_sample);
  if (Params().bits_per_raw_sample > 0) return uint32_t(Params().bits_per_raw_sample);
  if (Params().bits_per_coded_sample > 0) return uint32_t(Params().bits_per_coded_sample);
  return uint32_t(av_get_bytes_per_sample(codec_->sample_fmt) * 8);
}

AVSampleFormat TDecoder::SampleFormat() const {
  return codec_->sample_fmt;
}

const AVFrame* TDecoder::Next(TAudioError& error) {
  error = TAudioError::Ok;
  int failures = 0;
  int packets = 0;
  for (;;) {
    if (ended_) return nullptr;
    const int rc = avcodec_receive_frame(codec_.get(), frame_.get());
    if (rc == 0) {
      if (frame_->nb_samples <= 0) continue;
      const int64_t ts = frame_->best_effort_timestamp;
      if (ts == AV_NOPTS_VALUE) {
        frameStart_ = -1;
      } else {
        const int64_t start = stream_->start_time != AV_NOPTS_VALUE ? stream_->start_time : 0;
        // Damaged time stamps can lie anywhere in 64 bits: no overflow, no position.
        int64_t offset = 0;
        frameStart_ = __builtin_sub_overflow(ts, start, &offset)
                          ? -1
                          : av_rescale_q(offset, stream_->time_base, {1, SampleRate()});
        if (frameStart_ > kMaxLengthSeconds * SampleRate()) frameStart_ = -1;
      }
      return frame_.get();
    }
    if (rc == AVERROR_EOF) {
      ended_ = true;
      return nullptr;
    }
    if (rc != AVERROR(EAGAIN) && ++failures > kMaxConsecutiveFailures) {
      error = TAudioError::Decode;
      return nullptr;
    }
    if (flushSent_) {
      // The decoder drained and will give nothing more.
      if (rc == AVERROR(EAGAIN)) ended_ = true;
      continue;
    }
    const int read = av_read_frame(format_.get(), packet_.get());
    if (read < 0) {
      // End of file or a read error: the data ends here; drain what the decoder holds.
      avcodec_send_packet(codec_.get(), nullptr);
      flushSent_ = true;
      continue;
    }
    if (packet_->stream_index != stream_->index) {
      av_packet_unref(packet_.get());
      continue;
    }
    if (++packets > kMaxPacketsWithoutFrame) {
      av_packet_unref(packet_.get());
      error = TAudioError::Decode;
      return nullptr;
    }
    const int sent = avcodec_send_packet(codec_.get(), packet_.get());
    av_packet_unref(packet_.get());
    if (sent < 0 && sent != AVERROR(EAGAIN) && ++failures > kMaxConsecutiveFailures) {
      error = TAudioError::Decode;
      return nullptr;
    }
  }
}

bool TDecoder::Seek(int64_t target) {
  const int64_t start = stream_->start_time != AV_NOPTS_VALUE ? stream_->start_time : 0;
  int64_t ts = 0;
  if (__builtin_add_overflow(av_rescale_q(target, {1, SampleRate()}, stream_->time_base), start,
                             &ts))
    return false;
  int rc = avformat_seek_file(format_.get(), stream_->index, INT64_MIN, ts, ts, 0);
  if (rc < 0) rc = av_seek_frame(format_.get(), stream_->index, ts, AVSEEK_FLAG_BACKWARD);
  if (rc < 0) return false;
  avcodec_flush_buffers(codec_.get());
  flushSent_ = false;
  ended_ = false;
  frameStart_ = -1;
  return true;
}

}  // namespace sonvera::audio
