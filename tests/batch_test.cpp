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
  // The group opens with whichever of the pair finished loading first.
  const bool wavFirst = lines[0] == Header(Path("m0.wav"));
  EXPECT_EQ(lines[0], Header(Path(wavFirst ? "m0.wav" : "m0.mp3")));
  EXPECT_TRUE(
      std::regex_match(lines[1], Member(1, std::regex_replace(Path(wavFirst ? "m0.mp3" : "m0.wav"),
                                                              std::regex(R"([.])"), R"(\.)"))))
      << lines[1];

  // A second run is served from the cache: nothing is decoded again.
  const auto again = Run(List("src.txt", {Path("m0.wav"), Path("m1.wav"), Path("m0.mp3")}));
  EXPECT_EQ(again.size(), 2u);
  EXPECT_EQ(Log().find("Loading "), std::string::npos) << Log();
}

TEST_F(BatchTest, SourceAgainstTargets) {
  const std::string src = List("src.txt", {Path("m0.wav")});
  const auto lines = Run(src, List("tgt.txt", {Path("m0.mp3"), Path("m1.wav"), Path("m0.wav")}));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], Header(Path("m0.wav")));
  std::vector<std::string> members = {lines[1].substr(lines[1].find(" : ") + 3),
                                      lines[2].substr(lines[2].find(" : ") + 3)};
  std::sort(members.begin(), members.end());
  EXPECT_EQ(members, (std::vector<std::string>{Path("m0.mp3"), Path("m0.wav")}));
  EXPECT_TRUE(lines[1].starts_with("*** DUPLICATE 1 (SIMILARITY "));
  EXPECT_TRUE(lines[2].starts_with("*** DUPLICATE 2 (SIMILARITY "));
}

TEST_F(BatchTest, TwoSourcesShareATargetButAreNotComparedWithEachOther) {
  const auto lines =
      Run(List("src.txt", {Path("m0.wav"), Path("m0.mp3")}), List("tgt.txt", {Path("m0.wav")}));
  ASSERT_EQ(lines.size(), 4u);  // two groups, each listing the target
  EXPECT_EQ(lines[1].substr(lines[1].find(" : ") + 3), Path("m0.wav"));
  EXPECT_EQ(lines[3].substr(lines[3].find(" : ") + 3), Path("m0.wav"));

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

TEST(ListFile, EncodingsAndLineEnds) {
  using L = std::vector<std::string>;
  EXPECT_EQ(SplitListText("a\r\nb\nc\rd"), (L{"a", "b", "c", "d"}));
  EXPECT_EQ(SplitListText("a\n\nb\n"), (L{"a", "", "b"}));
  EXPECT_EQ(SplitListText("\xEF\xBB\xBF/m/\xC3\xA9.mp3\r\n"), (L{"/m/\xC3\xA9.mp3"}));
  EXPECT_EQ(SplitListText(std::string("\xFF\xFE/\0\xE9\0\r\0\n\0x\0", 12)), (L{"/\xC3\xA9", "x"}));
  EXPECT_EQ(SplitListText(std::string("\xFE\xFF\0/\0\xE9\0\n", 8)), (L{"/\xC3\xA9"}));
  EXPECT_TRUE(SplitListText("").empty());
}

}  // namespace
}  // namespace sonvera
