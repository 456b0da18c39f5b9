// Whole scans through the scan thread on generated folder trees.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "AudioFixtures.h"
#include "TestSupport.h"
#include "audio/MediaInfo.h"
#include "audio/TAudioStream.h"
#include "base/ProgramValues.h"
#include "engine/LoadTask.h"
#include "engine/OtherMethods.h"
#include "engine/TDFinderThread.h"
#include "engine/TFolderWalker.h"
#include "fingerprint/Pools.h"
#include "fingerprint/TOffsetPrints.h"
#include "persist/TSettings.h"
#include "platform/Registry.h"
#include "results/AutoCheck.h"
#include "results/FolderListEdits.h"
#include "results/TDFinder.h"
#include "store/TStorage.h"

namespace sonvera {
namespace {

using namespace std::chrono_literals;
using test::TTempDir;
namespace fs = std::filesystem;

struct TRecordingReports : IScanReports {
  std::vector<std::pair<int, int>> Ranges;
  std::vector<std::string> Texts, Errors;
  std::atomic<bool> Ended{false};
  void ProgressRange(int maximum, int position) override { Ranges.emplace_back(maximum, position); }
  void StatusText(const std::string& text) override { Texts.push_back(text); }
  void ErrorBox(const std::string& message) override { Errors.push_back(message); }
  void Terminated() override { Ended = true; }
};

class PipelineTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { audio::InitAudioLibrary(); }
  void SetUp() override {
    fs::create_directories(dir_ / "home/Documents");
    home_ = std::make_unique<test::TScopedEnv>("HOME", dir_ / "home");
    xdg_ = std::make_unique<test::TScopedEnv>("XDG_CONFIG_HOME", std::nullopt);
    settings_.EnableLog = true;
    settings_.CacheFolder = dir_ / "caches/";
    settings_.FillExtensionMasks(find_.Filters);
  }
  std::string Music(const std::string& relative) {
    const fs::path p = fs::path(dir_.Path()) / "music" / relative;
    fs::create_directories(p.parent_path());
    return p.string();
  }
  void Recording(const std::string& relative, uint32_t seed, const char* encodeTo = nullptr) {
    const std::string path = Music(relative);
    if (encodeTo == nullptr) {
      test::WriteRecording(path, seed, 33);
      return;
    }
    const std::string wav = dir_ / ("src" + std::to_string(seed) + ".wav");
    if (!fs::exists(wav)) test::WriteRecording(wav, seed, 33);
    ASSERT_TRUE(test::RunTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", wav, path}));
  }
  void Scan(std::string cacheName = "") {
    TDFinderThread thread(finder_, settings_, find_, std::move(cacheName), reports_, gate_);
    thread.Execute();
  }
  std::string Log() const { return test::ReadFile(dir_ / "home/Documents/Sonvera_Log.txt"); }
  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  std::vector<std::vector<std::string>> Groups() const {
    std::vector<std::vector<std::string>> out;
    for (const auto& g : finder_.Groups()) {
      std::vector<std::string> names;
      for (const TFileRecord* r : *g) names.push_back(r->FileName);
      std::sort(names.begin(), names.end());
      out.push_back(names);
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  TTempDir dir_;
  std::unique_ptr<test::TScopedEnv> home_, xdg_;
  platform::TRegistry registry_{dir_ / "user.reg"};
  TSettings settings_{registry_};
  TFolderWalker find_;
  TDFinder finder_;
  TRecordingReports reports_;
  TPauseGate gate_;
};

TEST_F(PipelineTest, AudioScanListsEachPathOnceAndGroupsCopies) {
  Recording("a/one.wav", 1);
  Recording("a/sub/one.mp3", 1, "mp3");
  Recording("b/two.wav", 2);
  Recording("b/two-copy.flac", 2, "flac");
  Recording("b/three.wav", 3);
  test::WriteFile(Music("a/empty.mp3"), "");
  fs::create_directory_symlink(Music("b"), Music("link-to-b"));
  fs::create_directories(Music("c"));
  fs::create_directory_symlink(Music("a/sub"), Music("c/link-to-sub"));
  finder_.FolderList = {{Music("a/"), 0},     {Music("b/"), 0},         {Music("a/"), 0},
                        {Music("a/sub/"), 0}, {Music("link-to-b/"), 0}, {Music("c/"), 0}};
  Scan();
  EXPECT_EQ(finder_.Phase.load(), 3);
  EXPECT_EQ(Groups(), (std::vector<std::vector<std::string>>{{"one.mp3", "one.wav"},
                                                             {"two-copy.flac", "two.wav"}}));
  EXPECT_EQ(finder_.Files().size(), 4u);  // three.wav joined no group
  EXPECT_TRUE(finder_.PathList.empty());
  const std::string log = Log();
  EXPECT_EQ(Count(log, "Loading \""), 5u) << log;  // 5 files once each; no empty file, no link
  EXPECT_EQ(Count(log, "link-to-b"), 0u);
  EXPECT_EQ(Count(log, "link-to-sub"), 0u);
  for (const char* line : {"Retrieving file list...\r\n", "File list retrieved.\r\n",
                           "Removing filtered files from list...\r\n",
                           "Filtered files removed from list.\r\n", "Starting scan...\r\n"})
    EXPECT_EQ(Count(log, line), 1u) << line;
  EXPECT_LT(log.find("Retrieving file list..."), log.find("Starting scan..."));
  EXPECT_NE(log.find("Application Directory: "), std::string::npos);
  ASSERT_EQ(reports_.Ranges.size(), 2u);
  EXPECT_EQ(reports_.Ranges[0], std::make_pair(10, 0));
  EXPECT_EQ(reports_.Ranges[1], std::make_pair(10, 5));
  EXPECT_EQ(reports_.Texts, std::vector<std::string>{"Preparing results..."});
  EXPECT_TRUE(reports_.Ended);
}

// The formats of today's libraries are scanned and grouped with their originals; those off by
// default (audiobooks here) are left out until chosen.
TEST_F(PipelineTest, OpusMatroskaAndOtherNewerTypesFindTheirOriginals) {
  Recording("one.flac", 1, "flac");
  Recording("one.opus", 1, "opus");
  Recording("two.wav", 2);
  Recording("two.mka", 2, "mka");
  Recording("two.w64", 2, "w64");
  Recording("three.flac", 3, "flac");
  Recording("three.oga", 3, "oga");
  Recording("three.m4b", 3, "m4b");
  finder_.FolderList = {{Music(""), 0}};
  Scan();
  EXPECT_EQ(Groups(), (std::vector<std::vector<std::string>>{{"one.flac", "one.opus"},
                                                             {"three.flac", "three.oga"},
                                                             {"two.mka", "two.w64", "two.wav"}}));
  settings_.SetFileType(itM4B, true);
  settings_.FillExtensionMasks(find_.Filters);
  Scan();
  EXPECT_EQ(Groups()[1], (std::vector<std::string>{"three.flac", "three.m4b", "three.oga"}));
}

TEST_F(PipelineTest, CacheServesUnchangedFilesAndChangedOnesAreDecodedAgain) {
  Recording("a/one.wav", 1);
  Recording("a/two.wav", 2);
  finder_.FolderList = {{Music("a/"), 0}};
  Scan("Default");
  EXPECT_EQ(Count(Log(), "Loading \""), 2u);
  EXPECT_TRUE(fs::exists(dir_ / "caches/Default.idx"));
  // Touch one file to an older date: only it is decoded again.
  struct utimbuf times {
    1500000000, 1500000000
  };
  ASSERT_EQ(::utime(Music("a/two.wav").c_str(), &times), 0);
  Scan("Default");
  const std::string log = Log();
  EXPECT_EQ(Count(log, "Loading \""), 1u) << log;
  EXPECT_EQ(Count(log, "two.wav"), 2u) << log;  // Loading and Loaded
  EXPECT_EQ(finder_.FileCount.load(), 2);
  EXPECT_EQ(finder_.Progress.load(), 3);  // 2 loaded, then 2 + one outer record compared
}

TEST_F(PipelineTest, SelfScanFoldersAreNotComparedWithinThemselves) {
  Recording("a/one.wav", 1);
  Recording("a/one-again.flac", 1, "flac");
  finder_.FolderList = {{Music("a/"), 1 << kFolderBitNoSelfScan}};
  Scan();
  EXPECT_TRUE(finder_.Groups().empty());
  Recording("b/one-elsewhere.mp3", 1, "mp3");
  finder_.FolderList.push_back({Music("b/"), 0});
  Scan();
  ASSERT_EQ(finder_.Groups().size(), 1u);
  EXPECT_EQ(finder_.Groups()[0]->size(), 3u);  // both join the third file's group by chain
}

// Compare Folders answers which target files the source already holds: targets that are
// copies of each other but of no source file make no group, and no source file is checked.
TEST_F(PipelineTest, CompareFoldersShowsOnlyGroupsWithASourceFile) {
  settings_.FindMode = 1;
  Recording("source/a.wav", 1);
  fs::copy_file(Music("source/a.wav"), Music("target/a copy.wav"));
  Recording("target/b.wav", 2);
  fs::copy_file(Music("target/b.wav"), Music("target/b copy.wav"));
  fs::copy_file(Music("target/b.wav"), Music("other target/b again.wav"));
  finder_.FolderList = CompareFolderList(Music("source"), {Music("target"), Music("other target")});
  finder_.CompareSource = finder_.FolderList.front().Path;
  Scan();
  EXPECT_EQ(Groups(), (std::vector<std::vector<std::string>>{{"a copy.wav", "a.wav"}}));
  const TAutoCheck rules(settings_, finder_, 0);
  rules.Group(*finder_.Groups().at(0));
  for (const TGroupMember& m : *finder_.Groups()[0])
    EXPECT_EQ(m->CheckState != 0, m->FileName == "a copy.wav") << m->FileName;

  // The same folders scanned as a plain scan keep every group.
  finder_.CompareSource.clear();
  Scan();
  EXPECT_EQ(Groups().size(), 2u);
}

TEST_F(PipelineTest, IdenticalFilesHashOnlySharedSizes) {
  settings_.FindMode = 1;
  test::WriteFile(Music("x/a.mp3"), std::string(100, 'a'));
  test::WriteFile(Music("x/b.mp3"), std::string(200, 'b'));
  test::WriteFile(Music("x/c.mp3"), std::string(200, 'b'));
  test::WriteFile(Music("x/d.mp3"), std::string(200, 'd'));
  Recording("x/e.wav", 5);
  fs::copy_file(Music("x/e.wav"), Music("x/f.wav"));
  finder_.FolderList = {{Music("x/"), 0}};
  Scan();
  EXPECT_EQ(Count(Log(), "Processing file: "), 5u);  // not the 100-byte file
  // The byte files are no audio: ReadFileInfo drops them. The two WAV copies group.
  EXPECT_EQ(Groups(), (std::vector<std::vector<std::string>>{{"e.wav", "f.wav"}}));
  for (const TGroupMember& m : *finder_.Groups().at(0)) EXPECT_EQ(m.Similarity, 1.0f);

  settings_.FindMode = 2;
  Recording("x/g.wav", 6);  // 33 s like e and f: equal size
  Scan();
  EXPECT_EQ(Groups(), (std::vector<std::vector<std::string>>{{"e.wav", "f.wav", "g.wav"}}));
}

// The identical, size and tag methods read what the grid shows only for the files that end in
// a group, after grouping: one of each group's byte-identical copies per extension. Every member
// must still show what a read of its own file gives, a copy its extension cannot open as audio
// must leave, and a file that is no audio must not hold a group together.
TEST_F(PipelineTest, GroupedFilesAreReadAfterTheCompareAsTheyWouldAlone) {
  Recording("y/e.mp3", 5, "mp3");
  fs::copy_file(Music("y/e.mp3"), Music("y/f.mp3"));
  fs::copy_file(Music("y/e.mp3"), Music("y/copy/e.mp3"));
  fs::copy_file(Music("y/e.mp3"), Music("y/e.flac"));  // an MP3 the FLAC reader refuses
  settings_.FindMode = 1;
  finder_.FolderList = {{Music("y/"), 0}};
  Scan();
  ASSERT_EQ(Groups(), (std::vector<std::vector<std::string>>{{"e.mp3", "e.mp3", "f.mp3"}}));
  ASSERT_EQ(finder_.Skipped.size(), 1u);
  EXPECT_EQ(finder_.Skipped[0].Path, Music("y/e.flac"));
  EXPECT_TRUE(finder_.Skipped[0].Reason.starts_with("it cannot be opened as audio"))
      << finder_.Skipped[0].Reason;
  TByteArrayPool buffers(1, kContentBlockSize);
  for (const TGroupMember& m : *finder_.Groups().at(0)) {
    const TFileRecord& r = *m.Record;
    SCOPED_TRACE(r.FullPath());
    TFileRecord alone(r.FullPath(), false);
    audio::TAudioError error;
    const auto stream = audio::TAudioStream::Open(r.FullPath(), audio::kFlagsInfo, error);
    ReadFileStamp(r.FullPath(), alone.FileSize, alone.FileDate);
    ASSERT_TRUE(audio::ReadFileInfo(stream.get(), alone, audio::TTagReader()));
    std::array<uint64_t, 2> digest{};
    EXPECT_EQ(r.ContentHash, ContentHash(r.FullPath(), buffers, digest));  // the stored "CRC"
    EXPECT_EQ(r.ContentDigest, digest);
    EXPECT_EQ(std::tie(r.Duration, r.BitRate, r.SampleRate, r.Channels, r.BitsPerSample),
              std::tie(alone.Duration, alone.BitRate, alone.SampleRate, alone.Channels,
                       alone.BitsPerSample));
    EXPECT_GT(r.Duration, 30u);
  }

  // Equal sizes: two 200-byte files that are no audio share a size; they leave, and the group
  // they made goes with them.
  settings_.FindMode = 2;
  test::WriteFile(Music("y/copy/x.mp3"), std::string(200, 'x'));
  test::WriteFile(Music("y/copy/z.mp3"), std::string(200, 'z'));
  Scan();
  EXPECT_EQ(Groups(), (std::vector<std::vector<std::string>>{{"e.mp3", "e.mp3", "f.mp3"}}));
  std::vector<std::string> skipped;
  for (const TSkippedFile& f : finder_.Skipped) skipped.push_back(f.Path);
  EXPECT_EQ(skipped, (std::vector<std::string>{Music("y/copy/x.mp3"), Music("y/copy/z.mp3"),
                                               Music("y/e.flac")}));
}

TEST_F(PipelineTest, FilterExcludesOrKeepsOnlyMatches) {
  Recording("a/one.wav", 1);
  Recording("a/one.mp3", 1, "mp3");
  Recording("a/one.flac", 1, "flac");
  finder_.FolderList = {{Music("a/"), 0}};
  settings_.EnableFilter = true;
  settings_.FiltExcludeExtList = {"*.mp3"};
  settings_.FilterMode = TFilterMode::Exclude;
  Scan();
  EXPECT_EQ(Groups(), (std::vector<std::vector<std::string>>{{"one.flac", "one.wav"}}));
  settings_.FilterMode = TFilterMode::IncludeOnly;  // one file, no pair
  Scan();
  EXPECT_TRUE(finder_.Groups().empty());
  EXPECT_EQ(Count(Log(), "Loading \""), 1u);
}

// Two scans of the same files find the same groups, whatever order the workers finish their
// compare tasks in. The files' fingerprints (from the cache) form chains of near copies, each a
// few changes from the one before, so that a file may match two others that do not match each
// other: which group it joins depends on the order of the matches.
TEST_F(PipelineTest, ScansOfTheSameFilesGiveTheSameGroups) {
  std::mt19937 rng(9);
  {
    TStorage cache;
    cache.Open(TStorage::IndexPathFor("Default", false, settings_.CacheFolder));
    TFingerPrint print;
    for (int i = 0; i < 900; ++i) {
      if (i % 6 == 0) {  // a new chain
        for (auto& frame : print.Bands)
          for (int32_t& v : frame) v = int32_t(rng() % 4);
        for (int32_t& c : print.Dominant) c = int32_t(rng() % 64);
      }
      for (int c = 0; c < 60; ++c) print.Bands[rng() % 27][rng() % 16] = int32_t(rng() % 4);
      const std::string path = Music("chains/" + std::to_string(i) + ".mp3");
      {
        std::ofstream out(path);
        out << std::string(1000 + size_t(i), 'x');
      }
      TFileRecord record(path, true);
      ASSERT_TRUE(ReadFileStamp(path, record.FileSize, record.FileDate));
      record.Duration = 200;
      print.Length = 6000;
      *record.FingerPrint = print;
      ASSERT_TRUE(cache.Store(record));
    }
    cache.Save();
  }
  finder_.FolderList = {{Music("chains/"), 0}};
  std::vector<std::vector<std::vector<std::string>>> results;
  for (int run = 0; run < 6; ++run) {
    Scan("Default");
    results.push_back(Groups());
  }
  ASSERT_GT(results[0].size(), 50u);
  for (int run = 1; run < 6; ++run) EXPECT_EQ(results[size_t(run)], results[0]) << "run " << run;
}

TEST_F(PipelineTest, StopWhilePausedDuringListing) {
  Recording("a/one.wav", 1);
  finder_.FolderList = {{Music("a/"), 0}};
  gate_.Pause();
  TDFinderThread thread(finder_, settings_, find_, "", reports_, gate_);
  thread.Start();
  ASSERT_TRUE(test::WaitFor([&] { return gate_.Holding() == 1; }));
  EXPECT_EQ(finder_.Phase.load(), 0);  // held at the gate before the first folder
  EXPECT_FALSE(reports_.Ended);
  finder_.Stop.request_stop();
  thread.Join();
  EXPECT_TRUE(reports_.Ended);
  EXPECT_EQ(finder_.Phase.load(), 3);
  EXPECT_TRUE(finder_.Files().empty());
  const std::string log = Log();
  EXPECT_EQ(Count(log, "Aborted by user"), 2u) << log;
  EXPECT_EQ(Count(log, "Starting scan..."), 0u);
  EXPECT_EQ(Count(log, "Loading"), 0u);
}

TEST_F(PipelineTest, PauseAndResume) {
  Recording("a/one.wav", 1);
  Recording("a/one.mp3", 1, "mp3");
  finder_.FolderList = {{Music("a/"), 0}};
  gate_.Pause();
  TDFinderThread thread(finder_, settings_, find_, "", reports_, gate_);
  thread.Start();
  ASSERT_TRUE(test::WaitFor([&] { return gate_.Holding() == 1; }));
  EXPECT_FALSE(reports_.Ended);
  EXPECT_TRUE(finder_.Files().empty());
  gate_.Resume();
  thread.Join();
  EXPECT_EQ(finder_.Phase.load(), 3);
  EXPECT_EQ(finder_.Groups().size(), 1u);
}

// Each finder has its own cache: another finder made and destroyed while a scan runs (a second
// window's, a test's, a tool's) leaves the scan's cache open and whole.
TEST_F(PipelineTest, AnotherFinderNeverClosesAScansCache) {
  Recording("a/one.wav", 1);
  Recording("a/two.wav", 2);
  finder_.FolderList = {{Music("a/"), 0}};
  gate_.Pause();
  TDFinderThread thread(finder_, settings_, find_, "Default", reports_, gate_);
  thread.Start();
  ASSERT_TRUE(test::WaitFor([&] { return gate_.Holding() == 1; }));  // the cache is open
  { TDFinder other; }
  gate_.Resume();
  thread.Join();
  EXPECT_TRUE(reports_.Errors.empty());
  EXPECT_EQ(Count(Log(), "Loading \""), 2u);
  Scan("Default");  // served from the cache the first scan saved
  EXPECT_EQ(Count(Log(), "Loading \""), 0u) << Log();
  EXPECT_EQ(finder_.FileCount.load(), 2);
}

TEST_F(PipelineTest, MalformedFilesAreSkipped) {
  const std::string folder = test::MakeMalformedTree(dir_.Path());
  finder_.FolderList = {{folder, 0}};
  for (int method : {0, 1, 2}) {
    settings_.FindMode = uint8_t(method);
    Scan();
    EXPECT_EQ(finder_.Phase.load(), 3) << method;
    if (method == 0) {
      EXPECT_EQ(Groups(), (std::vector<std::vector<std::string>>{{"good.mp3", "good.wav"}}));
      const std::string log = Log();
      EXPECT_NE(log.find("*** ERROR Loading *** \"" + folder + "noise.mp3\"; Error: "),
                std::string::npos)
          << log;
      EXPECT_EQ(Count(log, "pipe.mp3"), 0u);
      EXPECT_EQ(Count(log, "empty.flac"), 0u);
      EXPECT_EQ(Count(log, "deeper/loop/"), 0u);
    }
  }
}

// Copies whose sound starts off the frame grid of the original's: later into the music by a
// quarter, half and three quarters of a frame, and 6 dB quieter with a fade-in of 1 and 2 s
// (which crosses the silence level later). Only the tolerant match finds them, and it keeps
// unrelated recordings apart.
TEST_F(PipelineTest, TolerantMatchFindsCopiesThatStartOffTheFrameGrid) {
  const std::vector<std::pair<std::string, test::TRecordingEdit>> copies = {
      {"late-0.256.wav", {0.256, 0, 0}},
      {"late-0.512.wav", {0.512, 0, 0}},
      {"late-0.768.wav", {0.768, 0, 0}},
      {"fade-1s.wav", {0, -6, 1}},
      {"fade-2s.wav", {0, -6, 2}}};
  test::WriteRecording(Music("a/original.wav"), 5, 35);
  for (const auto& [name, edit] : copies) test::WriteRecording(Music("a/" + name), 5, 35, 0, edit);
  for (uint32_t seed : {6, 7, 8, 9})
    test::WriteRecording(Music("a/other-" + std::to_string(seed) + ".wav"), seed, 35);
  finder_.FolderList = {{Music("a/"), 0}};
  settings_.Similarity = 85;
  // A file's record as a load task of a scan with or without the tolerant match makes it.
  const auto load = [&](const std::string& name, bool tolerant) {
    TDFinder finder;
    finder.TolerantMatch = tolerant;
    TLoadJob work(Music("a/" + name), 0);
    TLoadPhase phase;
    auto r = LoadRecord(work, finder, phase);
    if (!r) throw std::runtime_error(name + " not loaded");
    r->PackFingerPrint(true);
    return r;
  };
  const auto plainScore = [](const TFileRecord& a, const TFileRecord& b) {
    return PackedSimilarity(*a.Packed, *b.Packed);
  };

  // Off: no offset prints anywhere, and the copies score below the threshold.
  Scan("Default");
  EXPECT_TRUE(finder_.Groups().empty()) << Groups().size();
  EXPECT_FALSE(fs::exists(dir_ / "caches/Default.ofs"));
  const auto original = load("original.wav", false);
  EXPECT_FALSE(original->Offsets);
  for (const auto& [name, edit] : copies)
    EXPECT_LT(plainScore(*original, *load(name, false)), 0.85f) << name;

  // On: the files cached without offset prints are decoded again, and the copies group.
  settings_.TolerantMatch = true;
  Scan("Default");
  EXPECT_EQ(Count(Log(), "Loading \""), 10u);
  std::vector<std::string> family = {"original.wav"};
  for (const auto& [name, edit] : copies) family.push_back(name);
  std::sort(family.begin(), family.end());
  // The files are compared in the order their loads finish, and a match between two files
  // already in different groups joins nothing: the family may come out as one group or a few.
  const auto grouped = [&] {
    std::vector<std::string> names;
    for (const auto& group : Groups()) names.insert(names.end(), group.begin(), group.end());
    std::sort(names.begin(), names.end());
    return names;
  };
  EXPECT_EQ(grouped(), family);
  for (const auto& group : finder_.Groups())
    for (const TGroupMember& m : *group)
      if (m.Record != group->front().Record) {
        EXPECT_GE(m.Similarity, 0.85f);
      }
  const auto tolerantOriginal = load("original.wav", true);
  ASSERT_TRUE(tolerantOriginal->Offsets);
  const auto offsetsOf = [](const TFileRecord& r) { return r.Offsets->Pack(r.Packed->Length); };
  const auto tolerantScore = [&](const std::string& name) {
    const auto other = load(name, true);
    const TFileRecord& a = *tolerantOriginal;
    return TolerantSimilarity(plainScore(a, *other), *a.Packed, offsetsOf(a), *other->Packed,
                              offsetsOf(*other), 0.0);
  };
  for (const auto& [name, edit] : copies) EXPECT_GE(tolerantScore(name), 0.85f) << name;
  for (uint32_t seed : {6, 7, 8, 9})
    EXPECT_LT(tolerantScore("other-" + std::to_string(seed) + ".wav"), 0.6f) << seed;
  EXPECT_TRUE(fs::exists(dir_ / "caches/Default.ofs"));

  // Both settings are now served by the cache: nothing is decoded, and the scan without the
  // tolerant match leaves its offset prints as they are.
  const std::string prints = test::ReadFile(dir_ / "caches/Default.ofs");
  Scan("Default");
  EXPECT_EQ(Count(Log(), "Loading \""), 0u);
  EXPECT_EQ(grouped(), family);
  settings_.TolerantMatch = false;
  Scan("Default");
  EXPECT_EQ(Count(Log(), "Loading \""), 0u);
  EXPECT_TRUE(finder_.Groups().empty());
  EXPECT_EQ(test::ReadFile(dir_ / "caches/Default.ofs"), prints);
}

// Copies whose sound starts a second or two later, either side of the original in the list
// (the compare meets each pair from both sides), group with the tolerant match alone; files of
// other recordings join none.
TEST_F(PipelineTest, TolerantMatchFindsCopiesCutUpToTwoSecondsIn) {
  const std::vector<std::pair<std::string, double>> copies = {{"a-cut-1.0.wav", 1.0},
                                                              {"a-cut-1.3.wav", 1.3},
                                                              {"z-cut-1.6.wav", 1.6},
                                                              {"z-cut-2.0.wav", 2.0}};
  test::WriteRecording(Music("a/original.wav"), 5, 35);
  for (const auto& [name, cut] : copies)
    test::WriteRecording(Music("a/" + name), 5, 35, 0, {cut, 0, 0});
  for (uint32_t seed : {6, 7, 8}) {
    test::WriteRecording(Music("a/other-" + std::to_string(seed) + ".wav"), seed, 35);
    test::WriteRecording(Music("a/other-" + std::to_string(seed) + "-cut.wav"), seed, 35, 0,
                         {1.5, 0, 0});
  }
  finder_.FolderList = {{Music("a/"), 0}};
  settings_.Similarity = 80;
  Scan("Default");
  for (const auto& group : Groups())
    for (const std::string& name : group) EXPECT_EQ(name.find("cut"), std::string::npos) << name;

  settings_.TolerantMatch = true;
  Scan("Default");
  std::vector<std::vector<std::string>> groups = Groups();
  for (auto& group : groups) std::sort(group.begin(), group.end());
  std::sort(groups.begin(), groups.end());
  EXPECT_EQ(
      groups,
      (std::vector<std::vector<std::string>>{
          {"a-cut-1.0.wav", "a-cut-1.3.wav", "original.wav", "z-cut-1.6.wav", "z-cut-2.0.wav"},
          {"other-6-cut.wav", "other-6.wav"},
          {"other-7-cut.wav", "other-7.wav"},
          {"other-8-cut.wav", "other-8.wav"}}));
}

// Short files are compared only when asked: clips of 5 to 30 s of sound group with their copies,
// those with less stay out; a scan without short files reading the same cache (which holds the
// short files' records) gives exactly the results of a scan that never saw them.
TEST_F(PipelineTest, ShortFilesOnlyWhenAskedAndTheirCacheReadAsBefore) {
  test::WriteRecording(Music("a/long.wav"), 5, 35);
  test::WriteRecording(Music("a/long-quiet.wav"), 5, 35, 0, {0, -6, 0});
  test::WriteRecording(Music("a/clip-6.wav"), 6, 6);
  test::WriteRecording(Music("a/clip-6-quiet.wav"), 6, 6, 0, {0, -6, 0});
  test::WriteRecording(Music("a/clip-12.wav"), 7, 12);
  test::WriteRecording(Music("a/clip-12-quiet.wav"), 7, 12, 0, {0, -6, 0});
  test::WriteRecording(Music("a/clip-12-other.wav"), 8, 12);
  test::WriteRecording(Music("a/blip-3.wav"), 9, 3);
  test::WriteRecording(Music("a/mostly-silence.wav"), 10, 32, 24);  // 8 s of sound
  finder_.FolderList = {{Music("a/"), 0}};
  const auto skipped = [&] {
    std::vector<std::pair<std::string, bool>> names;
    for (const TSkippedFile& f : finder_.Skipped)
      names.emplace_back(f.Path.substr(f.Path.rfind('/') + 1), f.TooShort);
    return names;
  };

  settings_.ShortFiles = true;
  Scan("Default");
  EXPECT_EQ(Groups(), (std::vector<std::vector<std::string>>{{"clip-12-quiet.wav", "clip-12.wav"},
                                                             {"clip-6-quiet.wav", "clip-6.wav"},
                                                             {"long-quiet.wav", "long.wav"}}));
  EXPECT_EQ(skipped(), (std::vector<std::pair<std::string, bool>>{{"blip-3.wav", true}}));
  EXPECT_EQ(finder_.Files().size(), 6u);

  // Off: the same cache, and the results of a scan that never met a short file.
  settings_.ShortFiles = false;
  Scan("Default");
  const auto groups = Groups();
  const auto left = skipped();
  EXPECT_EQ(groups, (std::vector<std::vector<std::string>>{{"long-quiet.wav", "long.wav"}}));
  EXPECT_EQ(Count(Log(), "Loading \""), 7u);  // the files the cache did not serve
  Scan("Fresh");
  EXPECT_EQ(Groups(), groups);
  EXPECT_EQ(skipped(), left);
  EXPECT_EQ(left.size(), 7u);
  for (const auto& [name, tooShort] : left) EXPECT_TRUE(tooShort) << name;
}

TEST_F(PipelineTest, EmptyFolderListEndsAtOnce) {
  finder_.Phase = 2;
  Scan();
  EXPECT_EQ(finder_.Phase.load(), 2);
  EXPECT_TRUE(reports_.Ended);
  EXPECT_FALSE(fs::exists(dir_ / "home/Documents/Sonvera_Log.txt"));
}

}  // namespace
}  // namespace sonvera
