// The event log and the system description.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "TestSupport.h"
#include "eventlog/TLog.h"

namespace sonvera {
namespace {

using test::TTempDir;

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
    // Giving the same name again keeps the open file, so "first" is not emptied away as it would
    // be by a new open (see the fresh log below).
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
  // Level 0 has an empty label, which leaves two spaces between the bracket and the colon.
  EXPECT_TRUE(std::regex_match(log.Compose(0, "abc"), std::regex(R"(\[[^\]]+\]  : abc)")));
  EXPECT_TRUE(std::regex_search(log.Compose(4, "x"), std::regex(R"(\] FATAL ERROR : x$)")));
  EXPECT_TRUE(std::regex_search(log.Compose(1, "x"), std::regex(R"(\] Information : x$)")));
  EXPECT_TRUE(std::regex_search(log.Compose(2, "x"), std::regex(R"(\] Warning : x$)")));
}

TEST_F(LogTest, UncreatableFileStaysClosed) {
  TLog log;
  log.SetFileName(dir_ / "no/such/folder/log.txt");
  EXPECT_FALSE(log.IsOpen());
  // Logging while closed must neither throw nor create the file.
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
  // Each step covers 202 bytes, 200 'x's plus "\r\n", so a torn or interleaved line shows as a
  // mismatch; 4 threads times 500 lines gives the 2000 expected.
  for (size_t pos = 0; pos < content.size(); pos += line.size() + 2, ++count)
    ASSERT_EQ(content.compare(pos, line.size() + 2, line + "\r\n"), 0) << "at line " << count;
  EXPECT_EQ(count, 2000u);
}

TEST_F(LogTest, LogLineFollowsEnableLog) {
  TLog log;
  log.SetMessageMode(TLogMessageMode::lmmSimple);
  log.SetFileName(file_);
  // LogLine reaches the log only through this global, and only once the log is enabled, so "off"
  // before SetEnabled is dropped.
  program::Log = &log;
  LogLine("off");
  log.SetEnabled(true);  // as its owner does when "EnableLog" is on
  LogLine("on");
  // With no global log, LogLine must be a quiet no-op, so the file ends with "on" alone.
  program::Log = nullptr;
  LogLine("no log");
  EXPECT_EQ(test::ReadFile(file_), "on\r\n");
}

TEST(SystemDescription, Lines) {
  const std::string text = SystemDescription();
  // Five CRLF-ended lines: the application folder with trailing slash, a free line, a processor
  // line ending in its clock speed, the RAM total and the memory load.
  const std::regex layout(
      "Application Directory: /.*/\r\n"
      "[^\r\n]*\r\n"
      "[^\r\n]*, \\d+Mhz\r\n"
      "\\d+ MB of RAM\r\n"
      "\\d+% memory in use\r\n");
  EXPECT_TRUE(std::regex_match(text, layout)) << text;
}

}  // namespace
}  // namespace sonvera
