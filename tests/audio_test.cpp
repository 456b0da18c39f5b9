// The audio layer on generated fixtures: the format table, stream information, decoding in
// blocks, the 8 kHz mono mixer, the playable stream's surface, and damaged input.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <filesystem>
#include <map>

#include "AudioFixtures.h"
#include "TestSupport.h"
#include "audio/FormatTable.h"
#include "audio/MediaInfo.h"
#include "audio/TAudioStream.h"
#include "audio/TMixer.h"
#include "store/TFileRecord.h"

namespace sonvera::audio {
namespace {

using test::EncodedTone;
using test::TTempDir;

constexpr double kPi = 3.14159265358979323846;

class AudioTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(InitAudioLibrary()); }
};

// Open is handed Init, so the Ok check below passes only if Open itself wrote Ok. EXPECT rather
// than ASSERT lets the helper return null, and each caller then stops on its own ASSERT_TRUE.
std::unique_ptr<TAudioStream> OpenOk(const std::string& path, uint32_t flags) {
  TAudioError error = TAudioError::Init;
  auto s = TAudioStream::Open(path, flags, error);
  EXPECT_TRUE(s) << path << ": error " << int(error);
  EXPECT_EQ(error, TAudioError::Ok);
  return s;
}

// Every sample the mixer gives for a file.
std::vector<float> MixAll(const std::string& path, uint32_t chunk = kMaxReadBytes) {
  auto stream = OpenOk(path, kFlagsFingerprint);
  if (!stream) return {};
  TMixer mixer(std::move(stream));
  std::vector<float> all;
  std::vector<uint8_t> buf(chunk);
  for (;;) {
    const int64_t n = mixer.GetData(buf.data(), chunk);
    EXPECT_GE(n, 0);
    EXPECT_LE(n, int64_t(chunk));
    if (n <= 0) break;
    EXPECT_EQ(n % 4, 0);
    const size_t old = all.size();
    all.resize(old + size_t(n) / 4);
    std::memcpy(all.data() + old, buf.data(), size_t(n));
  }
  return all;
}

// The strongest whole frequency in 0..4000 Hz of one second of 8 kHz samples.
int PeakFrequency(const std::vector<float>& s, size_t start) {
  int best = 0;
  double bestPower = -1;
  for (int f = 1; f < 4000; ++f) {
    std::complex<double> sum = 0;
    for (size_t i = 0; i < 8000; ++i)
      sum += double(s[start + i]) * std::polar(1.0, -2 * kPi * f * double(i) / 8000);
    // Strictly greater keeps the lowest frequency on a tie, and the start value of -1 lets even a
    // silent input pick f = 1.
    if (std::norm(sum) > bestPower) bestPower = std::norm(sum), best = f;
  }
  return best;
}

TEST(FormatTable, ExtensionsChooseCreators) {
  using C = TCreator;
  struct Case {
    const char* ext;
    std::vector<C> creators;
  };
  // Compared as vectors, so the order of creators counts as well as the set. The keys show that
  // matching ignores case (.MP3, .M4R, .OGA) and that the leading dot is optional ("wav"). Unknown
  // or empty extensions give no creator.
  const Case cases[] = {
      {".mp3", {C::General}},
      {".MP3", {C::General}},
      {"wav", {C::General}},
      {".aif", {C::General}},
      {".mpa", {C::General}},
      {".flac", {C::Flac}},
      {".wma", {C::Wma}},
      {".wv", {C::WavPack}},
      {".mpc", {C::Musepack}},
      {".aac", {C::Aac}},
      {".mp4", {C::Mp4}},
      {".ac3", {C::Ac3}},
      {".ape", {C::Ape}},
      {".tta", {C::Tta}},
      {".M4R", {C::Mp4, C::Alac, C::Aac}},
      {".m4a", {C::Mp4, C::Alac, C::Aac}},
      {".m4p", {C::Mp4, C::Alac, C::Aac}},
      {".avi", {}},
      {".opus", {C::General}},
      {".OGA", {C::General, C::Flac}},
      {".m4b", {C::Mp4, C::Alac, C::Aac}},
      {".dff", {C::General}},
      {".xyz", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    const auto got = CreatorsForExtension(c.ext);
    EXPECT_EQ(std::vector<C>(got.begin(), got.end()), c.creators) << c.ext;
  }
  EXPECT_EQ(ExtensionOf("/music/Song.MP3"), ".mp3");
  // The dot in the folder name "music.d" is not taken as the extension of "song".
  EXPECT_EQ(ExtensionOf("/music.d/song"), "");
}

struct FormatCase {
  const char* fixture;
  uint32_t resolution;  // the bit resolution callers derive
};

class EveryFormat : public AudioTest, public testing::WithParamInterface<FormatCase> {};

// Each fixture is a 40-second stereo tone at 44.1 kHz, so every format must report the same
// channels, rate and whole seconds.
TEST_P(EveryFormat, OpensWithTheToneParameters) {
  const std::string path = EncodedTone(GetParam().fixture);
  auto s = OpenOk(path, kFlagsInfo);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Info().Channels, 2u);
  EXPECT_EQ(s->Info().Freq, 44100u);
  EXPECT_EQ(s->Frequency(), 44100.0f);
  EXPECT_EQ(s->Info().FileName, path);
  EXPECT_EQ(BitResolution(s->Info()), GetParam().resolution);
  ASSERT_GT(s->Length(), 0);
  EXPECT_EQ(int(s->BytesToSeconds(s->Length())), 40) << s->BytesToSeconds(s->Length());
  // Some sound comes out, in blocks of whole samples.
  std::vector<uint8_t> buf(kMaxReadBytes);
  const int64_t n = s->GetData(buf.data(), kMaxReadBytes);
  // The first read must fill the whole request, not return a short block.
  EXPECT_EQ(n, int64_t(kMaxReadBytes));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, EveryFormat,
                         testing::Values(FormatCase{"tone.wav", 16}, FormatCase{"tone.mp3", 16},
                                         FormatCase{"tone.mpa", 16}, FormatCase{"tone.mp2", 16},
                                         FormatCase{"tone.mp1", 16}, FormatCase{"tone.ogg", 16},
                                         FormatCase{"tone.aiff", 16}, FormatCase{"tone.aif", 16},
                                         FormatCase{"tone.flac", 16}, FormatCase{"tone24.flac", 24},
                                         FormatCase{"tone.wma", 16}, FormatCase{"tone.wv", 16},
                                         FormatCase{"tone.mpc", 16}, FormatCase{"tone.aac", 16},
                                         FormatCase{"tone.mp4", 16}, FormatCase{"tone.m4a", 16},
                                         FormatCase{"tone.m4p", 16}, FormatCase{"tone.m4r", 16},
                                         FormatCase{"alac.m4a", 16}, FormatCase{"tone.ac3", 16},
                                         FormatCase{"tone.tta", 16}),
                         [](const auto& info) {
                           // Parameter names may not contain '.', so "tone.wav" becomes the test
                           // name "tone_wav".
                           std::string name = info.param.fixture;
                           for (char& c : name)
                             if (c == '.') c = '_';
                           return name;
                         });

TEST_F(AudioTest, SampleFormatsOfPcmSources) {
  TTempDir dir;
  const auto tone = test::Synthesize(
      22050, 1, 31.0, [](int, double t) { return float(0.25 * std::sin(2 * kPi * 300 * t)); });
  struct Case {
    int bits;
    uint32_t flag;
    uint32_t resolution;
  };
  // Only 8-bit sets kSample8Bits and only 32-bit sets kSampleFloat; 16 and 24 bits set neither and
  // get their resolution some other way.
  for (const Case c :
       {Case{8, kSample8Bits, 8}, Case{16, 0, 16}, Case{24, 0, 24}, Case{32, kSampleFloat, 32}}) {
    const std::string path = dir / ("pcm" + std::to_string(c.bits) + ".wav");
    test::WriteWav(path, 22050, 1, c.bits, tone);
    auto s = OpenOk(path, kFlagsInfo);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Info().Flags & (kSample8Bits | kSampleFloat), c.flag) << c.bits;
    EXPECT_EQ(BitResolution(s->Info()), c.resolution) << c.bits;
    EXPECT_EQ(s->Info().Channels, 1u);
    EXPECT_EQ(int(s->BytesToSeconds(s->Length())), 31);
    // The fingerprint flags ask for float mono whatever the source.
    auto f = OpenOk(path, kFlagsFingerprint);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Info().Flags & (kSample8Bits | kSampleFloat), kSampleFloat);
    // Mono float keeps the source rate here: 31 s × 22050 × 4 bytes = 2,734,200. Only the mixer
    // brings it down to 8 kHz.
    EXPECT_EQ(f->Length(), int64_t(31) * 22050 * 4);
  }
}

TEST_F(AudioTest, MixerGivesEightKilohertzMonoAtTheToneFrequency) {
  TTempDir dir;
  struct Case {
    const char* name;
    int rate, channels;
  };
  for (const Case c : {Case{"stereo44.wav", 44100, 2}, Case{"mono48.flac", 48000, 1},
                       Case{"stereo22.mp3", 22050, 2}}) {
    const std::string wav = dir / "src.wav";
    test::WriteWav(wav, c.rate, c.channels, 16,
                   test::Synthesize(c.rate, c.channels, 10.0, [](int, double t) {
                     return float(0.5 * std::sin(2 * kPi * 1000 * t));
                   }));
    const std::string path = dir / c.name;
    // The WAV source is used as it is. The other formats are made from it with ffmpeg, so the tool
    // must be on the path.
    if (std::string(c.name).ends_with(".wav")) {
      std::filesystem::rename(wav, path);
    } else {
      ASSERT_TRUE(test::RunTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", wav, path}));
    }
    const std::vector<float> mono = MixAll(path);
    // 8000 samples a second (an encoder may add a frame of padding).
    EXPECT_GE(mono.size(), 79900u) << c.name;
    EXPECT_LE(mono.size(), 82000u) << c.name;
    // The window starts at sample 40000, 5 s in, so it skips the edges of the tone.
    EXPECT_EQ(PeakFrequency(mono, 40000), 1000) << c.name;
  }
}

TEST_F(AudioTest, MixerAveragesTheChannels) {
  TTempDir dir;
  const std::string path = dir / "left.wav";
  // Only the left channel carries sound, at 0.8, so averaging with the silent right channel should
  // leave a peak of 0.4.
  test::WriteWav(path, 8000, 2, 16, test::Synthesize(8000, 2, 2.0, [](int ch, double t) {
                   return ch == 0 ? float(0.8 * std::sin(2 * kPi * 500 * t)) : 0.0f;
                 }));
  const std::vector<float> mono = MixAll(path);
  // The source is already at 8 kHz, so 2 s gives exactly 16000 samples with no resampling slack.
  ASSERT_EQ(mono.size(), 16000u);
  float peak = 0;
  // Skipping 100 samples at each end leaves out any edge effect of the conversion.
  for (size_t i = 100; i < mono.size() - 100; ++i) peak = std::max(peak, std::fabs(mono[i]));
  EXPECT_NEAR(peak, 0.4f, 0.01f);
}

TEST_F(AudioTest, OddSizedReadsGiveTheSameSamples) {
  const std::string path = EncodedTone("tone.ogg");
  const std::vector<float> whole = MixAll(path);
  // 1001 bytes can hold only 250 whole floats (1000 bytes), and MixAll checks that every block is
  // a multiple of 4.
  const std::vector<float> odd = MixAll(path, 1001);  // rounded down to whole samples
  // A 40 s tone gives about 320000 mixed samples, so more than 300000 shows it was read to the
  // end.
  ASSERT_GT(whole.size(), 300000u);
  EXPECT_EQ(whole, odd);
}

TEST_F(AudioTest, MixerIgnoresTheSourceStreamsOwnFormat) {
  // The load task mixes from the stream it opened for the information; that must give exactly
  // what a stream opened as float mono gives.
  for (const char* name :
       {"tone.mp3", "tone.flac", "tone.ogg", "tone.m4a", "tone.wma", "tone.ac3"}) {
    const std::string path = EncodedTone(name);
    std::vector<std::vector<float>> runs;
    for (uint32_t flags : {kFlagsFingerprint, kFlagsInfo}) {
      TAudioError error;
      auto stream = TAudioStream::Open(path, flags, error);
      ASSERT_TRUE(stream) << name;
      TMixer mixer(std::move(stream));
      std::vector<float> samples, block(8192);
      int64_t n;
      // n is in bytes, so n / 4 is the number of floats to keep from the block.
      while ((n = mixer.GetData(block.data(), kMaxReadBytes)) > 0)
        samples.insert(samples.end(), block.begin(), block.begin() + n / 4);
      runs.push_back(std::move(samples));
    }
    // The mixed samples must match exactly, not just be close, whichever flags the stream was
    // opened with.
    EXPECT_EQ(runs[0], runs[1]) << name;
  }
}

TEST_F(AudioTest, PlayableStreamPositionSeekAndVolume) {
  const std::string path = EncodedTone("tone.wav");
  auto s = OpenOk(path, kFlagsPlayFloat);
  ASSERT_TRUE(s);
  // One stereo frame of 32-bit floats is 2 × 4 = 8 bytes. 40 s is then 1,764,000 frames, or
  // 14,112,000 bytes.
  const int64_t frame = 2 * 4;
  EXPECT_EQ(s->Length(), int64_t(40) * 44100 * frame);
  EXPECT_DOUBLE_EQ(s->BytesToSeconds(s->Length()), 40.0);
  EXPECT_EQ(s->SecondsToBytes(10.0), int64_t(441000) * frame);
  EXPECT_EQ(s->Position(), 0);

  auto expected = [](int64_t index, int ch) {
    // The fixture's left channel is 440 Hz and its right 660 Hz, both at amplitude 0.5; index
    // counts frames from the start.
    return 0.5 * std::sin(2 * kPi * (ch == 0 ? 440.0 : 660.0) * double(index) / 44100);
  };
  std::vector<float> buf(4096);
  // The seeks go forward, near the end, back to zero and to a point mid-frame, so each must land
  // on a frame the data agrees with.
  for (const double at : {10.0, 39.5, 0.0, 25.25}) {
    ASSERT_TRUE(s->SetPosition(s->SecondsToBytes(at)));
    const int64_t first = s->Position() / frame;
    // 4096 floats are 16384 bytes, which is 2048 stereo frames, so the position moves on by 2048
    // frames.
    ASSERT_EQ(s->GetData(buf.data(), 4096 * 4), 4096 * 4);
    EXPECT_EQ(s->Position(), (first + 2048) * frame);
    for (int i = 0; i < 2048; i += 97) {
      EXPECT_NEAR(buf[size_t(2 * i)], expected(first + i, 0), 1e-3) << at;
      EXPECT_NEAR(buf[size_t(2 * i + 1)], expected(first + i, 1), 1e-3) << at;
    }
  }
  // One frame past the end is refused and records a Position error. Seeking exactly to the end is
  // allowed, and a read there gives 0 bytes.
  EXPECT_FALSE(s->SetPosition(s->Length() + frame));
  EXPECT_EQ(s->LastError(), TAudioError::Position);
  EXPECT_TRUE(s->SetPosition(s->Length()));
  EXPECT_EQ(s->GetData(buf.data(), 4096), 0);

  s->SetVolume(0.25f);
  ASSERT_TRUE(s->SetPosition(s->SecondsToBytes(1.0)));
  ASSERT_EQ(s->GetData(buf.data(), 4096 * 4), 4096 * 4);
  for (int i = 0; i < 2048; i += 101)
    EXPECT_NEAR(buf[size_t(2 * i)], 0.25 * expected(44100 + i, 0), 1e-3);

  // A decode-only stream ignores the volume: it feeds analysis, not the speakers.
  auto d = OpenOk(path, kFlagsFingerprint);
  d->SetVolume(0.25f);
  ASSERT_EQ(d->GetData(buf.data(), 4096 * 4), 4096 * 4);
  // A fingerprint stream gives mono, so sample 100 is the plain average of both channels at full
  // scale.
  EXPECT_NEAR(buf[100], 0.5 * (expected(100, 0) + expected(100, 1)), 1e-3);
}

TEST_F(AudioTest, ContentMustMatchTheExtensionsFamily) {
  TTempDir dir;
  struct Case {
    const char* fixture;
    const char* as;
    bool opens;
  };
  // A file opens only if its content belongs to a creator the extension maps to. WAV, MP3, OGG and
  // AIFF all map to General, so they can be swapped. AAC data opens as .m4a, whose list includes
  // Aac, but not as .mp4, which lists only Mp4. ALAC data opens as .m4r but not as .mp4.
  const Case cases[] = {
      {"tone.wav", "x.mp3", true},   {"tone.mp3", "x.wav", true},   {"tone.ogg", "x.aiff", true},
      {"tone.mp3", "x.flac", false}, {"tone.ogg", "x.flac", false}, {"tone.m4a", "x.wma", false},
      {"tone.flac", "x.wav", false}, {"tone.wav", "x.ape", false},  {"tone.aac", "x.mp4", false},
      {"tone.aac", "x.m4a", true},   {"alac.m4a", "x.mp4", false},  {"alac.m4a", "x.m4r", true},
      {"tone.wv", "x.tta", false},   {"tone.ac3", "x.mp3", false},  {"tone.mpc", "x.ogg", false},
      {"tone.wma", "x.wma", true},   {"tone.m4a", "x.aac", false},
  };
  for (const Case& c : cases) {
    const std::string path = dir / c.as;
    std::filesystem::copy_file(EncodedTone(c.fixture), path,
                               std::filesystem::copy_options::overwrite_existing);
    TAudioError error = TAudioError::Init;
    auto s = TAudioStream::Open(path, kFlagsInfo, error);
    EXPECT_EQ(bool(s), c.opens) << c.fixture << " as " << c.as;
    EXPECT_EQ(error, c.opens ? TAudioError::Ok : TAudioError::FileFormat)
        << c.fixture << " as " << c.as;
  }
}

TEST_F(AudioTest, BadInputFailsCleanly) {
  TTempDir dir;
  std::string noise(200000, '\0');
  // A fixed seed gives the same noise on every run. Each byte is the top 8 bits of the next linear
  // congruential value.
  uint32_t x = 12345;
  for (char& c : noise) {
    x = x * 1664525u + 1013904223u;
    c = char(x >> 24);
  }
  const std::string wav = test::ReadFile(EncodedTone("tone.wav"));
  const std::string flac = test::ReadFile(EncodedTone("tone.flac"));
  struct Case {
    std::string name;
    std::string content;
    TAudioError error;
  };
  // No extension, an unknown extension, an empty file and files cut inside their header must all
  // be refused as FileFormat.
  std::vector<Case> cases = {
      {"song.xyz", wav, TAudioError::FileFormat},
      {"noext", wav, TAudioError::FileFormat},
      {"empty.mp3", "", TAudioError::FileFormat},
      {"header.wav", wav.substr(0, 30), TAudioError::FileFormat},
      {"header.flac", flac.substr(0, 20), TAudioError::FileFormat},
  };
  for (const char* ext : {".mp3", ".wav", ".ogg", ".aiff", ".flac", ".wma", ".wv", ".mpc", ".aac",
                          ".mp4", ".m4a", ".ac3", ".ape", ".tta", ".mp2"})
    cases.push_back({std::string("noise") + ext, noise, TAudioError::FileFormat});
  for (const Case& c : cases) {
    test::WriteFile(dir / c.name, c.content);
    TAudioError error = TAudioError::Ok;
    EXPECT_FALSE(TAudioStream::Open(dir / c.name, kFlagsInfo, error)) << c.name;
    EXPECT_NE(error, TAudioError::Ok) << c.name << " error " << int(error);
    if (c.name.starts_with("noise")) {
      // Noise may be seen either as an unknown format or as a file that is not audio, so both
      // errors are accepted.
      EXPECT_TRUE(error == TAudioError::FileFormat || error == TAudioError::NotAudio) << c.name;
    } else {
      EXPECT_EQ(error, c.error) << c.name << " error " << int(error);
    }
  }

  // Not regular files: never opened, never waited on.
  std::filesystem::create_directories(dir / "folder.mp3");
  // A FIFO would block a reader that opened it. The directory, the FIFO and the missing file must
  // all fail as FileOpen before any decoding.
  ASSERT_EQ(::mkfifo((dir / "pipe.mp3").c_str(), 0644), 0);
  for (const char* name : {"folder.mp3", "pipe.mp3", "missing.mp3"}) {
    TAudioError error = TAudioError::Ok;
    EXPECT_FALSE(TAudioStream::Open(dir / name, kFlagsInfo, error)) << name;
    EXPECT_EQ(error, TAudioError::FileOpen) << name;
  }
}

// Names that look like FFmpeg URLs are file names: a file is read through the file protocol
// alone, and no container may open another resource named inside it.
TEST_F(AudioTest, FileNamesAreNeverUrls) {
  TTempDir dir;
  const std::string wav = test::ReadFile(EncodedTone("tone.wav"));
  const std::string mp3 = test::ReadFile(EncodedTone("tone.mp3"));
  test::WriteFile(dir / "a.wav", wav);
  // If "concat:" were read as a protocol, this text file's name would point at a.wav and the open
  // would succeed.
  test::WriteFile(dir / "concat:a.wav", "A text file, not a recording.\n");
  for (const char* name :
       {"pipe:x.mp3", "subfile,,start,0,end,0,,:s.mp3", "http:h.mp3", "file:f.mp3", "cache:c.mp3"})
    test::WriteFile(dir / name, mp3);
  ASSERT_EQ(::mkfifo((dir / "fifo.wav").c_str(), 0644), 0);
  // An ffconcat list that names a FIFO; following it would block on fifo.wav.
  test::WriteFile(dir / "playlist.mp3", "ffconcat version 1.0\nfile fifo.wav\nfile a.wav\n");

  // Relative names are where FFmpeg would see a protocol.
  const std::filesystem::path home = std::filesystem::current_path();
  // The working directory is changed so that the names below are relative; it is restored at the
  // end of the test.
  std::filesystem::current_path(dir.Path());
  for (const char* name : {"concat:a.wav", "playlist.mp3"}) {
    TAudioError error = TAudioError::Ok;
    EXPECT_FALSE(TAudioStream::Open(name, kFlagsInfo, error)) << name;
    // Both must fail as plain files of the wrong content, not open the resources they name.
    EXPECT_EQ(error, TAudioError::FileFormat) << name;
  }
  for (const char* name : {"pipe:x.mp3", "subfile,,start,0,end,0,,:s.mp3", "http:h.mp3",
                           "file:f.mp3", "cache:c.mp3"}) {
    // These files hold the real MP3 data under protocol-like names, so they must open and report
    // the 40 s tone.
    const auto stream = OpenOk(name, kFlagsInfo);
    if (stream) {
      EXPECT_NEAR(stream->BytesToSeconds(stream->Length()), 40.0, 0.1) << name;
    }
  }
  std::filesystem::current_path(home);
}

// A Musepack stream header that claims 2^63 - 1 samples: the length stays a plausible number.
TEST_F(AudioTest, HeaderCountsAreBounded) {
  TTempDir dir;
  std::string mpc = test::ReadFile(EncodedTone("tone.mpc"));
  // "MPCK", then the "SH" packet: size, CRC (4), version (1), sample count (variable length).
  ASSERT_EQ(mpc.substr(4, 2), "SH");
  // Offset 12 = "MPCK" (4) + "SH" (2) + size (1) + CRC (4) + version (1), where the sample count
  // starts.
  const size_t count = 4 + 2 + 1 + 4 + 1;
  size_t end = count;
  while (uint8_t(mpc[end]) & 0x80) ++end;
  const size_t oldBytes = end + 1 - count;
  // Eight 0xFF bytes and a final 0x7F carry 9 × 7 = 63 set bits, which is 2^63 - 1.
  mpc.replace(count, oldBytes, std::string(8, '\xFF') + '\x7F');
  // The packet's size byte at offset 6 grows by the bytes added: if the old count took 3 bytes,
  // the size grows by 6.
  mpc[6] = char(uint8_t(mpc[6]) + 9 - oldBytes);
  test::WriteFile(dir / "huge.mpc", mpc);
  TAudioError error = TAudioError::Ok;
  for (uint32_t flags : {kFlagsInfo, kFlagsFingerprint}) {
    const auto stream = TAudioStream::Open(dir / "huge.mpc", flags, error);
    // Refusing the file is allowed; only a stream that does open must report a bounded length.
    if (!stream) continue;
    const int64_t length = stream->Length();
    EXPECT_GE(length, -1);
    // 2^24 s is about 194 days, far beyond any real recording but far below what the header
    // claims.
    EXPECT_LE(stream->BytesToSeconds(length), double(1 << 24));
  }
}

TEST_F(AudioTest, TruncatedFilesEndEarlyWithoutFailing) {
  TTempDir dir;
  for (const char* fixture : {"tone.mp3", "tone.flac", "tone.ogg", "tone.m4a", "tone.wv"}) {
    const std::string full = test::ReadFile(EncodedTone(fixture));
    const std::string path = dir / fixture;
    // Only the first third of each file is kept, so about 13 s of the 40 s tone remain.
    test::WriteFile(path, full.substr(0, full.size() / 3));
    TAudioError error = TAudioError::Ok;
    auto s = TAudioStream::Open(path, kFlagsFingerprint, error);
    if (!s) {
      EXPECT_NE(error, TAudioError::Ok);  // some containers need their end to open at all
      continue;
    }
    TMixer mixer(std::move(s));
    std::vector<uint8_t> buf(kMaxReadBytes);
    int64_t total = 0, n;
    while ((n = mixer.GetData(buf.data(), kMaxReadBytes)) > 0) total += n;
    // The last GetData may signal an error with -1, but nothing below that.
    EXPECT_GE(n, -1) << fixture;
    // A full read would be 40 × 8000 × 4 = 1,280,000 bytes; the limit is two thirds of that,
    // 853,333.
    EXPECT_LT(total, int64_t(40 * 8000 * 4) * 2 / 3) << fixture;
  }
}

}  // namespace
}  // namespace sonvera::audio

// ---------------------------------------------------------------------------------------------
// Media information

namespace sonvera::audio {
namespace {

using test::TTempDir;

// A stand-in for the MediaInfo library behind the same function table.
struct TFakeMediaInfo {
  // The function table takes plain function pointers, so the capture-less lambdas can reach the
  // fake's state only through these statics.
  static inline std::map<std::wstring, std::wstring> Answers;
  static inline std::wstring OpenedPath;
  static inline int Deleted = 0;
  static TMediaInfoApi Api() {
    TMediaInfoApi api;
    // The handle is just the address of the answer map; nothing is allocated, and Delete only
    // counts the calls.
    api.New = [] { return static_cast<void*>(&Answers); };
    api.Delete = [](void*) { ++Deleted; };
    api.Open = [](void*, const wchar_t* path) -> size_t {
      OpenedPath = path;
      return 1;
    };
    api.Close = [](void*) {};
    api.Get = [](void*, int kind, size_t number, const wchar_t* name, int info, int search) {
      // Each lookup must ask for the first audio stream's text value with no special search; these
      // are the fixed arguments checked here.
      EXPECT_EQ(kind, 2);
      EXPECT_EQ(number, 0u);
      EXPECT_EQ(info, 1);
      EXPECT_EQ(search, 0);
      // The returned pointer stays valid only until the next Get, since each call overwrites this
      // one string.
      static std::wstring answer;
      const auto it = Answers.find(name);
      // A name with no answer gives an empty string, which the reader must treat as "not given".
      answer = it == Answers.end() ? L"" : it->second;
      return answer.c_str();
    };
    return api;
  }
};

TEST(MediaInfo, M4pAndM4rTakeTheMediaInfoRoute) {
  TFakeMediaInfo::Answers = {{L"Channel(s)", L"2"},
                             {L"Duration", L"215000"},
                             {L"BitRate", L"256000"},
                             {L"SamplingRate", L"44100"}};
  const TTagReader tags;
  for (const char* name : {"/nowhere/song.m4p", "/nowhere/song.M4R"}) {
    TFileRecord r(name, false);
    TFakeMediaInfo::Deleted = 0;
    ASSERT_TRUE(ReadFileInfo(nullptr, r, tags, TFakeMediaInfo::Api())) << name;
    EXPECT_EQ(TFakeMediaInfo::OpenedPath, std::wstring(name, name + std::strlen(name)));
    EXPECT_EQ(r.Channels, 2);
    // 215000 ms becomes 215 s, and the 256000 bit/s rate becomes 256 kbit/s.
    EXPECT_EQ(r.Duration, 215u);
    EXPECT_EQ(r.BitRate, 256u);
    EXPECT_EQ(r.SampleRate, 44100u);
    EXPECT_EQ(r.BitsPerSample, 16u);  // no bit depth given
    EXPECT_EQ(r.FileSize, 0);         // the file does not exist
    // Each ReadFileInfo call creates exactly one handle and deletes it, checked by the reset
    // counter.
    EXPECT_EQ(TFakeMediaInfo::Deleted, 1);
  }
  // A duration with a decimal part still gives whole seconds; a BitDepth answer replaces the
  // 16-bit default.
  TFakeMediaInfo::Answers = {{L"Duration", L"215000.000"}, {L"BitDepth", L"24"}};
  TFileRecord r("/nowhere/a.m4p", false);
  r.Channels = 6;
  ASSERT_TRUE(ReadFileInfo(nullptr, r, tags, TFakeMediaInfo::Api()));
  EXPECT_EQ(r.Duration, 215u);
  EXPECT_EQ(r.Channels, 6);  // an empty answer leaves the field
  EXPECT_EQ(r.BitsPerSample, 24u);
  TFakeMediaInfo::Answers = {{L"BitRate", L"12a"}};
  // A value with trailing non-digits is not taken as a number but raises a runtime_error; so does
  // an empty function table.
  EXPECT_THROW(ReadFileInfo(nullptr, r, tags, TFakeMediaInfo::Api()), std::runtime_error);
  EXPECT_THROW(ReadFileInfo(nullptr, r, tags, TMediaInfoApi{}), std::runtime_error);
}

// MediaInfo fetches names with "://" in them and reads whatever it is given: it sees absolute
// names without repeated slashes, and never a FIFO.
TEST(MediaInfo, TheLibrarySeesOnlyLocalFileNames) {
  TTempDir dir;
  TFakeMediaInfo::Answers = {{L"Channel(s)", L"2"}};
  const TTagReader tags;
  const std::filesystem::path home = std::filesystem::current_path();
  std::filesystem::current_path(dir.Path());
  TFileRecord relative("http://host/song.m4p", false);
  ASSERT_TRUE(ReadFileInfo(nullptr, relative, tags, TFakeMediaInfo::Api()));
  // The relative name is made absolute against the working directory, and "//" is folded to "/",
  // so the library sees no "://" to fetch.
  const std::string expected = dir.Path() + "/http:/host/song.m4p";
  EXPECT_EQ(TFakeMediaInfo::OpenedPath, std::wstring(expected.begin(), expected.end()));
  std::filesystem::current_path(home);

  ASSERT_EQ(::mkfifo((dir / "pipe.m4p").c_str(), 0644), 0);
  TFakeMediaInfo::OpenedPath.clear();
  TFileRecord fifo(dir / "pipe.m4p", false);
  ASSERT_TRUE(ReadFileInfo(nullptr, fifo, tags, TFakeMediaInfo::Api()));
  // The FIFO is never passed to the library, so OpenedPath stays empty and the record keeps its
  // defaults.
  EXPECT_EQ(TFakeMediaInfo::OpenedPath, L"");
  EXPECT_EQ(fifo.Channels, 0);  // as a file MediaInfo cannot open
  EXPECT_EQ(fifo.BitsPerSample, 16u);
  EXPECT_EQ(TTagReader().Read(dir / "pipe.m4p").Title, "");  // returns, does not wait
}

TEST(MediaInfo, StreamRoute) {
  ASSERT_TRUE(InitAudioLibrary());
  TTempDir dir;
  const TTagReader tags;
  // 312.9 s and a provisional size of 5 000 000 bytes: 312 s and 128 kbit/s.
  const std::string longWav = dir / "long.wav";
  // 312.9 s of 8-bit mono at 8 kHz is 2,503,200 samples of a constant 0.1.
  test::WriteWav(longWav, 8000, 1, 8, std::vector<float>(size_t(312.9 * 8000), 0.1f));
  audio::TAudioError error;
  auto stream = audio::TAudioStream::Open(longWav, audio::kFlagsInfo, error);
  ASSERT_TRUE(stream);
  TFileRecord r(longWav, false);
  r.FileSize = 5000000;
  ASSERT_TRUE(ReadFileInfo(stream.get(), r, tags));
  EXPECT_EQ(r.Duration, 312u);
  EXPECT_EQ(r.BitRate, 128u);
  EXPECT_EQ(r.BitsPerSample, 8u);
  // The provisional size set above is replaced by the real size of the file on disk.
  EXPECT_EQ(r.FileSize, int64_t(std::filesystem::file_size(longWav)));
  EXPECT_EQ(r.Title, "");
  EXPECT_EQ(r.Artist, "");

  const std::string floatWav = dir / "float.wav";
  // 32-bit WAV data is float, and it must report 32 bits per sample.
  test::WriteWav(floatWav, 8000, 2, 32, std::vector<float>(16000 * 2, 0.1f));
  stream = audio::TAudioStream::Open(floatWav, audio::kFlagsInfo, error);
  ASSERT_TRUE(stream);
  TFileRecord f(floatWav, false);
  ASSERT_TRUE(ReadFileInfo(stream.get(), f, tags));
  EXPECT_EQ(f.BitsPerSample, 32u);

  const std::string empty = dir / "empty.wav";
  test::WriteWav(empty, 8000, 1, 16, {});
  // The empty file may or may not open, so stream can be null; ReadFileInfo must return false
  // either way.
  stream = audio::TAudioStream::Open(empty, audio::kFlagsInfo, error);
  TFileRecord e(empty, false);
  EXPECT_FALSE(ReadFileInfo(stream.get(), e, tags));  // no stream or length 0
  EXPECT_FALSE(ReadFileInfo(nullptr, e, tags));
}

TEST(MediaInfo, TagsWrittenWithTagLibReadBack) {
  TTempDir dir;
  const std::string path = dir / "tagged.mp3";
  std::filesystem::copy_file(test::EncodedTone("tone.mp3"), path);
  {
    // The scope closes the TagLib file after saving, before the reader opens it again.
    TagLib::FileRef file(path.c_str());
    ASSERT_FALSE(file.isNull());
    // The title holds a non-ASCII character given as UTF-8 and must come back as the same UTF-8
    // bytes.
    file.tag()->setTitle(TagLib::String("Caf\xc3\xa9 Song", TagLib::String::UTF8));
    file.tag()->setArtist("The Artist");
    file.tag()->setAlbum("Best Of");
    ASSERT_TRUE(file.save());
  }
  const TTagReader::TTags tags = TTagReader().Read(path);
  EXPECT_EQ(tags.Title, "Caf\xc3\xa9 Song");
  EXPECT_EQ(tags.Artist, "The Artist");
  EXPECT_EQ(tags.Album, "Best Of");
  const TTagReader::TTags none = TTagReader().Read(test::EncodedTone("tone.flac"));
  // A fixture with no tags gives empty fields, as does a file that is not there.
  EXPECT_EQ(none.Title + none.Artist + none.Album, "");
  EXPECT_EQ(TTagReader().Read(dir / "missing.mp3").Title, "");
}

TEST(MediaInfo, TheSystemLibraryLoadsWhenInstalled) {
  // libmediainfo0v5 is installed by the set-up script; a missing library only disables a route.
  EXPECT_FALSE(LoadMediaInfoLibrary("/nonexistent/libmediainfo.so.0"));
  // The real library is checked only when the default load works; without it this route is
  // skipped, not failed.
  if (LoadMediaInfoLibrary()) {
    EXPECT_NE(MediaInfoLibrary().New, nullptr);
    EXPECT_NE(MediaInfoLibrary().Get, nullptr);
    TFileRecord r(test::EncodedTone("tone.m4r"), false);
    ASSERT_TRUE(ReadFileInfo(nullptr, r, TTagReader()));
    EXPECT_EQ(r.Channels, 2);
    EXPECT_EQ(r.SampleRate, 44100u);
    // The 40 s stereo 44.1 kHz fixture read through the real library must match what the stream
    // route gives.
    EXPECT_EQ(r.Duration, 40u);
  }
}

}  // namespace
}  // namespace sonvera::audio
