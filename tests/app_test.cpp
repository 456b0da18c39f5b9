// Start-up and the command line: option parsing, and runs of the real executable with no
// display.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <regex>

#include "TestSupport.h"
#include "app/CommandLine.h"
#include "platform/Registry.h"

namespace sonvera {
namespace {

using test::TTempDir;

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
      // Complete options, but a run that fails: a result file that cannot be written, a cache
      // that cannot be had.
      {{"-src_list", src_, "-log", dir_ / "nodir/r.txt", "-db", c}, 5},
      {{"-src_list", src_, "-log", r, "-db", ""}, 5},
      {{"-src_list", src_, "-log", r, "-db", src_ + "/c"}, 5},
  };
  for (const Case& c : cases) {
    const std::optional<int> rc = Run(c.args);
    ASSERT_TRUE(rc.has_value()) << testing::PrintToString(c.args);
    EXPECT_EQ(*rc, c.code) << testing::PrintToString(c.args);
  }
  // A batch run reads the settings but never writes them.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "user.reg"));
}

// A failed run says why on the error stream (and in the log); a named target list that is not
// there is no failure (the sources are compared among themselves) but is said.
TEST_F(ExecutableTest, FailedRunsAndMissingTargetsAreSaid) {
  {
    platform::TRegistry reg(dir_ / "user.reg");
    reg.Write("Software\\Velorin\\Sonvera\\Settings", "EnableLog", platform::TRegValue::Dword(1));
  }
  const std::string err = dir_ / "err.txt", log = dir_ / "home/Documents/Sonvera_Log.txt";
  const auto run = [&](const std::string& arguments) {
    std::vector<std::string> command = {
        "sh", "-c", std::string("'") + SONVERA_EXE + "' " + arguments + " 2> '" + err + "'"};
    return test::RunProcess(command, Env(), 30000).value_or(-100);
  };
  EXPECT_EQ(run("-src_list '" + src_ + "' -log '" + (dir_ / "nodir/r.txt") + "' -db '" +
                (dir_ / "c") + "'"),
            5);
  EXPECT_TRUE(test::ReadFile(err).starts_with("Error: ")) << test::ReadFile(err);
  EXPECT_NE(test::ReadFile(log).find("*** Error: "), std::string::npos);

  EXPECT_EQ(run("-src_list '" + src_ + "' -log '" + (dir_ / "r.txt") + "' -db '" + (dir_ / "c") +
                "' -target_list '" + (dir_ / "typo.txt") + "'"),
            0);
  EXPECT_NE(test::ReadFile(err).find("Warning: The target list " + (dir_ / "typo.txt") +
                                     " cannot be read"),
            std::string::npos)
      << test::ReadFile(err);
  EXPECT_NE(test::ReadFile(log).find("*** Warning: The target list"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "r.txt"));

  // A FIFO as the source list is refused at once, never waited on.
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0644), 0);
  EXPECT_EQ(run("-src_list '" + (dir_ / "fifo") + "' -log '" + (dir_ / "r.txt") + "' -db '" +
                (dir_ / "c") + "'"),
            5);
  EXPECT_NE(test::ReadFile(err).find("It is a FIFO"), std::string::npos) << test::ReadFile(err);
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

}  // namespace
}  // namespace sonvera
