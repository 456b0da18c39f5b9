// Start-up and command line, program-wide values, the event log and the special folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "TestSupport.h"
#include "persist/TSettings.h"
#include "platform/KnownFolders.h"
#include "platform/Registry.h"
#include "shell/CommandLine.h"
#include "shell/DelimitedText.h"
#include "shell/ProgramValues.h"
#include "shell/TLog.h"
#include "shell/Version.h"

namespace sonvera {
namespace {

using test::TTempDir;

TEST(ProgramValues, TitleAndRoot) {
  EXPECT_EQ(ProductName(), "Sonvera");
  EXPECT_EQ(ProductVersion(), SONVERA_VERSION_TEXT);
  EXPECT_TRUE(std::regex_match(ProductVersion(), std::regex(R"(\d+\.\d+\.\d+\.\d+)")));
  EXPECT_EQ(AppTitle(), "Sonvera " + ProductVersion() + " (64-bit)");
  EXPECT_EQ(RegistryRoot(), "\\Software\\Velorin\\Sonvera\\");
}

TEST(CommandLine, ThresholdValues) {
  TTempDir dir;
  const std::string src = dir / "src.txt";
  test::WriteFile(src, "");
  struct Case {
    std::vector<std::string> extra;
    float expected;
  };
  const Case cases[] = {
      {{"-S", "85"}, 85.0f},
      {{"-s", "0085"}, 85.0f},
      {{"-s", "85.5"}, 70.0f},
      {{"-s", "-5"}, 70.0f},
      {{"-s", ""}, 70.0f},
      {{"-s"}, 70.0f},  // last argument: empty value
      {{"-s", "2147483647"}, 2147483647.0f},
      {{"-s", "2147483648"}, 70.0f},
      {{"-s", "00000000001"}, 1.0f},
      {{"-s", "000000000002147483647"}, 2147483647.0f},
      {{"-s", "000000000002147483648"}, 70.0f},
      {{"-s", "99999999999999999999"}, 70.0f},
      {{"-s", "90", "-s", "10"}, 90.0f},
      {{}, 70.0f},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-src_list", src, "-log", "r", "-db", "c"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const TBatchOptions o = ParseBatchOptions(args);
    EXPECT_EQ(o.Similarity, c.expected) << testing::PrintToString(c.extra);
    EXPECT_EQ(o.ExitCode, 0);
  }
}

TEST(CommandLine, StoresValuesAndSwitch) {
  TTempDir dir;
  const std::string src = dir / "src.txt";
  test::WriteFile(src, "");
  const std::vector<std::string> args = {"-P",   "-src_list", src,   "-target_list", "t.txt",
                                         "-log", " out.txt ", "-db", "cache"};
  const TBatchOptions o = ParseBatchOptions(args);
  EXPECT_EQ(o.SourceListFile, src);
  EXPECT_EQ(o.TargetListFile, "t.txt");
  EXPECT_EQ(o.ResultFile, " out.txt ");
  EXPECT_EQ(o.CachePath, "cache");
  EXPECT_EQ(o.PFlag, 1);
  EXPECT_EQ(ParseBatchOptions(std::vector<std::string>{"-db", "x"}).PFlag, 0);
  // "-db" counts when present, even with an empty value.
  EXPECT_EQ(ParseBatchOptions(std::vector<std::string>{"-src_list", src, "-log", "r", "-db", ""})
                .ExitCode,
            0);
}

TEST(CommandLine, Text) {
  EXPECT_EQ(CommandLineText(std::vector<std::string>{"sonvera", "-log", "my file.txt", ""}),
            "sonvera -log \"my file.txt\" \"\"");
}

// The exit codes, run against the real executable with no display.
class ExecutableTest : public testing::Test {
 protected:
  void SetUp() override {
    src_ = dir_ / "sources.txt";
    test::WriteFile(src_, "");
    std::filesystem::create_directories(dir_ / "home/Documents");
  }
  std::vector<std::pair<std::string, std::string>> Env() const {
    return {{"SONVERA_REGISTRY", dir_ / "user.reg"},
            {"HOME", dir_ / "home"},
            {"XDG_CONFIG_HOME", ""},
            {"XDG_DATA_HOME", ""},
            {"DISPLAY", ""},
            {"WAYLAND_DISPLAY", ""},
            {"QT_QPA_PLATFORM", ""}};
  }
  std::optional<int> Run(std::vector<std::string> args, int timeoutMs = 30000) const {
    args.insert(args.begin(), SONVERA_EXE);
    return test::RunProcess(args, Env(), timeoutMs);
  }

  TTempDir dir_;
  std::string src_;
};

TEST_F(ExecutableTest, ExitCodes) {
  const std::string missing = dir_ / "missing.txt";
  const std::string folder = dir_.Path();
  const std::string r = dir_ / "r.txt", c = dir_ / "cache/c";
  struct Case {
    std::vector<std::string> args;
    int code;
  };
  const Case cases[] = {
      {{"-db", "x"}, 3},  // no source list (1), then no "-log" (3)
      {{"-src_list", src_, "-log", r, "-db", c}, 0},
      {{"-SRC_LIST", src_, "-Log", r, "-DB", c, "-S", "85"}, 0},
      {{"-src_list", missing, "-log", r, "-db", c}, 1},
      {{"-src_list", folder, "-log", r, "-db", c}, 1},
      {{"-log", r, "-db", c}, 1},
      {{"-src_list", src_, "-log", "   ", "-db", c}, 3},
      {{"-src_list", src_, "-log", "   "}, 4},
      {{"-src_list", src_, "-db", c, "-log"}, 3},  // "-log" last: empty value
      {{"-src_list", missing, "-log", r}, 4},
      {{"-src_list", missing, "-src_list", src_, "-log", r, "-db", c}, 1},
      {{"-src_list", src_, "-log", r, "-db", c, "-target_list", missing}, 0},
      {{"-src_list", src_, "-log", r, "-db", c, "-p", "-s", "x"}, 0},
  };
  for (const Case& c : cases) {
    const std::optional<int> rc = Run(c.args);
    ASSERT_TRUE(rc.has_value()) << testing::PrintToString(c.args);
    EXPECT_EQ(*rc, c.code) << testing::PrintToString(c.args);
  }
  // A batch run reads the settings but never writes them.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "user.reg"));
}

TEST_F(ExecutableTest, BatchLogsCommandLineWhenEnabled) {
  {
    platform::TRegistry reg(dir_ / "user.reg");
    reg.Write("Software\\Velorin\\Sonvera\\Settings", "EnableLog", platform::TRegValue::Dword(1));
  }
  const std::string log = dir_ / "home/Documents/Sonvera_Log.txt";
  test::WriteFile(log, "left from an earlier run\r\n");
  ASSERT_EQ(Run({"-db", "my cache"}), 3);
  EXPECT_EQ(test::ReadFile(log),
            std::string("Command line: ") + SONVERA_EXE + " -db \"my cache\"\r\n");
}

TEST_F(ExecutableTest, NoLogWhenDisabled) {
  ASSERT_EQ(Run({"-db", "x"}), 3);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "home/Documents/Sonvera_Log.txt"));
}

TEST_F(ExecutableTest, OneArgumentOpensTheWindow) {
  // Window mode keeps running until the window closes; a batch run would end at once.
  auto env = Env();
  env.emplace_back("QT_QPA_PLATFORM", "offscreen");
  const auto rc = test::RunProcess({SONVERA_EXE, "-db"}, env, 3000);
  EXPECT_FALSE(rc.has_value()) << "exited with " << rc.value_or(-99);
}

// ---------------------------------------------------------------------------------------------
// Event log

class LogTest : public testing::Test {
 protected:
  TTempDir dir_;
  std::string file_ = dir_ / "log.txt";
};

TEST_F(LogTest, WriteBeforeFileNameIsIgnored) {
  TLog log;
  EXPECT_EQ(log.MessageMode(), TLogMessageMode::lmmFullTimeInfo);
  log.Write(3, "nothing");  // no failure
  EXPECT_FALSE(log.IsOpen());
}

TEST_F(LogTest, SimpleLinesAndSameNameDoesNotReopen) {
  {
    TLog log;
    log.SetMessageMode(TLogMessageMode::lmmSimple);
    log.SetFileName(file_);
    log.Log("first");
    // Every line is on disk at once, before the log closes.
    EXPECT_EQ(test::ReadFile(file_), "first\r\n");
    log.SetFileName(file_);
    log.Write(3, "second");
    EXPECT_EQ(test::ReadFile(file_), "first\r\nsecond\r\n");
  }
  TLog next;  // a new run empties the file
  next.SetFileName(file_);
  EXPECT_EQ(test::ReadFile(file_), "");
}

TEST_F(LogTest, FullTimeInfoLayout) {
  TLog log;
  EXPECT_TRUE(
      std::regex_match(log.Compose(3, "abc"), std::regex(R"(\[[^\]]+ [^\]]+\] Error : abc)")));
  EXPECT_TRUE(std::regex_match(log.Compose(0, "abc"), std::regex(R"(\[[^\]]+\]  : abc)")));
  EXPECT_TRUE(std::regex_search(log.Compose(4, "x"), std::regex(R"(\] FATAL ERROR : x$)")));
  EXPECT_TRUE(std::regex_search(log.Compose(1, "x"), std::regex(R"(\] Information : x$)")));
  EXPECT_TRUE(std::regex_search(log.Compose(2, "x"), std::regex(R"(\] Warning : x$)")));
}

TEST_F(LogTest, UncreatableFileStaysClosed) {
  TLog log;
  log.SetFileName(dir_ / "no/such/folder/log.txt");
  EXPECT_FALSE(log.IsOpen());
  log.Log("dropped");
}

TEST_F(LogTest, LinesFromManyThreadsNeverInterleave) {
  TLog log;
  log.SetMessageMode(TLogMessageMode::lmmSimple);
  log.SetFileName(file_);
  const std::string line(200, 'x');
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) log.Log(line);
    });
  for (auto& t : threads) t.join();
  std::string content = test::ReadFile(file_);
  size_t count = 0;
  for (size_t pos = 0; pos < content.size(); pos += line.size() + 2, ++count)
    ASSERT_EQ(content.compare(pos, line.size() + 2, line + "\r\n"), 0) << "at line " << count;
  EXPECT_EQ(count, 2000u);
}

TEST_F(LogTest, LogLineFollowsEnableLog) {
  platform::TRegistry reg(dir_ / "user.reg");
  TSettings settings(reg);
  TLog log;
  log.SetMessageMode(TLogMessageMode::lmmSimple);
  log.SetFileName(file_);
  program::Settings = &settings;
  program::Log = &log;
  LogLine("off");
  settings.EnableLog = true;
  LogLine("on");
  program::Log = nullptr;
  LogLine("no log");
  program::Settings = nullptr;
  EXPECT_EQ(test::ReadFile(file_), "on\r\n");
}

TEST(SystemDescription, Lines) {
  const std::string text = SystemDescription();
  const std::regex layout(
      "Application Directory: /.*/\r\n"
      "[^\r\n]*\r\n"
      "[^\r\n]*, \\d+Mhz\r\n"
      "\\d+ MB of RAM\r\n"
      "\\d+% memory in use\r\n");
  EXPECT_TRUE(std::regex_match(text, layout)) << text;
}

// ---------------------------------------------------------------------------------------------
// Special folders

TEST(KnownFolders, DocumentsAndLocalData) {
  TTempDir dir;
  const std::string home = dir / "home";
  std::filesystem::create_directories(home + "/.config");
  test::TScopedEnv h("HOME", home), c("XDG_CONFIG_HOME", std::nullopt),
      d("XDG_DATA_HOME", std::nullopt);
  EXPECT_EQ(platform::DocumentsFolder(), home + "/");  // no Documents folder: home
  std::filesystem::create_directories(home + "/Documents");
  EXPECT_EQ(platform::DocumentsFolder(), home + "/Documents/");
  std::filesystem::create_directories(home + "/Dokumente");
  test::WriteFile(home + "/.config/user-dirs.dirs",
                  "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
  EXPECT_EQ(platform::DocumentsFolder(), home + "/Dokumente/");
  EXPECT_EQ(platform::LocalAppDataFolder(), home + "/.local/share/");
  {
    test::TScopedEnv x("XDG_DATA_HOME", dir / "data");
    EXPECT_EQ(platform::LocalAppDataFolder(), dir / "data/");
  }
  test::TScopedEnv root("HOME", "/");
  EXPECT_NE(platform::DocumentsFolder(), "/");
  EXPECT_NE(platform::LocalAppDataFolder(), "/");
}

// ---------------------------------------------------------------------------------------------
// Delimited lists

TEST(DelimitedText, Table) {
  using L = std::vector<std::string>;
  struct Case {
    const char* text;
    bool strict;
    L expected;
  };
  const Case cases[] = {
      {"word1 |wo rd2", false, L{"word1", "wo", "rd2"}},
      {"word1 |wo rd2", true, L{"word1 ", "wo rd2"}},
      {"  a|\"b c\"|d", false, L{"a", "b c", "d"}},
      {"a|", false, L{"a", ""}},
      {"a|", true, L{"a", ""}},
      {"|a", true, L{"", "a"}},
      {"\"say \"\"hi\"\"\"|x", false, L{"say \"hi\"", "x"}},
      {"a\tb\x01"
       "c",
       false, L{"a", "b", "c"}},
      {"", false, L{}},
      {"*.mp3|*.wav", true, L{"*.mp3", "*.wav"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SplitDelimited(c.text, '|', c.strict), c.expected) << c.text << " " << c.strict;
}

}  // namespace
}  // namespace sonvera
