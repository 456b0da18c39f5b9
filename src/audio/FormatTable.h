#pragma once

#include <span>
#include <string>
#include <string_view>

namespace sonvera::audio {

// The decoder family that an extension names. Each family accepts only its own formats, so
// the content of a file must match what its extension promises.
enum class TCreator {
  General,  // MPEG audio layers 1-3, WAV, Ogg Vorbis, AIFF
  Flac,
  Wma,
  WavPack,
  Musepack,
  Aac,  // raw AAC (ADTS)
  Mp4,  // AAC in an MP4 container
  Alac,
  Ac3,
  Ape,
  Tta,
};

// The creators to try, in order, for a file extension (with or without the leading dot,
// any case). Empty for an extension outside the table.
std::span<const TCreator> CreatorsForExtension(std::string_view extension);

// Whether a family accepts a probed file: inputFormat is the container format that probing
// found (an AVInputFormat), codecId the AVCodecID of its audio stream.
bool CreatorAccepts(TCreator creator, const void* inputFormat, int codecId);

// The demuxers the creators can accept, as FFmpeg's comma-separated format whitelist: no other
// demuxer may read the file (some open further files or URLs named inside it).
std::string DemuxerList(std::span<const TCreator> creators);

}  // namespace sonvera::audio
