#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sonvera::test {

// Writes a PCM WAV file (8, 16 or 24 bits, or 32-bit float with bits = 32) from samples in
// -1..1, interleaved by channel.
void WriteWav(const std::string& path, int rate, int channels, int bits,
              const std::vector<float>& interleaved);

// Interleaved samples of `seconds` at `rate`: sample(channel, t) gives each value at time t.
std::vector<float> Synthesize(int rate, int channels, double seconds,
                              const std::function<float(int channel, double t)>& sample);

// A fixture file in the shared fixture folder of the build, made once by make(path) and then
// reused by every test process (made under a lock, moved into place when complete).
// Returns its path; throws when make fails.
std::string Fixture(const std::string& name, const std::function<bool(const std::string&)>& make);

// The 40-second stereo 44.1 kHz 16-bit test tone (440 Hz left, 660 Hz right) as WAV.
std::string ToneWav();

// How a copy of a recording differs from it: it starts `Start` seconds into the music, is
// `GainDb` quieter or louder, and fades in over its first `FadeIn` seconds (exponentially, from
// -100 dB, as audio editors' fades do).
struct TRecordingEdit {
  double Start = 0;
  double GainDb = 0;
  double FadeIn = 0;
};

// A recording: a melody of tones that change every 400 ms (pitches from the seed) over a soft
// noise bed, stereo 44.1 kHz 16-bit WAV; `silence` seconds of digital silence lead in.
void WriteRecording(const std::string& path, uint32_t seed, double seconds, double silence = 0,
                    const TRecordingEdit& edit = {});

// A folder (under root) of files no scan may choke on: truncated, random-bytes, 0-byte,
// wrong-extension and unreadable audio files, a FIFO named like an audio file, a folder link
// back to its parent, files named like FFmpeg URLs, a web of folder links and a link to a file,
// beside a recording and an MP3 copy of it (a pair that must still group, once).
// Answers the folder with a trailing "/".
std::string MakeMalformedTree(const std::string& root);

// The test tone encoded to the given file name's format (see AudioFixtures.cpp for the tools).
std::string EncodedTone(const std::string& name);

}  // namespace sonvera::test
