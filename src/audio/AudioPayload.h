#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sonvera::audio {

// What a file's sound is made of, without decoding it: its audio packets as the demuxer
// yields them, counted and hashed. Rewriting a file's tags must leave this unchanged, so it
// proves a tag editor kept every packet of the sound (a disk that filled while the tag grew
// shows as packets missing).
struct TAudioPayload {
  uint64_t Packets = 0;
  uint64_t Bytes = 0;
  uint64_t Hash = 0;   // XXH3 of each packet's stream, size and data in order
  bool Whole = false;  // read to its end (not stopped by a damaged packet)
  bool operator==(const TAudioPayload&) const = default;
};

// The payload of the audio streams of the file at path, read with the demuxers of the given
// extension (the path may be a name without one, such as an open descriptor's); nullopt when
// it cannot be opened as audio.
std::optional<TAudioPayload> AudioPayloadOf(const std::string& path, std::string_view extension);

}  // namespace sonvera::audio
