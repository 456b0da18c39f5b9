#pragma once

#include <cstdint>
#include <string>

namespace sonvera::audio {

// Open flags, numbered as callers store them.
constexpr uint32_t kSample8Bits = 0x1;        // channel info: the stream delivers 8-bit samples
constexpr uint32_t kSampleMono = 0x2;         // open: deliver one channel (channels averaged)
constexpr uint32_t kSampleFloat = 0x100;      // open / info: 32-bit float samples
constexpr uint32_t kStreamDecode = 0x200000;  // open: decode-only (no playback)
constexpr uint32_t kUnicode = 0x80000000;     // open: the path is text (always the case here)

constexpr uint32_t kFlagsInfo = 0x80200000;         // decode-only, native format: information
constexpr uint32_t kFlagsFingerprint = 0x80200102;  // decode-only, float, mono
constexpr uint32_t kFlagsPlayFloat = 0x80000100;    // playable, float
constexpr uint32_t kFlagsPlayProbe = 0x80000000;    // playable probe

// The largest block one read delivers.
constexpr uint32_t kMaxReadBytes = 32768;

// Error codes of the audio layer. They are logged as decimal numbers, so their values are
// fixed:
//   0 ok
//   1 file-open: the file does not exist, is not a regular file or cannot be read
//   2 file-format: the extension is not in the format table, or the content is not a format
//     of the family that the extension names
//   3 codec: no decoder for the file's codec, or the decoder cannot start
//   4 not-audio: the file has no audio stream, or its stream has no usable parameters
//   5 decode: decoding failed (damaged data that yields no sound)
//   6 position: a position outside the stream or one that cannot be reached
//   7 memory: an allocation failed
//   8 init: the audio layer has not been initialised or lacks its decoders
enum class TAudioError : int {
  Ok = 0,
  FileOpen = 1,
  FileFormat = 2,
  Codec = 3,
  NotAudio = 4,
  Decode = 5,
  Position = 6,
  Memory = 7,
  Init = 8,
};

// Why a file could not be opened as audio, in words for a user.
constexpr const char* AudioErrorText(TAudioError error) {
  switch (error) {
    case TAudioError::Ok:
      return "no error";
    case TAudioError::FileOpen:
      return "the file cannot be opened";
    case TAudioError::FileFormat:
      return "its content is not audio of the format its extension names";
    case TAudioError::Codec:
      return "no decoder is available for its audio";
    case TAudioError::NotAudio:
      return "it holds no audio";
    case TAudioError::Decode:
      return "its audio cannot be decoded";
    case TAudioError::Position:
      return "it cannot be read to its end";
    case TAudioError::Memory:
      return "there was not enough memory";
    case TAudioError::Init:
      return "the audio library could not start";
  }
  return "unknown error";
}

// What a caller learns of an open stream.
struct TChannelInfo {
  uint32_t Freq = 0;      // sample rate of the delivered data, Hz
  uint32_t Channels = 0;  // channels of the delivered data
  uint32_t Flags = 0;     // open flags plus kSample8Bits / kSampleFloat for the data format
  uint32_t OrigRes = 0;   // source resolution in bits for lossless formats, else 0
  std::string FileName;   // the path the stream was opened from
};

}  // namespace sonvera::audio
