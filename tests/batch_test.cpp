// Batch comparison runs of the real executable: list files in, result file out, through a
// cache, with no display.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "AudioFixtures.h"
#include "TestSupport.h"
#include "platform/Registry.h"
#include "scan/ListFile.h"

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

}  // namespace
}  // namespace sonvera
