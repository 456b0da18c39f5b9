/*
 * Builds the audio files the tests read: WAV files written byte by byte from synthesized samples,
 * and the test tone encoded to other formats by external command line encoders and FFmpeg. Each
 * cached file goes through Fixture, which makes it once in a shared folder and then hands every
 * later caller, in this or another test process, the finished path. EncodedTone first obtains the
 * WAV tone through ToneWav, then either runs the maker for the requested name or copies an already
 * encoded file of the same family. WriteRecording and MakeMalformedTree write straight to paths
 * the caller gives, outside that cache.
 */
#include "AudioFixtures.h"

#include <sys/stat.h>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <stdexcept>

#include "TestSupport.h"
#include "platform/FileLock.h"

namespace sonvera::test {
namespace {

// Little-endian, as RIFF wants: the low byte goes first.
void Put16(std::string& s, uint16_t v) {
  s += char(v & 0xFF);
  s += char(v >> 8);
}
// Low half first, so Put32(0x12345678) appends the bytes 78 56 34 12.
void Put32(std::string& s, uint32_t v) {
  Put16(s, uint16_t(v & 0xFFFF));
  Put16(s, uint16_t(v >> 16));
}

// A non-empty SONVERA_FIXTURE_DIR in the environment wins over the folder fixed at build time; the
// folder is created on each call, so callers may write into it at once.
std::string FixtureDir() {
  const char* env = std::getenv("SONVERA_FIXTURE_DIR");
  std::string dir = env != nullptr && *env ? env : SONVERA_FIXTURE_DIR;
  std::filesystem::create_directories(dir);
  return dir;
}

// The extra options come after "-i in", so they set the output's codec and format; -nostdin keeps
// FFmpeg from reading the test's stdin, and -y overwrites the temporary file.
bool Ffmpeg(const std::string& in, const std::vector<std::string>& options,
            const std::string& out) {
  std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", in};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(out);
  return RunTool(argv);
}

// Reports failure as false instead of throwing, so Fixture turns it into its own "cannot make
// fixture" error.
bool Copy(const std::string& from, const std::string& to) {
  std::error_code ec;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
  return !ec;
}

}  // namespace

// Samples outside -1..1 are clamped first, so a loud value gives full scale and does not wrap
// around in the integer conversion.
void WriteWav(const std::string& path, int rate, int channels, int bits,
              const std::vector<float>& samples) {
  const bool isFloat = bits == 32;
  const int bytes = bits / 8;
  std::string data;
  data.reserve(samples.size() * size_t(bytes));
  for (float v : samples) {
    const double c = std::fmax(-1.0, std::fmin(1.0, double(v)));
    if (isFloat) {
      uint32_t u;
      const float f = float(c);
      std::memcpy(&u, &f, 4);
      Put32(data, u);
    } else if (bits == 8) {
      // 8-bit WAV is unsigned around 128: -1 gives 1, 0 gives 128 and 1 gives 255.
      data += char(uint8_t(std::lround(c * 127.0) + 128));
    } else {
      // Scaled to the largest positive code, little-endian in `bytes` bytes: at 16 bits, 0.5 gives
      // lround(16383.5) = 16384, written as 00 40, and -1 gives -32767.
      const int32_t q = int32_t(std::lround(c * ((1 << (bits - 1)) - 1)));
      for (int b = 0; b < bytes; ++b) data += char((q >> (8 * b)) & 0xFF);
    }
  }
  // The RIFF size counts everything after its own field: "WAVE" (4), the fmt chunk (8 + 16) and
  // the data chunk header (8), hence 36 plus the data.
  std::string file = "RIFF";
  Put32(file, uint32_t(36 + data.size()));
  file += "WAVEfmt ";
  Put32(file, 16);
  // Format tag 3 marks IEEE float samples and 1 integer PCM, as the WAV format defines.
  Put16(file, isFloat ? 3 : 1);
  Put16(file, uint16_t(channels));
  Put32(file, uint32_t(rate));
  // Bytes per second and per frame: 44100 Hz stereo 16-bit gives 176400 and 4.
  Put32(file, uint32_t(rate * channels * bytes));
  Put16(file, uint16_t(channels * bytes));
  Put16(file, uint16_t(bits));
  file += "data";
  Put32(file, uint32_t(data.size()));
  file += data;
  WriteFile(path, file);
}

std::vector<float> Synthesize(int rate, int channels, double seconds,
                              const std::function<float(int, double)>& sample) {
  // Frames are rounded, not truncated: 40 s at 44100 Hz gives 1764000 frames, 3528000 floats in
  // stereo.
  const size_t frames = size_t(std::llround(seconds * rate));
  std::vector<float> out(frames * size_t(channels));
  for (size_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      out[i * size_t(channels) + size_t(c)] = sample(c, double(i) / rate);
  return out;
}

// Other processes check for the file without the lock, so it must appear under its real name only
// when complete.
std::string Fixture(const std::string& name, const std::function<bool(const std::string&)>& make) {
  const std::string dir = FixtureDir();
  const std::string path = dir + "/" + name;
  // A fast path that takes no lock once the fixture exists.
  if (std::filesystem::exists(path)) return path;
  const platform::TFileLock lock(dir + "/.lock", platform::TFileLock::Mode::Exclusive);
  // Checked again under the lock: another process may have finished the file while this one
  // waited.
  if (std::filesystem::exists(path)) return path;
  // Tools pick the format from the extension, so the temporary name ends like the real one.
  const std::string temp = dir + "/tmp-" + name;
  // Clears a temporary file that an earlier, interrupted make may have left.
  std::filesystem::remove(temp);
  // A tool can exit with 0 and still write nothing, so the file's presence is checked as well.
  if (!make(temp) || !std::filesystem::exists(temp)) {
    std::filesystem::remove(temp);
    throw std::runtime_error("cannot make fixture " + name);
  }
  // The rename within the same folder puts the finished file in place in one step.
  std::filesystem::rename(temp, path);
  return path;
}

std::string ToneWav() {
  return Fixture("tone.wav", [](const std::string& path) {
    constexpr double kPi = 3.14159265358979323846;
    // Amplitude 0.5 leaves headroom, so the clamp in WriteWav never acts on this tone.
    WriteWav(path, 44100, 2, 16, Synthesize(44100, 2, 40.0, [&](int ch, double t) {
               return float(0.5 * std::sin(2 * kPi * (ch == 0 ? 440.0 : 660.0) * t));
             }));
    return true;
  });
}

// The music time m = t + Start drives both the note choice and the sine phase, so an edit with
// Start s reproduces, apart from noise, gain, fade and lead-in, the signal the unedited recording
// has s seconds later.
void WriteRecording(const std::string& path, uint32_t seed, double seconds, double silence,
                    const TRecordingEdit& edit) {
  constexpr double kPi = 3.14159265358979323846;
  std::mt19937 rng(seed);
  // Enough notes for the furthest music time reached, (seconds + Start) / 0.4, plus a margin: 33 s
  // with Start 0 gives 84 notes, each 110 Hz raised by 0 to 35 semitones.
  std::vector<double> notes(size_t((seconds + edit.Start) / 0.4) + 2);
  for (double& f : notes) f = 110.0 * std::pow(2.0, double(rng() % 36) / 12);
  std::normal_distribution<double> noise(0, 0.02);
  // Decibels to a factor: -6 dB gives about 0.50.
  const double gain = std::pow(10.0, edit.GainDb / 20);
  WriteWav(path, 44100, 2, 16, Synthesize(44100, 2, seconds, [&](int ch, double t) {
             // Lead-in samples return before any fade or noise, so the silence is exact zeros.
             if (t < silence) return 0.0f;
             // With FadeIn 0 the comparison is never true once t reaches silence, so there is no
             // division by zero; with FadeIn 2, one second in gives 10^-2.5, about -50 dB.
             const double fade = t - silence < edit.FadeIn
                                     ? std::pow(10.0, -5 * (1 - (t - silence) / edit.FadeIn))
                                     : 1.0;
             const double m = t + edit.Start;  // the time in the music
             // Counting from the end of the silence, so the melody starts at note 0 whatever the
             // lead-in: at m - silence = 1.0, note 2 plays.
             const double f = notes[size_t((m - silence) / 0.4)];
             // Noise goes on the left channel only and draws from the same generator as the
             // pitches, so a given seed always gives the same file.
             return float(gain * fade *
                          (0.3 * std::sin(2 * kPi * f * m) +
                           0.15 * std::sin(2 * kPi * 2.01 * f * m) + (ch == 0 ? noise(rng) : 0.0)));
           }));
}

// Seed 77, 33 seconds; the MP3 is encoded from this WAV, giving the pair of recordings that must
// group.
std::string MakeMalformedTree(const std::string& root) {
  namespace fs = std::filesystem;
  const std::string dir = root + "/malformed/";
  fs::create_directories(dir + "deeper");
  WriteRecording(dir + "good.wav", 77, 33);
  if (!RunTool({"lame", "--quiet", "-b", "128", dir + "good.wav", dir + "good.mp3"}))
    throw std::runtime_error("lame failed");
  const std::string mp3 = ReadFile(dir + "good.mp3");
  const std::string flac = ReadFile(EncodedTone("tone.flac"));
  // The first half of a real MP3, and only the first 100 bytes of a real FLAC file: valid starts
  // that break off.
  WriteFile(dir + "half.mp3", mp3.substr(0, mp3.size() / 2));
  WriteFile(dir + "head.flac", flac.substr(0, 100));
  std::string noise(300000, '\0');
  uint32_t x = 99;
  // A linear congruential step whose top byte becomes each byte; the fixed start of 99 makes the
  // noise the same on every run.
  for (char& c : noise) c = char((x = x * 1664525u + 1013904223u) >> 24);
  for (const char* name : {"noise.mp3", "noise.ogg", "noise.m4a", "noise.wv", "deeper/noise.ape"})
    WriteFile(dir + name, noise);
  WriteFile(dir + "empty.flac", "");
  WriteFile(dir + "flac-named.mp3", flac);
  WriteFile(dir + "locked.mp3", noise);  // (root can still read it)
  // No permission bits at all, so only a process that ignores permissions can open it.
  fs::permissions(dir + "locked.mp3", fs::perms::none);
  ::mkfifo((dir + "pipe.mp3").c_str(), 0644);
  // deeper/loop points back at the malformed folder itself, so a scan that follows folder links
  // without remembering them never ends.
  fs::create_directory_symlink(dir, dir + "deeper/loop");
  // Names FFmpeg would take for URLs (relative, as a list file may give them), holding text.
  for (const char* name : {"concat:good.wav", "pipe:x.mp3", "http:h.mp3",
                           "subfile,,start,0,end,0,,:s.mp3", "cache:c.mp3"})
    WriteFile(dir + name, "Not a recording.\n");
  // A web of folder links, and a link to a file met after the file itself: each is scanned once.
  for (const char* f : {"web/a", "web/b", "web/c"}) fs::create_directories(dir + f);
  // Each of a, b and c links to the other two: six links, every folder reachable along several
  // paths.
  for (const char* from : {"a", "b", "c"})
    for (const char* to : {"a", "b", "c"})
      if (std::string(from) != to)
        fs::create_directory_symlink(dir + "web/" + to, dir + "web/" + from + "/to-" + to);
  // The link lies in web/b, reached after good.mp3 itself when the tree is walked in name order.
  fs::create_symlink(dir + "good.mp3", dir + "web/b/good-link.mp3");
  return dir;
}

// Recursion handles the copies: their source is encoded (or found) first, then copied under the
// new name.
std::string EncodedTone(const std::string& name) {
  const std::string wav = ToneWav();
  using Maker = std::function<bool(const std::string&)>;
  // The makers capture wav by reference; this is sound because Fixture calls them before this
  // function returns.
  const std::map<std::string, Maker> makers = {
      {"tone.mp3",
       [&](auto& o) {
         return RunTool({"lame", "--quiet", "-b", "128", wav, o});
       }},
      {"tone.mp2",
       [&](auto& o) {
         return Ffmpeg(wav, {"-c:a", "mp2", "-b:a", "192k"}, o);
       }},
      {"tone.ogg",
       [&](auto& o) {
         return Ffmpeg(wav, {"-c:a", "libvorbis", "-q:a", "3"}, o);
       }},
      {"tone.aiff",
       [&](auto& o) {
         return Ffmpeg(wav, {"-c:a", "pcm_s16be"}, o);
       }},
      {"tone.flac",
       [&](auto& o) {
         return RunTool({"flac", "-s", "-f", "-o", o, wav});
       }},
      {"tone24.flac",
       [&](auto& o) {
         return Ffmpeg(wav, {"-c:a", "flac", "-sample_fmt", "s32"}, o);
       }},
      {"tone.wma",
       [&](auto& o) {
         return Ffmpeg(wav, {"-c:a", "wmav2", "-b:a", "128k"}, o);
       }},
      {"tone.wv",
       [&](auto& o) {
         return RunTool({"wavpack", "-q", "-y", wav, "-o", o});
       }},
      {"tone.mpc",
       [&](auto& o) {
         return RunTool({"mpcenc", "--silent", "--overwrite", wav, o});
       }},
      {"tone.aac",
       [&](auto& o) {
         return Ffmpeg(wav, {"-c:a", "aac", "-b:a", "128k", "-f", "adts"}, o);
       }},
      {"tone.mp4",
       [&](auto& o) {
         return Ffmpeg(wav, {"-c:a", "aac", "-b:a", "128k"}, o);
       }},
      {"tone.m4a",
       [&](auto& o) {
         return Ffmpeg(wav, {"-c:a", "aac", "-b:a", "128k"}, o);
       }},
      {"alac.m4a",
       [&](auto& o) {
         return Ffmpeg(wav, {"-c:a", "alac"}, o);
       }},
      {"tone.ac3",
       [&](auto& o) {
         return Ffmpeg(wav, {"-c:a", "ac3", "-b:a", "192k"}, o);
       }},
      {"tone.tta",
       [&](auto& o) {
         return Ffmpeg(wav, {"-c:a", "tta"}, o);
       }},
  };
  // Copies under another extension of the same family.
  const std::map<std::string, std::string> copies = {{"tone.mpa", "tone.mp3"},
                                                     {"tone.mp1", "tone.mp2"},
                                                     {"tone.aif", "tone.aiff"},
                                                     {"tone.m4p", "tone.m4a"},
                                                     {"tone.m4r", "tone.m4a"}};
  // The WAV tone is its own fixture and needs no encoding.
  if (name == "tone.wav") return wav;
  if (const auto copy = copies.find(name); copy != copies.end()) {
    const std::string source = EncodedTone(copy->second);
    return Fixture(name, [&](const std::string& o) { return Copy(source, o); });
  }
  const auto it = makers.find(name);
  // Unknown names throw, so a typo in a test fails loudly instead of returning a path that does
  // not exist.
  if (it == makers.end()) throw std::runtime_error("no maker for fixture " + name);
  return Fixture(name, it->second);
}

}  // namespace sonvera::test
