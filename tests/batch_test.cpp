// Batch comparison runs of the real executable: list files in, result file out, through a
// cache, with no display.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "AudioFixtures.h"
#include "TestSupport.h"
#include "batch/ListFile.h"
#include "platform/Registry.h"

namespace sonvera {
namespace {

using test::TTempDir;

// Recordings shared by the tests: two melodies, each as WAV and as MP3, and a third melody.
class BatchTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TTempDir();
    for (int m = 0; m < 3; ++m) {
      const std::string wav = Path("m" + std::to_string(m) + ".wav");
      test::WriteRecording(wav, uint32_t(200 + m), 40);
      ASSERT_TRUE(test::RunTool(
          {"lame", "--quiet", "-b", "160", wav, Path("m" + std::to_string(m) + ".mp3")}));
    }
    std::filesystem::copy_file(Path("m0.wav"), Path("m0-copy.wav"));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string Path(const std::string& name) { return *dir_ / name; }

  void SetUp() override {
    std::filesystem::create_directories(work_ / "home/Documents");
    platform::TRegistry reg(work_ / "user.reg");
    reg.Write("Software\\Velorin\\Sonvera\\Settings", "EnableLog", platform::TRegValue::Dword(1));
  }
  std::string List(const std::string& name, const std::vector<std::string>& lines,
                   const std::string& eol = "\n") {
    std::string text;
    for (const std::string& l : lines) text += l + eol;
    test::WriteFile(work_ / name, text);
    return work_ / name;
  }
  // Runs a batch and answers the result file's lines.
  std::vector<std::string> Run(const std::string& sources, const std::string& targets = "") {
    std::vector<std::string> args = {SONVERA_EXE,
                                     "-src_list",
                                     sources,
                                     "-log",
                                     work_ / "result.txt",
                                     "-db",
                                     work_ / "cache/batch.db",
                                     "-s",
                                     "70"};
    if (!targets.empty()) args.insert(args.end(), {"-target_list", targets});
    const auto rc = test::RunProcess(args,
                                     {{"SONVERA_REGISTRY", work_ / "user.reg"},
                                      {"HOME", work_ / "home"},
                                      {"XDG_CONFIG_HOME", ""},
                                      {"DISPLAY", ""},
                                      {"WAYLAND_DISPLAY", ""}},
                                     120000);
    EXPECT_EQ(rc, 0);
    const std::string text = test::ReadFile(work_ / "result.txt");
    EXPECT_TRUE(text.empty() || text.ends_with("\r\n"));
    return SplitListText(text);
  }
  std::string Log() const { return test::ReadFile(work_ / "home/Documents/Sonvera_Log.txt"); }
  static std::string Header(const std::string& path) { return "* DUPLICATES OF * : " + path; }
  static std::string Escaped(const std::string& path) {
    return std::regex_replace(path, std::regex(R"([.])"), R"(\.)");
  }
  static std::regex Member(int k, const std::string& path) {
    return std::regex(R"(\*\*\* DUPLICATE )" + std::to_string(k) +
                      R"( \(SIMILARITY (0\.[7-9]\d|1\.00)\) \*\*\* : )" + path);
  }

  static TTempDir* dir_;
  TTempDir work_;
};
TTempDir* BatchTest::dir_ = nullptr;

TEST_F(BatchTest, SourcesAmongThemselves) {
  const auto lines = Run(List("src.txt", {Path("m0.wav"), Path("m1.wav"), Path("m0.mp3")}, "\r\n"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], Header(Path("m0.wav")));  // the first of the pair in the list
  EXPECT_TRUE(std::regex_match(lines[1], Member(1, Escaped(Path("m0.mp3"))))) << lines[1];

  // A second run is served from the cache: nothing is decoded again.
  const auto again = Run(List("src.txt", {Path("m0.wav"), Path("m1.wav"), Path("m0.mp3")}));
  EXPECT_EQ(again.size(), 2u);
  EXPECT_EQ(Log().find("Loading "), std::string::npos) << Log();
}

TEST_F(BatchTest, SourceAgainstTargets) {
  // The source listed among the targets too is not its own duplicate.
  const std::string src = List("src.txt", {Path("m0.wav")});
  const auto lines = Run(
      src, List("tgt.txt", {Path("m0.mp3"), Path("m1.wav"), Path("m0.wav"), Path("m0-copy.wav")}));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], Header(Path("m0.wav")));
  EXPECT_TRUE(std::regex_match(lines[1], Member(1, Escaped(Path("m0.mp3"))))) << lines[1];
  EXPECT_EQ(lines[2], "*** DUPLICATE 2 (SIMILARITY 1.00) *** : " + Path("m0-copy.wav"));
}

// The result follows the lists, not the order in which files finished loading (a file from the
// cache is ready at once, one to decode later), so two runs over the same lists write the same
// file. A file named twice, directly or through a link, is one file.
TEST_F(BatchTest, ResultsFollowTheListsAndNameEachFileOnce) {
  Run(List("src.txt", {Path("m0.mp3"), Path("m0-copy.wav")}));  // these two come from the cache
  std::filesystem::create_symlink(Path("m0.wav"), work_ / "link.wav");
  EXPECT_EQ(
      Run(List("src.txt", {Path("m0.wav"), Path("m0.mp3"), work_ / "link.wav", Path("m0.wav")})),
      Run(List("src.txt", {Path("m0.wav"), Path("m0.mp3")})));
  const auto lines = Run(List("src.txt", {Path("m0.wav"), Path("m0.mp3"), work_ / "link.wav"}));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], Header(Path("m0.wav")));
  EXPECT_TRUE(std::regex_match(lines[1], Member(1, Escaped(Path("m0.mp3"))))) << lines[1];

  const auto targets = Run(List("src.txt", {Path("m0.mp3")}),
                           List("tgt.txt", {Path("m0.wav"), Path("m0-copy.wav")}));
  ASSERT_EQ(targets.size(), 3u);
  EXPECT_TRUE(std::regex_match(targets[1], Member(1, Escaped(Path("m0.wav"))))) << targets[1];
  EXPECT_TRUE(std::regex_match(targets[2], Member(2, Escaped(Path("m0-copy.wav"))))) << targets[2];
}

TEST_F(BatchTest, TwoSourcesShareATargetButAreNotComparedWithEachOther) {
  const auto lines = Run(List("src.txt", {Path("m0.wav"), Path("m0.mp3")}),
                         List("tgt.txt", {Path("m0-copy.wav")}));
  ASSERT_EQ(lines.size(), 4u);  // two groups, each listing the target with its own pair's score
  EXPECT_EQ(lines[0], Header(Path("m0.wav")));
  EXPECT_EQ(lines[1], "*** DUPLICATE 1 (SIMILARITY 1.00) *** : " + Path("m0-copy.wav"));
  EXPECT_EQ(lines[2], Header(Path("m0.mp3")));
  EXPECT_TRUE(std::regex_match(lines[3], Member(1, Escaped(Path("m0-copy.wav"))))) << lines[3];
  EXPECT_NE(lines[3], "*** DUPLICATE 1 (SIMILARITY 1.00) *** : " + Path("m0-copy.wav"));

  // Sources that match each other but no target: nothing.
  EXPECT_TRUE(
      Run(List("src.txt", {Path("m0.wav"), Path("m0.mp3")}), List("tgt.txt", {Path("m2.wav")}))
          .empty());
}

TEST_F(BatchTest, UnusableTargetsAndSourceFilesGiveAnEmptyResult) {
  test::WriteFile(work_ / "empty.mp3", "");
  test::WriteFile(work_ / "bad.mp3", std::string(5000, 'z'));
  EXPECT_TRUE(Run(List("src.txt", {Path("m0.wav"), Path("m0.mp3")}),
                  List("tgt.txt", {work_ / "missing.mp3", work_ / "empty.mp3", ""}))
                  .empty());
  EXPECT_TRUE(
      Run(List("src.txt", {work_ / "bad.mp3", work_ / "missing.mp3", "", Path("m1.wav")})).empty());
  EXPECT_NE(Log().find("*** ERROR Loading *** \"" + (work_ / "bad.mp3") + "\"; Error: "),
            std::string::npos);
}

// A batch run split into shards (fingerprint, merge the caches, compare, merge the parts) writes
// the bytes one run writes, whatever the number of shards. 230 entries (hard links to the
// recordings, each fingerprinted as a file of its own) fill more than seven blocks of rows, so
// that every shard compares some; a link, a missing file and a damaged one come along.
TEST_F(BatchTest, ShardedRunsWriteTheBytesOfOneRun) {
  const std::vector<std::string> originals = {"m0.wav", "m1.wav", "m2.wav",     "m0.mp3",
                                              "m1.mp3", "m2.mp3", "m0-copy.wav"};
  std::vector<std::string> lines, targetLines;
  for (int i = 0; i < 230; ++i) {
    const std::string& original = originals[size_t(i) % originals.size()];
    const std::string link =
        work_ / ("f" + std::to_string(i) + original.substr(original.find('.')));
    std::filesystem::create_hard_link(Path(original), link);
    lines.push_back(link);
    if (i % 5 == 0) targetLines.push_back(link);
  }
  std::filesystem::create_symlink(Path("m1.wav"), work_ / "link.wav");
  test::WriteFile(work_ / "bad.mp3", std::string(5000, 'z'));
  lines.insert(lines.begin() + 40, work_ / "link.wav");
  lines.insert(lines.begin() + 90, work_ / "bad.mp3");
  lines.insert(lines.begin() + 150, work_ / "missing.mp3");
  const std::string sources = List("src.txt", lines), targets = List("tgt.txt", targetLines);
  Run(sources);
  const std::string single = test::ReadFile(work_ / "result.txt");
  ASSERT_GT(single.size(), 10000u);
  Run(sources, targets);
  const std::string singleWithTargets = test::ReadFile(work_ / "result.txt");
  ASSERT_FALSE(singleWithTargets.empty());

  const auto cli = [&](const std::string& arguments) {
    return test::RunProcess({"sh", "-c",
                             std::string("'") + SONVERA_CLI + "' " + arguments + " 2> '" +
                                 (work_ / "err.txt") + "'"},
                            {{"SONVERA_REGISTRY", work_ / "user.reg"}, {"HOME", work_ / "home"}},
                            120000)
        .value_or(-100);
  };
  const auto q = [](const std::string& path) { return "'" + path + "'"; };
  // Runs the whole sharded pipeline with n shards; answers the merged result.
  const auto sharded = [&](int n, const std::string& withTargets) {
    const std::string run = work_ / ("run" + std::to_string(n) + (withTargets.empty() ? "" : "t"));
    std::string caches, parts;
    for (int k = 1; k <= n; ++k) {
      const std::string shard = std::to_string(k) + "/" + std::to_string(n);
      const std::string db = run + "/cache" + std::to_string(k) + ".db";
      EXPECT_EQ(cli("fingerprint --quiet --shard " + shard + " --db " + q(db) + " " + q(sources) +
                    (withTargets.empty() ? "" : " " + q(withTargets))),
                0);
      caches += " " + q(db);
    }
    EXPECT_EQ(cli("merge-caches " + q(run + "/merged.db") + caches), 0);
    const std::string before = test::ReadFile(run + "/merged.dat");
    for (int k = 1; k <= n; ++k) {
      const std::string part = run + "/part" + std::to_string(k);
      EXPECT_EQ(cli("compare --shard " + std::to_string(k) + "/" + std::to_string(n) +
                    " --similarity 70 --db " + q(run + "/merged.db") + " --out " + q(part) +
                    (withTargets.empty() ? "" : " --targets " + q(withTargets)) + " " + q(sources)),
                0);
      // Every file came from the merged cache, which compare leaves as it was.
      EXPECT_EQ(test::ReadFile(work_ / "err.txt").find("fingerprinted here"), std::string::npos)
          << test::ReadFile(work_ / "err.txt");
      parts += " " + q(part);
    }
    EXPECT_EQ(test::ReadFile(run + "/merged.dat"), before);
    EXPECT_EQ(cli("merge-results " + q(run + "/result.txt") + parts), 1);  // duplicates found
    return test::ReadFile(run + "/result.txt");
  };
  for (const int n : {1, 3, 7}) EXPECT_EQ(sharded(n, ""), single) << n << " shards";
  EXPECT_EQ(sharded(3, targets), singleWithTargets);

  // Parts that do not make one run are refused, and say why.
  const std::string run = work_ / "run3";
  std::string partial = test::ReadFile(run + "/part2");
  partial.resize(partial.size() - 3);
  test::WriteFile(work_ / "truncated", partial);
  const std::vector<std::pair<std::string, std::string>> wrong = {
      {q(run + "/part1") + " " + q(run + "/part2"), "Shard 3/3 is missing."},
      {q(run + "/part1") + " " + q(run + "/part1") + " " + q(run + "/part2"), "given twice"},
      {q(run + "/part1") + " " + q(work_ / "run7/part2"), "runs of 3 and 7 shards"},
      {q(run + "/part1") + " " + q(work_ / "truncated") + " " + q(run + "/part3"), "damaged"},
      {q(run + "/part1") + " " + q(sources), "not a compare part file"},
  };
  for (const auto& [arguments, message] : wrong) {
    EXPECT_EQ(cli("merge-results - " + arguments), 2) << arguments;
    EXPECT_NE(test::ReadFile(work_ / "err.txt").find(message), std::string::npos)
        << arguments << ": " << test::ReadFile(work_ / "err.txt");
  }

  // A byte of the merged cache flipped between the steps: the compare shards decode that file
  // again (and say so), and the result is still the single run's.
  std::string merged = test::ReadFile(run + "/merged.dat");
  merged[4 + 29 + 100] = char(merged[4 + 29 + 100] ^ 0x10);  // in the first record's print
  test::WriteFile(run + "/merged.dat", merged);
  const auto compareAll = [&](const std::string& prefix) {
    std::string parts;
    for (int k = 1; k <= 3; ++k) {
      const std::string part = run + "/" + prefix + std::to_string(k);
      EXPECT_EQ(cli("compare --shard " + std::to_string(k) + "/3 --similarity 70 --db " +
                    q(run + "/merged.db") + " --out " + q(part) + " " + q(sources)),
                0);
      EXPECT_NE(test::ReadFile(work_ / "err.txt").find("The cache was damaged"), std::string::npos)
          << test::ReadFile(work_ / "err.txt");
      parts += " " + q(part);
    }
    return parts;
  };
  const std::string flipped = compareAll("flipped");
  EXPECT_EQ(cli("merge-results " + q(run + "/flipped.txt") + flipped), 1);
  EXPECT_EQ(test::ReadFile(run + "/flipped.txt"), single);

  // A file replaced by another recording between two runs: their parts are not one run.
  std::filesystem::remove(lines[2]);
  test::WriteRecording(lines[2], 999, 40);
  compareAll("changed");
  EXPECT_EQ(cli("merge-results - " + q(run + "/flipped1") + " " + q(run + "/changed2") + " " +
                q(run + "/flipped3")),
            2);
  EXPECT_NE(test::ReadFile(work_ / "err.txt").find("The parts come from different runs"),
            std::string::npos)
      << test::ReadFile(work_ / "err.txt");
}

}  // namespace
}  // namespace sonvera
