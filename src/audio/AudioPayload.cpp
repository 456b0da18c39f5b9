/*
 * Computes a file's audio payload without decoding it. The file is opened with only the demuxers
 * of its extension's families, and a file with no audio stream is refused. Every packet is then
 * read, and each audio packet's stream index, size and bytes go into one XXH3-64 state in demux
 * order. Whole tells whether reading stopped at end of file rather than at an error.
 */
#include "audio/AudioPayload.h"

#include <xxhash.h>

#include <memory>

#include "audio/FFmpegPtr.h"
#include "audio/FormatTable.h"

namespace sonvera::audio {

std::optional<TAudioPayload> AudioPayloadOf(const std::string& path, std::string_view extension) {
  const auto creators = CreatorsForExtension(extension);
  if (creators.empty()) return std::nullopt;
  AVFormatContext* raw = nullptr;
  if (detail::OpenInput(&raw, path, nullptr, DemuxerList(creators)) < 0) return std::nullopt;
  const detail::TFormatPtr format(raw);
  bool anyAudio = false;
  for (unsigned i = 0; i < format->nb_streams; ++i)
    anyAudio |= format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
  if (!anyAudio) return std::nullopt;
  const std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)> state(XXH3_createState(),
                                                                       &XXH3_freeState);
  if (!state || XXH3_64bits_reset(state.get()) != XXH_OK) return std::nullopt;
  const detail::TPacketPtr packet(av_packet_alloc());
  if (!packet) return std::nullopt;
  TAudioPayload payload;
  for (;;) {
    const int rc = av_read_frame(format.get(), packet.get());
    if (rc < 0) {
      // Any other negative code, such as damaged data or a read error, leaves Whole false but
      // still returns the counts and hash gathered so far.
      payload.Whole = rc == AVERROR_EOF;
      break;
    }
    const AVStream* stream = format->streams[packet->stream_index];
    if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
      // Hashing the index and size before the bytes keeps packet boundaries in the hash, so
      // packets of 3 and 5 bytes do not hash like one packet of 8.
      const int64_t header[2] = {packet->stream_index, packet->size};
      XXH3_64bits_update(state.get(), header, sizeof header);
      if (packet->size > 0) XXH3_64bits_update(state.get(), packet->data, size_t(packet->size));
      ++payload.Packets;
      payload.Bytes += uint64_t(packet->size);
    }
    // Unref releases the packet's data before the next read reuses the packet.
    av_packet_unref(packet.get());
  }
  payload.Hash = XXH3_64bits_digest(state.get());
  return payload;
}

}  // namespace sonvera::audio
