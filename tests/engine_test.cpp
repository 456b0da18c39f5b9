// The scan engine: thread pool, duplicate finder and grouping, load and compare tasks, and a
// whole load-and-compare run over generated recordings.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <latch>
#include <mutex>
#include <random>
#include <thread>

#include "AudioFixtures.h"
#include "TestSupport.h"
#include "audio/TAudioStream.h"
#include "base/ProgramValues.h"
#include "engine/CompareTask.h"
#include "engine/LoadTask.h"
#include "engine/TThreadPool.h"
#include "eventlog/TLog.h"
#include "fingerprint/TOffsetPrints.h"
#include "persist/TSettings.h"
#include "platform/Registry.h"
#include "results/TDFinder.h"

namespace sonvera {
namespace {

using namespace std::chrono_literals;
using test::TTempDir;

// ---------------------------------------------------------------------------------------------
// Thread pool

TEST(ThreadPool, LazyWorkersEveryTaskOnce) {
  std::array<std::atomic<int>, 10> runs{};
  {
    TThreadPool pool(4, 3);
    EXPECT_EQ(pool.WorkerCount(), 0);
    for (int i = 0; i < 10; ++i)
      pool.Submit([&runs, i] {
        std::this_thread::sleep_for(5ms);
        ++runs[size_t(i)];
      });
    EXPECT_EQ(pool.WorkerCount(), 4);
  }
  for (const auto& r : runs) EXPECT_EQ(r.load(), 1);
}

TEST(ThreadPool, SubmitBlocksUntilAWorkerTakesTheTask) {
  TThreadPool pool(1, 3);
  std::latch release(1);
  pool.Submit([&] { release.wait(); });
  std::atomic<bool> submitted{false}, ran{false};
  std::thread producer([&] {
    pool.Submit([&] { ran = true; });
    submitted = true;
  });
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(submitted.load());  // the only worker is busy
  release.count_down();
  producer.join();
  EXPECT_TRUE(submitted.load());
}

// A task that throws keeps its worker, but its failure is kept for the pool's owner: the work
// it was part of is incomplete and must not pass for whole.
TEST(ThreadPool, ThrowingTaskKeepsItsWorkerAndIsReported) {
  std::atomic<int> ran{0};
  TThreadPool pool(1, 3);
  pool.Submit([&] { ++ran; });
  pool.Submit([] { throw std::runtime_error("task failure"); });
  pool.Submit([] { throw std::runtime_error("a later failure"); });
  pool.Submit([&] { ++ran; });
  EXPECT_EQ(pool.WorkerCount(), 1);
  pool.Finish();
  EXPECT_EQ(ran.load(), 2);
  EXPECT_EQ(pool.Failure(), "task failure");  // the first one

  TThreadPool healthy(2, 3);
  healthy.Submit([&] { ++ran; });
  healthy.Finish();
  EXPECT_EQ(healthy.Failure(), "");
}

TEST(ThreadPool, HungWorkerIsReplaced) {
  std::latch unhang(1), hungStarted(1);
  std::atomic<bool> afterRan{false}, hungEnded{false};
  std::thread::id hungThread, afterThread;
  {
    TThreadPool pool(1, 3, 200ms);
    pool.Submit([&] {
      hungThread = std::this_thread::get_id();
      hungStarted.count_down();  // the id is read after this, from another thread
      unhang.wait();
      hungEnded = true;
    });
    pool.Submit([&] {
      afterThread = std::this_thread::get_id();
      afterRan = true;
    });
    EXPECT_EQ(pool.AbandonedCount(), 1);
    EXPECT_EQ(pool.WorkerCount(), 1);
  }
  EXPECT_TRUE(afterRan.load());
  hungStarted.wait();
  EXPECT_NE(hungThread, afterThread);
  unhang.count_down();  // let the abandoned thread end
  EXPECT_TRUE(test::WaitFor([&] { return hungEnded.load(); }));
}

TEST(ThreadPool, DestroyWaitsForSubmittedTasks) {
  std::atomic<int> done{0};
  {
    TThreadPool pool(2, 3);
    for (int i = 0; i < 6; ++i)
      pool.Submit([&] {
        std::this_thread::sleep_for(30ms);
        ++done;
      });
  }
  EXPECT_EQ(done.load(), 6);
  TThreadPool unused(8, 3);  // destroyed without ever starting a thread
  EXPECT_EQ(unused.WorkerCount(), 0);
}

// ---------------------------------------------------------------------------------------------
// Finder and grouping

TEST(DFinder, FolderOptionsAndIndex) {
  TDFinder f;
  f.FolderList = {{"/d/a/", 1}, {"/d/a/b/", 0}, {"/e/", 2}};
  EXPECT_TRUE(f.FolderHasOption("/d/a/b/", kFolderBitNoAutoCheck));
  EXPECT_FALSE(f.FolderHasOption("/d/a/b/", kFolderBitNoSelfScan));
  EXPECT_TRUE(f.FolderHasOption("/e/x/", kFolderBitNoSelfScan));
  EXPECT_FALSE(f.FolderHasOption("/D/A/", kFolderBitNoAutoCheck));  // paths are case-sensitive
  EXPECT_EQ(f.FolderIndexOf("/d/a/b/c.mp3"), 0);  // the first listed, not the longest
  EXPECT_EQ(f.FolderIndexOf("/e/c.mp3"), 2);
  EXPECT_EQ(f.FolderIndexOf("/f/c.mp3"), -1);
  EXPECT_FALSE(f.FolderHasOption("/f/", 0));
  f.AddRecord(std::make_unique<TFileRecord>("/d/a/x.mp3", false));
  f.Reset();
  EXPECT_TRUE(f.Files().empty());
  EXPECT_EQ(f.FolderList.size(), 3u);
  f.ClearAll();
  EXPECT_TRUE(f.FolderList.empty());
}

// A fingerprint whose bands all hold `band` and whose length value is duration x 30.
std::unique_ptr<TFileRecord> Rec(const std::string& name, uint32_t duration, int band,
                                 bool fp = true) {
  auto r = std::make_unique<TFileRecord>("/m/" + name, fp);
  r->Duration = duration;
  if (fp) {
    r->FingerPrint->Length = int32_t(duration * 30);
    for (auto& frame : r->FingerPrint->Bands) frame.fill(band);
  }
  return r;
}

std::vector<std::string> Names(const TDGroup& g) {
  std::vector<std::string> names;
  for (const TFileRecord* r : g) names.push_back(r->FileName);
  return names;
}

// Runs the compare tasks of a scan over the finder's file list, one after the other.
void CompareAll(TDFinder& f, double threshold) {
  const TCompareTable table(f.Files());
  for (size_t i = 0; i + 1 < f.Files().size(); ++i)
    CompareTask({int(i), &table, f.Files()[i].get(), false}, f, threshold);
}

TEST(Grouping, PlayTimeRatioDecidesWhatIsScored) {
  struct Case {
    uint32_t a, b;
    bool grouped;
  };
  for (const Case c : {Case{70, 100, true}, Case{100, 150, false}, Case{100, 70, true},
                       Case{0, 0, true}, Case{30, 31, true}}) {
    TDFinder f;
    f.AddRecord(Rec("a", c.a, 0));
    f.AddRecord(Rec("b", c.b, 0));
    // Two zero durations give no ratio, so the pair is scored (here with real length values).
    for (auto& r : f.Files()) r->FingerPrint->Length = 900;
    CompareAll(f, 0.70);
    EXPECT_EQ(f.Groups().size(), c.grouped ? 1u : 0u) << c.a << " " << c.b;
  }
}

TEST(Grouping, ChainsNoMergingAndScores) {
  // Band differences of 1 everywhere score 0.7997, of 2 about 0.199.
  TDFinder f;
  f.AddRecord(Rec("A", 200, 0));
  f.AddRecord(Rec("B", 200, 1));
  f.AddRecord(Rec("C", 200, 2));
  CompareAll(f, 0.70);
  ASSERT_EQ(f.Groups().size(), 1u);
  EXPECT_EQ(Names(*f.Groups()[0]), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ((*f.Groups()[0])[0].Similarity, 0.0f);  // the opener
  EXPECT_NEAR((*f.Groups()[0])[1].Similarity, 0.7997f, 1e-4);
  EXPECT_NEAR((*f.Groups()[0])[2].Similarity, 0.7997f, 1e-4);

  TDFinder g;
  for (const char* n : {"A", "B", "C", "D"}) g.AddRecord(Rec(n, 200, 0));
  auto& l = g.Files();
  g.AddMatch(0.9f, *l[0], *l[1], false);
  g.AddMatch(0.8f, *l[2], *l[3], false);
  g.AddMatch(0.95f, *l[1], *l[2], false);  // both grouped: nothing changes
  ASSERT_EQ(g.Groups().size(), 2u);
  EXPECT_EQ(Names(*g.Groups()[0]), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(Names(*g.Groups()[1]), (std::vector<std::string>{"C", "D"}));
  EXPECT_EQ((*g.Groups()[0])[1].Similarity, 0.9f);
  // b grouped, a not: a joins b's group; leave-free partners are added but not bound.
  TFileRecord e("/m/E", false), t("/m/T", false);
  g.AddMatch(0.75f, e, *l[3], false);
  EXPECT_EQ(e.Group, g.Groups()[1].get());
  g.AddMatch(0.85f, *l[0], t, true);
  EXPECT_EQ(t.Group, nullptr);
  EXPECT_EQ(Names(*g.Groups()[0]), (std::vector<std::string>{"A", "B", "T"}));
  // A partner left free joins other groups with the score of each pair: every group keeps its
  // own (a later match does not rewrite an earlier group's score).
  g.AddMatch(0.99f, *l[2], t, true);
  EXPECT_EQ(Names(*g.Groups()[1]), (std::vector<std::string>{"C", "D", "E", "T"}));
  EXPECT_EQ(g.Groups()[0]->back().Similarity, 0.85f);
  EXPECT_EQ(g.Groups()[1]->back().Similarity, 0.99f);
}

TEST(Grouping, SelfScanMarkFingerprintAndStop) {
  TDFinder f;
  f.AddRecord(Rec("a", 200, 0));
  f.AddRecord(Rec("b", 200, 0));
  f.Files()[0]->NoSelfScan = f.Files()[1]->NoSelfScan = true;
  f.Files()[0]->FolderIndex = f.Files()[1]->FolderIndex = 2;
  CompareAll(f, 0.7);
  EXPECT_TRUE(f.Groups().empty());  // same self-scan folder: never compared
  f.Files()[1]->FolderIndex = 3;
  CompareAll(f, 0.7);
  EXPECT_EQ(f.Groups().size(), 1u);

  TDFinder n;
  n.AddRecord(Rec("a", 200, 0, false));
  n.AddRecord(Rec("b", 200, 0));
  CompareAll(n, 0.7);
  EXPECT_TRUE(n.Groups().empty());  // no fingerprint: score 0
  CompareAll(n, 0.0);
  EXPECT_EQ(n.Groups().size(), 1u);

  TDFinder s;
  s.AddRecord(Rec("a", 200, 0));
  s.AddRecord(Rec("b", 200, 0));
  s.Stop.request_stop();
  CompareAll(s, 0.7);
  EXPECT_TRUE(s.Groups().empty());
}

TEST(Grouping, PlayTimeRule) {
  struct Case {
    std::vector<uint32_t> durations;
    std::vector<std::string> kept;  // empty: the group is dissolved
  };
  const Case cases[] = {
      {{200, 210, 230}, {"0", "1"}},
      {{200, 230}, {}},
      {{200, 216, 216}, {}},
      {{230, 200, 215}, {"1", "2"}},
  };
  for (const Case& c : cases) {
    TDFinder f;
    for (size_t i = 0; i < c.durations.size(); ++i)
      f.AddRecord(Rec(std::to_string(i), c.durations[i], 0));
    for (size_t i = 1; i < f.Files().size(); ++i)
      f.AddMatch(0.9f, *f.Files()[0], *f.Files()[i], false);
    f.NumberGroups();
    f.ApplyPlayTimeRule(15);
    if (c.kept.empty()) {
      EXPECT_TRUE(f.Groups().empty());
      EXPECT_FALSE(f.HasGroupNumbers());
      for (const auto& r : f.Files()) EXPECT_EQ(r->Group, nullptr);
    } else {
      ASSERT_EQ(f.Groups().size(), 1u);
      EXPECT_EQ(Names(*f.Groups()[0]), c.kept);
    }
    f.DropUngrouped();
    EXPECT_EQ(f.Files().size(), c.kept.size());
  }
}

// ---------------------------------------------------------------------------------------------
// Load task

using test::WriteRecording;

class LoadTaskTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { audio::InitAudioLibrary(); }
  void SetUp() override {
    program::Log = &log_;
    log_.SetMessageMode(TLogMessageMode::lmmSimple);
    log_.SetFileName(dir_ / "log.txt");
  }
  void TearDown() override {
    program::Log = nullptr;
    TMutexLock lock(program::CacheLock);
    finder_.Cache.Reset();
  }
  void Load(const std::string& path, bool useCache = false) {
    TLoadJob work(path, 7);
    TLoadPhase phase;
    LoadTask(work, finder_, useCache, phase);
  }

  TTempDir dir_;
  platform::TRegistry registry_{dir_ / "user.reg"};
  TSettings settings_{registry_};
  TLog log_;
  TDFinder finder_;
  TLoadPhase phase_;
};

TEST_F(LoadTaskTest, NormalFileIsFingerprintedCachedAndListed) {
  log_.SetEnabled(true);
  const std::string path = dir_ / "song.wav";
  WriteRecording(path, 1, 40);
  finder_.FolderList = {{dir_.Path() + "/", 2}};
  {
    TMutexLock lock(program::CacheLock);
    finder_.Cache.Reset(std::make_unique<TStorage>());
    finder_.Cache->Open(dir_ / "cache/Default.idx");
  }
  Load(path, true);
  ASSERT_EQ(finder_.Files().size(), 1u);
  const TFileRecord& r = *finder_.Files()[0];
  EXPECT_EQ(r.Duration, 40u);
  EXPECT_EQ(r.Channels, 2);
  EXPECT_EQ(r.SampleRate, 44100u);
  EXPECT_EQ(r.BitsPerSample, 16u);
  EXPECT_EQ(r.FileSize, int64_t(std::filesystem::file_size(path)));
  EXPECT_EQ(r.BitRate, uint32_t(std::nearbyint(double(r.FileSize) * 8 / 40000)));
  EXPECT_EQ(r.ContentHash, 7u);
  EXPECT_TRUE(r.NoSelfScan);  // under a folder whose self-scan is off
  EXPECT_EQ(r.CheckState, 0);
  EXPECT_EQ(r.FolderIndex, 0);
  ASSERT_TRUE(r.Packed);
  EXPECT_FALSE(r.FingerPrint);  // kept packed only
  EXPECT_EQ(r.Packed->Length, 1200);
  EXPECT_EQ(r.Packed->FirstBadFrame, 27);
  EXPECT_EQ(finder_.Progress.load(), 1);
  const TCacheEntry* e = finder_.Cache->Lookup(path);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Duration, 40);
  EXPECT_EQ(test::ReadFile(dir_ / "log.txt"),
            "Loading \"" + path + "\"\r\nLoaded \"" + path + "\"\r\n");
}

TEST_F(LoadTaskTest, ShortOrMostlySilentFilesAreLeftOutSilently) {
  log_.SetEnabled(false);
  WriteRecording(dir_ / "short.wav", 2, 29.9);
  WriteRecording(dir_ / "silent-start.wav", 3, 40, 15);
  Load(dir_ / "short.wav");
  Load(dir_ / "silent-start.wav");
  Load(dir_ / "missing.mp3");
  EXPECT_TRUE(finder_.Files().empty());
  EXPECT_EQ(finder_.Progress.load(), 3);
  EXPECT_EQ(test::ReadFile(dir_ / "log.txt"), "");  // logging off: no line at all
}

TEST_F(LoadTaskTest, FailuresAreLogged) {
  log_.SetEnabled(true);
  test::WriteFile(dir_ / "bad.mp3", std::string(1000, 'x'));
  Load(dir_ / "bad.mp3");
  EXPECT_TRUE(finder_.Files().empty());
  EXPECT_EQ(test::ReadFile(dir_ / "log.txt"), "Loading \"" + (dir_ / "bad.mp3") +
                                                  "\"\r\n*** ERROR Loading *** \"" +
                                                  (dir_ / "bad.mp3") + "\"; Error: 2\r\n");
}

// A task the pool gave up on (hung on a file) that finishes after its phase has ended adds
// nothing: not to the file list that the compare phase reads, not to the cache.
TEST_F(LoadTaskTest, AnAbandonedTaskDeliversNothingAfterItsPhase) {
  const std::string path = dir_ / "late.wav";
  WriteRecording(path, 3, 31);
  {
    TMutexLock lock(program::CacheLock);
    finder_.Cache.Reset(std::make_unique<TStorage>());
    finder_.Cache->Open(dir_ / "cache/Default.idx");
  }
  const auto phase = std::make_shared<TLoadPhase>();
  std::mutex lock;
  std::condition_variable changed;
  bool release = false, finished = false;
  {
    TThreadPool pool(1, 3, std::chrono::milliseconds(50));
    auto work = std::make_shared<TLoadJob>(path, 0);
    pool.Submit([&, work, phase] {
      std::unique_ptr<TFileRecord> record = LoadRecord(*work, finder_, *phase);
      std::unique_lock hold(lock);
      changed.wait(hold, [&] { return release; });  // the hang, between decoding and delivery
      hold.unlock();
      DeliverRecord(std::move(record), finder_, true, *phase);
      hold.lock();
      finished = true;
      changed.notify_all();
    });
  }  // the pool gives up on its worker after the time-out
  phase->Close();
  std::unique_lock hold(lock);
  release = true;
  changed.notify_all();
  ASSERT_TRUE(changed.wait_for(hold, std::chrono::seconds(60), [&] { return finished; }));
  EXPECT_TRUE(finder_.Files().empty());
  TMutexLock cache(program::CacheLock);
  EXPECT_EQ(finder_.Cache->Lookup(path), nullptr);
}

TEST_F(LoadTaskTest, TasksOnThePoolAllReachTheList) {
  for (int i = 0; i < 4; ++i)
    WriteRecording(dir_ / ("r" + std::to_string(i) + ".wav"), uint32_t(10 + i), 31);
  {
    TThreadPool pool(2, 3);
    for (int i = 0; i < 4; ++i) {
      auto work = std::make_shared<TLoadJob>(dir_ / ("r" + std::to_string(i) + ".wav"), 0);
      pool.Submit([work, this] { LoadTask(*work, finder_, false, phase_); });
    }
  }
  EXPECT_EQ(finder_.Files().size(), 4u);
}

// ---------------------------------------------------------------------------------------------
// Load and compare through the pools: recordings in three formats group, noise joins none.

TEST_F(LoadTaskTest, RecordingsInThreeFormatsGroupAndNoiseJoinsNone) {
  std::vector<std::string> files;
  for (uint32_t rec = 0; rec < 3; ++rec) {
    const std::string wav = dir_ / ("rec" + std::to_string(rec) + ".wav");
    WriteRecording(wav, 100 + rec, 45);
    files.push_back(wav);
    const std::string mp3 = dir_ / ("rec" + std::to_string(rec) + ".mp3");
    const std::string ogg = dir_ / ("rec" + std::to_string(rec) + " (quiet).ogg");
    ASSERT_TRUE(test::RunTool({"lame", "--quiet", "-b", "128", wav, mp3}));
    ASSERT_TRUE(test::RunTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", wav, "-af",
                               "volume=-6dB", "-c:a", "libvorbis", "-q:a", "3", ogg}));
    files.push_back(mp3);
    files.push_back(ogg);
  }
  for (uint32_t n = 0; n < 2; ++n) {
    const std::string noise = dir_ / ("noise" + std::to_string(n) + ".wav");
    std::mt19937 rng(500 + n);
    std::uniform_real_distribution<float> u(-0.4f, 0.4f);
    float brown = 0;
    test::WriteWav(noise, 44100, 1, 16, test::Synthesize(44100, 1, 45, [&](int, double) {
                     brown = 0.98f * brown + 0.1f * u(rng);  // one white, one darker
                     return n == 0 ? u(rng) : brown;
                   }));
    files.push_back(noise);
  }
  {
    TThreadPool pool(2, 3);
    for (const std::string& f : files) {
      auto work = std::make_shared<TLoadJob>(f, 0);
      pool.Submit([work, this] { LoadTask(*work, finder_, false, phase_); });
    }
  }
  ASSERT_EQ(finder_.Files().size(), files.size());
  {
    const TCompareTable table(finder_.Files());
    TThreadPool pool(2, 3);
    for (size_t i = 0; i + 1 < finder_.Files().size(); ++i)
      pool.Submit([this, &table, i] {
        CompareTask({int(i), &table, finder_.Files()[i].get(), false}, finder_, 0.70);
      });
  }
  ASSERT_EQ(finder_.Groups().size(), 3u);
  for (const auto& group : finder_.Groups()) {
    ASSERT_EQ(group->size(), 3u);
    const std::string stem = (*group)[0]->FileName.substr(0, 4);
    for (const TFileRecord* r : *group) EXPECT_EQ(r->FileName.substr(0, 4), stem) << r->FileName;
  }
  for (const auto& r : finder_.Files()) {
    if (r->FileName.starts_with("noise")) {
      EXPECT_EQ(r->Group, nullptr) << r->FileName;
    }
  }
}

}  // namespace
}  // namespace sonvera

namespace sonvera {
namespace {

TEST(Grouping, PlayTimeIntervalEqualsTheFormula) {
  // The interval the compare task uses must decide every pair exactly as the formula does.
  for (double threshold : {0.0, 0.5, 0.7, 0.70000001, 0.75, 0.9, 0.999, 1.0, 1.5}) {
    for (uint32_t d : {1u, 2u, 3u, 7u, 30u, 70u, 100u, 101u, 299u, 3600u, 65535u}) {
      uint32_t low, high;
      FittingPlayTimes(d, threshold, low, high);
      for (uint32_t e = 0; e < 4 * d + 50; ++e)
        ASSERT_EQ(e >= low && e <= high, PlayTimesFit(d, e, threshold))
            << "threshold " << threshold << " d " << d << " e " << e;
    }
  }
}

// Blocks of items walking the table in tiles find exactly what one task per item finds, in the
// same order: the same groups with the same scores, across tile edges and with ordered tasks.
// Records of 37 families of near-copies; with offset prints, those of every third family carry
// offset prints that match the next family's fingerprints (as a shifted copy's would), the
// others prints of their own family.
std::vector<std::unique_ptr<TFileRecord>> FamilyRecords(bool withOffsets, int count = 700) {
  std::vector<std::unique_ptr<TFileRecord>> records;
  std::mt19937 rng(5);
  std::vector<std::array<int32_t, 16>> base(40);
  for (auto& frame : base)
    for (auto& v : frame) v = int32_t(rng() % 4);
  for (int i = 0; i < count; ++i) {  // not a multiple of the tile
    auto r = std::make_unique<TFileRecord>("/m/" + std::to_string(i) + ".mp3", true);
    r->Duration = 200 + uint32_t(rng() % 20);
    r->FingerPrint->Length = int32_t(r->Duration * 30);
    const int family = i % 37;
    for (int f = 0; f < 29; ++f) {
      for (size_t b = 0; b < 16; ++b)
        r->FingerPrint->Bands[size_t(f)][b] =
            rng() % 10 == 0 ? int32_t(rng() % 4) : base[size_t((family + f) % 40)][b];
      r->FingerPrint->Dominant[size_t(f)] = family;
    }
    if (withOffsets) {
      r->Offsets = std::make_unique<TOffsetPrints>();
      const int next = family % 3 == 0 ? family + 1 : family;
      for (int k = 0; k < kOffsetPrintCount; ++k) {
        for (int f = 0; f < TOffsetPrints::kFrames; ++f) {
          TFrameFeatures features;
          for (size_t b = 0; b < 16; ++b)
            features.Bands[b] = uint8_t(base[size_t((next + f) % 40)][b]);
          features.Dominant = uint8_t(next % 64);
          r->Offsets->SetFrame(k, f, features);
        }
      }
    }
    r->PackFingerPrint(true);
    records.push_back(std::move(r));
  }
  return records;
}

std::vector<std::vector<std::pair<std::string, float>>> GroupsOf(const TDFinder& finder) {
  std::vector<std::vector<std::pair<std::string, float>>> groups;
  for (const auto& g : finder.Groups()) {
    groups.emplace_back();
    for (const TGroupMember& m : *g) groups.back().emplace_back(m.Record->FileName, m.Similarity);
  }
  return groups;
}

// Compares all records in blocks of `rows` (1: one task per record); with a pool, on its
// workers, as a scan does.
void CompareAll(TDFinder& finder, const TCompareTable& table, size_t rows, bool ordered,
                double threshold = 0.7, TGroupedMarks* grouped = nullptr,
                TThreadPool* pool = nullptr) {
  const size_t n = finder.Files().size();
  TMatchOrder order(n);
  for (size_t first = 0; first + 1 < n; first += rows) {
    std::vector<TCompareJob> block;
    for (size_t i = first; i < std::min(n - 1, first + rows); ++i)
      block.push_back(
          {int(i), &table, finder.Files()[i].get(), false, ordered ? &order : nullptr, i, grouped});
    if (pool != nullptr)
      pool->Submit(
          [&finder, threshold, work = std::move(block)] { CompareBlock(work, finder, threshold); });
    else if (rows == 1)
      CompareTask(block[0], finder, threshold);
    else
      CompareBlock(block, finder, threshold);
  }
  if (pool != nullptr) pool->Finish();
}

TEST(CompareBlocks, SameGroupsAsOneTaskPerItem) {
  for (const bool tolerant : {false, true}) {
    for (const bool ordered : {false, true}) {
      TDFinder single, blocks;
      single.Adopt(FamilyRecords(tolerant), {}, {});
      blocks.Adopt(FamilyRecords(tolerant), {}, {});
      const TCompareTable singleTable(single.Files(), tolerant),
          blockTable(blocks.Files(), tolerant);
      CompareAll(single, singleTable, 1, ordered);
      CompareAll(blocks, blockTable, 13, ordered);
      ASSERT_GT(single.Groups().size(), 10u);
      EXPECT_EQ(GroupsOf(blocks), GroupsOf(single));
    }
  }
}

// Eight candidates at a time through the lane kernel find what the pair by pair walk finds, with
// bit-identical scores, also among records the lanes must leave to the pair walk: no play time,
// short or damaged prints, no print, self-scan folders, damaged offset prints.
TEST(CompareBlocks, LanesFindWhatPairsFind) {
  if (!CompareKernelSupported(TCompareKernel::Avx512))
    GTEST_SKIP() << "this processor lacks AVX-512 with VPOPCNTQ: no lane kernel to compare";
  const TKeepCompareKernel keep;
  const auto records = [](bool tolerant) {
    auto list = FamilyRecords(tolerant);
    for (size_t i = 0; i < list.size(); ++i) {
      TFileRecord& r = *list[i];
      if (i % 11 == 3) r.Duration = 0;
      if (i % 13 == 1) r.Packed->Count = 20;
      if (i % 17 == 2) r.Packed->FirstBadFrame = uint8_t(i % 27);
      if (i % 19 == 4) r.Packed.reset();
      if (i % 5 == 0) r.NoSelfScan = true, r.FolderIndex = int32_t(i % 2);
      if (tolerant && i % 7 >= 5) {  // the middle offset print, or the first
        TFrameFeatures bad;
        bad.Dominant = 90;
        r.Offsets->SetFrame(i % 7 == 5 ? 1 : 0, 3, bad);
      }
    }
    return list;
  };
  size_t found = 0;
  for (const bool tolerant : {false, true}) {
    for (const double threshold : {0.0, 0.5, 0.7, 0.93}) {
      SCOPED_TRACE(testing::Message() << "tolerant " << tolerant << " threshold " << threshold);
      TDFinder pairs, lanes;
      pairs.Adopt(records(tolerant), {}, {});
      lanes.Adopt(records(tolerant), {}, {});
      ASSERT_TRUE(SelectCompareKernel(TCompareKernel::Avx2));
      const TCompareTable pairTable(pairs.Files(), tolerant);
      ASSERT_TRUE(SelectCompareKernel(TCompareKernel::Avx512));
      const TCompareTable laneTable(lanes.Files(), tolerant);
      ASSERT_FALSE(pairTable.HasLanes());
      ASSERT_TRUE(laneTable.HasLanes());
      for (const size_t rows : {size_t(1), size_t(13)}) {
        CompareAll(pairs, pairTable, rows, false, threshold);
        CompareAll(lanes, laneTable, rows, false, threshold);
        EXPECT_EQ(GroupsOf(lanes), GroupsOf(pairs));
        found += pairs.Groups().size();
        pairs.ClearGroups(), lanes.ClearGroups();
        for (auto& r : pairs.Files()) r->Group = nullptr;
        for (auto& r : lanes.Files()) r->Group = nullptr;
      }
    }
  }
  EXPECT_GT(found, 100u);
}

// The table walks each record's candidates in play-time order, only those whose play times fit:
// it finds what scoring every later record in list order finds, with play times spread so that
// most pairs do not fit, several records of one play time, and some without one; in a list
// long enough to be cut into runs.
TEST(CompareBlocks, PlayTimeOrderFindsWhatListOrderFinds) {
  const TKeepCompareKernel keep;
  for (const TCompareKernel kernel : {TCompareKernel::Avx2, TCompareKernel::Avx512}) {
    if (!SelectCompareKernel(kernel)) continue;
    for (const double threshold : {0.7, 0.93}) {
      SCOPED_TRACE(testing::Message() << CompareKernelName(kernel) << " threshold " << threshold);
      const auto spread = [] {
        auto list = FamilyRecords(false, 2600);
        std::mt19937 rng(8);
        for (size_t i = 0; i < list.size(); ++i)
          list[i]->Duration = i % 23 == 0 ? 0 : 100 + uint32_t(rng() % 60) * 5;
        return list;
      };
      TDFinder walked, listed;
      walked.Adopt(spread(), {}, {});
      listed.Adopt(spread(), {}, {});
      const TCompareTable table(walked.Files());
      ASSERT_GT(table.Runs(), 2u);
      CompareAll(walked, table, 13, true, threshold);
      const auto& files = listed.Files();
      for (size_t i = 0; i < files.size(); ++i)
        for (size_t j = i + 1; j < files.size(); ++j) {
          if (!PlayTimesFit(files[i]->Duration, files[j]->Duration, threshold)) continue;
          const float s = PackedSimilarity(*files[i]->Packed, *files[j]->Packed);
          if (double(s) >= threshold) listed.AddMatch(s, *files[i], *files[j], false);
        }
      ASSERT_GT(listed.Groups().size(), 10u);
      EXPECT_EQ(GroupsOf(walked), GroupsOf(listed));
    }
  }
}

// A row already in a group, or with a match found, passes over the candidates in a group: the
// groups, their order and scores are those of scoring every pair, with the tasks on several
// workers and either kernel; and at the end exactly the grouped records are marked.
TEST(CompareBlocks, GroupedPairsLeftUnscoredChangeNothing) {
  const TKeepCompareKernel keep;
  for (const TCompareKernel kernel : {TCompareKernel::Avx2, TCompareKernel::Avx512}) {
    if (!SelectCompareKernel(kernel)) continue;
    for (const bool tolerant : {false, true}) {
      for (const double threshold : {0.7, 0.8}) {
        SCOPED_TRACE(testing::Message() << CompareKernelName(kernel) << " tolerant " << tolerant
                                        << " threshold " << threshold);
        TDFinder every, marked;
        every.Adopt(FamilyRecords(tolerant), {}, {});
        marked.Adopt(FamilyRecords(tolerant), {}, {});
        const TCompareTable everyTable(every.Files(), tolerant),
            markedTable(marked.Files(), tolerant);
        CompareAll(every, everyTable, 13, true, threshold);
        TGroupedMarks grouped(marked.Files().size());
        TThreadPool pool(3, 3);
        CompareAll(marked, markedTable, 13, true, threshold, &grouped, &pool);
        ASSERT_GT(every.Groups().size(), 10u);
        EXPECT_EQ(GroupsOf(marked), GroupsOf(every));
        for (size_t j = 0; j < marked.Files().size(); ++j)
          ASSERT_EQ(grouped.Grouped(j), marked.Files()[j]->Group != nullptr) << j;
      }
    }
  }
  // A row not yet in a group still scores the grouped candidates, and one with a match those
  // before its match in the list. Each record: the band values moved 2 away from a silent print
  // (125 of them: a distance of 500, so two records each near a third need not be near each
  // other), its play time (the table walks in play-time order).
  struct TRecordCase {
    int From, To;
    uint32_t Duration;
  };
  // With `fillers`, that many unrelated records of 207 s follow (noise: near nothing), which
  // put the 210 s record a tile of candidates after the 200 s ones.
  const auto caseRecords = [](const std::vector<TRecordCase>& list, int fillers) {
    std::vector<std::unique_ptr<TFileRecord>> records;
    std::mt19937 rng(3);
    for (size_t i = 0; i < list.size() + size_t(fillers); ++i) {
      const TRecordCase c = i < list.size() ? list[i] : TRecordCase{-1, -1, 207};
      auto& r = records.emplace_back(
          std::make_unique<TFileRecord>("/m/" + std::to_string(i) + ".mp3", true));
      r->Duration = c.Duration;
      r->FingerPrint->Length = int32_t(c.Duration * 30);
      for (int f = 0; f < 29; ++f)
        for (int b = 0; b < 16; ++b) {
          const int v = f * 16 + b;
          r->FingerPrint->Bands[size_t(f)][size_t(b)] =
              c.From < 0 ? int32_t(rng() % 4) : v >= c.From && v < c.To ? 2 : 0;
        }
      r->PackFingerPrint(true);
    }
    return records;
  };
  const std::vector<std::pair<std::vector<TRecordCase>, int>> cases{
      // The third is near both others: the second joins the first's group through it.
      {{{0, 125, 200}, {200, 325, 200}, {0, 0, 200}}, 0},
      // The second is near the third (grouped by the first) and the fourth, whose shorter play
      // time puts it first in the walk: all four in one group, within a tile and across tiles.
      {{{0, 125, 205}, {200, 325, 205}, {0, 0, 210}, {200, 400, 200}}, 0},
      {{{0, 125, 205}, {200, 325, 205}, {0, 0, 210}, {200, 400, 200}}, 140},
  };
  for (const TCompareKernel kernel : {TCompareKernel::Avx2, TCompareKernel::Avx512}) {
    if (!SelectCompareKernel(kernel)) continue;
    for (const auto& [list, fillers] : cases) {
      SCOPED_TRACE(testing::Message() << CompareKernelName(kernel) << ", " << list.size()
                                      << " records and " << fillers << " others");
      TDFinder chain;
      chain.Adopt(caseRecords(list, fillers), {}, {});
      const TCompareTable table(chain.Files());
      TGroupedMarks grouped(chain.Files().size());
      CompareAll(chain, table, 1, true, 0.7, &grouped);
      ASSERT_EQ(chain.Groups().size(), 1u);
      EXPECT_EQ(chain.Groups()[0]->size(), list.size());
    }
  }
}

// Records whose sound starts whole frames apart: families of an original and copies cut
// `middleCut` and two frames into it (frame f of a copy is frame f + cut of the original, 1 value
// in 12 changed), the copies before the original in the table for half of the families and after
// it for the others; every record carries offset prints of its own noise and its shifted prints.
std::vector<std::unique_ptr<TFileRecord>> ShiftedFamilies(int middleCut = 1) {
  std::vector<std::unique_ptr<TFileRecord>> records;
  std::mt19937 rng(11);
  for (int family = 0; family < 60; ++family) {
    std::vector<std::array<int32_t, 16>> frames(31);
    for (auto& frame : frames)
      for (auto& v : frame) v = int32_t(rng() % 4);
    const std::array<int, 3> cuts =
        family % 2 == 0 ? std::array{0, middleCut, 2} : std::array{2, middleCut, 0};
    for (size_t c = 0; c < cuts.size(); ++c) {
      const int cut = cuts[c];
      auto r =
          std::make_unique<TFileRecord>("/m/" + std::to_string(family) + "-" + std::to_string(cut) +
                                            "-" + std::to_string(c) + ".mp3",
                                        true);
      r->Duration = 200;
      r->FingerPrint->Length = 6000;
      for (int f = 0; f < 29; ++f) {
        for (size_t b = 0; b < 16; ++b)
          r->FingerPrint->Bands[size_t(f)][b] =
              rng() % 12 == 0 ? int32_t(rng() % 4) : frames[size_t(f + cut)][b];
        r->FingerPrint->Dominant[size_t(f)] = family;
      }
      r->Offsets = std::make_unique<TOffsetPrints>();
      for (int k = 0; k < kOffsetPrintCount; ++k)
        for (int f = 0; f < TOffsetPrints::kFrames; ++f) {
          TFrameFeatures features;
          for (auto& v : features.Bands) v = uint8_t(rng() % 4);
          features.Dominant = uint8_t(family);
          r->Offsets->SetFrame(k, f, features);
        }
      r->PackFingerPrint(true, /*withShifts=*/true);
      records.push_back(std::move(r));
    }
  }
  return records;
}

// The tolerant match finds copies whose sound starts one or two frames later, whichever side of
// the pair comes first, the lanes exactly as the pair by pair walk; without it they stay apart;
// and a pair that matches unshifted keeps its plain score.
TEST(CompareBlocks, WholeFrameShiftsBothWays) {
  const TKeepCompareKernel keep;
  std::vector<TCompareKernel> kernels = {TCompareKernel::Avx2};
  if (CompareKernelSupported(TCompareKernel::Avx512)) kernels.push_back(TCompareKernel::Avx512);
  std::vector<std::vector<std::vector<std::pair<std::string, float>>>> found;
  for (const TCompareKernel kernel : kernels) {
    ASSERT_TRUE(SelectCompareKernel(kernel));
    TDFinder off, on;
    off.Adopt(ShiftedFamilies(), {}, {});
    on.Adopt(ShiftedFamilies(), {}, {});
    const TCompareTable offTable(off.Files(), false), onTable(on.Files(), true);
    CompareAll(off, offTable, kCompareBlockRows, false);
    CompareAll(on, onTable, kCompareBlockRows, false);
    EXPECT_TRUE(off.Groups().empty()) << off.Groups().size();
    ASSERT_EQ(on.Groups().size(), 60u);
    for (const auto& group : on.Groups()) {
      ASSERT_EQ(group->size(), 3u);
      const std::string family = (*group)[0]->FileName.substr(0, (*group)[0]->FileName.find('-'));
      for (const TGroupMember& m : *group) EXPECT_TRUE(m->FileName.starts_with(family + "-"));
    }
    found.push_back(GroupsOf(on));
  }
  if (found.size() == 2) {
    EXPECT_EQ(found[1], found[0]);  // the lanes find what the pairs find
  }

  // A copy that matches unshifted keeps its plain score beside a copy found by shifts: in the
  // families whose original comes first, the uncut twin joins it before the cut copy does.
  TDFinder twins;
  twins.Adopt(ShiftedFamilies(/*middleCut=*/0), {}, {});
  const TCompareTable twinTable(twins.Files(), true);
  CompareAll(twins, twinTable, kCompareBlockRows, false);
  ASSERT_EQ(twins.Groups().size(), 60u);
  size_t unshifted = 0;
  for (const auto& group : twins.Groups()) {
    ASSERT_EQ(group->size(), 3u);
    const TFileRecord& first = *(*group)[0].Record;
    const TFileRecord& second = *(*group)[1].Record;
    if (first.FileName.find("-0-0") == std::string::npos) continue;
    EXPECT_NE(second.FileName.find("-0-1"), std::string::npos);
    EXPECT_EQ((*group)[1].Similarity, PackedSimilarity(*first.Packed, *second.Packed));
    EXPECT_NE((*group)[2]->FileName.find("-2-2"), std::string::npos);
    ++unshifted;
  }
  EXPECT_EQ(unshifted, 30u);
}

// With the tolerant match off, offset prints change nothing: the same groups with bit-identical
// scores as records without them. On, they join the families they match.
TEST(CompareBlocks, OffsetPrintsCountOnlyWithTheTolerantMatch) {
  TDFinder plain, off, on;
  plain.Adopt(FamilyRecords(false), {}, {});
  off.Adopt(FamilyRecords(true), {}, {});
  on.Adopt(FamilyRecords(true), {}, {});
  const TCompareTable plainTable(plain.Files()), offTable(off.Files(), false),
      onTable(on.Files(), true);
  CompareAll(plain, plainTable, kCompareBlockRows, false);
  CompareAll(off, offTable, kCompareBlockRows, false);
  CompareAll(on, onTable, kCompareBlockRows, false);
  EXPECT_EQ(plain.Groups().size(), 37u);
  EXPECT_EQ(GroupsOf(off), GroupsOf(plain));
  EXPECT_EQ(on.Groups().size(), 37u - 12u);  // families 0, 3, ..., 33 each join the next
}

}  // namespace
}  // namespace sonvera
