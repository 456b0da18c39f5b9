// sonvera-cli run as a user runs it: its exit codes, its output formats, the project it saves
// for the window, and "check" with its file operations.
#include <gtest/gtest.h>

#include <filesystem>

#include "AudioFixtures.h"
#include "TestSupport.h"
#include "scan/TDFinder.h"
#include "scan/TProject.h"
#include "store/TStorage.h"

namespace sonvera {
namespace {

namespace fs = std::filesystem;

class CliTest : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "home/Documents");
    music_ = dir_ / "music";
    fs::create_directories(music_);
    test::WriteRecording(music_ + "/one.wav", 1, 33);
    fs::copy_file(music_ + "/one.wav", music_ + "/one copy.wav");
    test::WriteRecording(music_ + "/two.wav", 2, 33);
  }
  // Runs the command with its output into out.txt and its messages into err.txt.
  int Run(const std::string& arguments) {
    const std::string line = std::string("'") + SONVERA_CLI + "' " + arguments + " > '" +
                             (dir_ / "out.txt") + "' 2> '" + (dir_ / "err.txt") + "'";
    const auto rc = test::RunProcess({"sh", "-c", line},
                                     {{"SONVERA_REGISTRY", dir_ / "user.reg"},
                                      {"HOME", dir_ / "home"},
                                      {"XDG_CONFIG_HOME", ""},
                                      {"XDG_DATA_HOME", dir_ / "data"}},
                                     120000);
    return rc.value_or(-100);
  }
  std::string Out() { return test::ReadFile(dir_ / "out.txt"); }
  std::string Err() { return test::ReadFile(dir_ / "err.txt"); }

  test::TTempDir dir_;
  std::string music_;
};

TEST_F(CliTest, UsageAndWrongCommandLines) {
  EXPECT_EQ(Run("--help"), 0);
  EXPECT_NE(Out().find("Exit codes: 0 no duplicates found"), std::string::npos);
  EXPECT_EQ(Run(""), 2);
  const std::vector<std::pair<std::string, std::string>> wrong = {
      {"scan", "Name at least one folder to scan."},
      {"scan --method loud x", "Unknown method \"loud\""},
      {"scan --similarity 12 x", "--similarity must lie between 30 and 100."},
      {"scan --format xml x", "Unknown format \"xml\""},
      {"scan --cache ../x '" + music_ + "'", "Not a cache name"},
      {"scan '" + (dir_ / "gone") + "'", "doesn't exist."},
      {"frobnicate", "Unknown command"},
      {"check", "Name the project to check."},
  };
  for (const auto& [arguments, message] : wrong) {
    EXPECT_EQ(Run(arguments), 2) << arguments;
    EXPECT_NE(Err().find(message), std::string::npos) << arguments << ": " << Err();
  }
}

TEST_F(CliTest, ScanFormatsProjectAndExitCodes) {
  const std::string project = dir_ / "p.svpf";
  ASSERT_EQ(Run("scan --quiet --cache none --format json --save-project '" + project + "' '" +
                music_ + "'"),
            1);          // duplicates found
  EXPECT_EQ(Err(), "");  // quiet
  const std::string check =
      "import json, sys\n"
      "d = json.load(open(sys.argv[1]))\n"
      "assert len(d['groups']) == 1, d\n"
      "names = sorted(f['fileName'] for f in d['groups'][0]['files'])\n"
      "assert names == ['one copy.wav', 'one.wav'], names\n"
      "assert sum(f['checked'] for f in d['groups'][0]['files']) == 1\n";
  test::WriteFile(dir_ / "check.py", check);
  EXPECT_EQ(test::RunProcess({"python3", dir_ / "check.py", dir_ / "out.txt"}, {}, 30000), 0);
  // The project opens as the window opens it.
  TDFinder finder;
  TProject opened;
  opened.LoadFromFile(project, finder);
  EXPECT_EQ(finder.GroupList.size(), 1u);

  ASSERT_EQ(Run("scan --cache none --format csv '" + music_ + "'"), 1);
  EXPECT_TRUE(Out().starts_with("Group,File Name,Folder,"));
  EXPECT_NE(Err().find("1 duplicate groups found."), std::string::npos);

  // The copy's folder on its own: nothing to find.
  fs::remove(music_ + "/one copy.wav");
  EXPECT_EQ(Run("scan --quiet --cache none '" + music_ + "'"), 0);
  EXPECT_EQ(Out(), "");
}

TEST_F(CliTest, CheckListsAndAppliesTheAutoCheck) {
  const std::string project = dir_ / "p.svpf";
  ASSERT_EQ(Run("scan --quiet --cache none --save-project '" + project + "' '" + music_ + "'"), 1);
  ASSERT_EQ(Run("check '" + project + "'"), 0);
  const std::string marked = Out();
  ASSERT_FALSE(marked.empty());
  const std::string path = marked.substr(0, marked.find('\n'));
  EXPECT_TRUE(fs::exists(path));
  const std::string keep = dir_ / "kept";
  EXPECT_EQ(Run("check '" + project + "' --apply move '" + keep + "'"), 0);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(fs::exists(keep + path));  // the folder structure kept below the destination
  EXPECT_EQ(Run("check '" + project + "' --apply shred"), 2);
}

// "--apply move" onto a real file system that is full: the move fails and says so (exit 2), the
// marked file stays whole where it was, and nothing of it (not even the folders made for it) is
// left on the full disk.
TEST_F(CliTest, ApplyOntoAFullDiskKeepsTheFile) {
  std::string why;
  const auto disk = test::TScopedMount::Mount(test::TScopedMount::TKind::Tmpfs, 4 << 20, why);
  if (!disk) GTEST_SKIP() << "no tmpfs to fill: " << why;
  disk->FillLeaving(64 << 10);
  const std::string project = dir_ / "p.svpf";
  ASSERT_EQ(Run("scan --quiet --cache none --save-project '" + project + "' '" + music_ + "'"), 1);
  ASSERT_EQ(Run("check '" + project + "'"), 0);
  const std::string path = Out().substr(0, Out().find('\n'));
  const std::string before = test::ReadFile(path);
  EXPECT_EQ(Run("check '" + project + "' --apply move '" + disk->Path() + "'"), 2);
  EXPECT_NE(Err().find("No space left on device."), std::string::npos) << Err();
  EXPECT_EQ(test::ReadFile(path), before);
  EXPECT_EQ(test::NamesIn(disk->Path()), std::vector<std::string>{"filler"});
}

// Caches made apart (on two machines, say) merge into one holding every file once.
TEST_F(CliTest, MergeCaches) {
  const std::string other = dir_ / "other";
  fs::create_directories(other);
  test::WriteRecording(other + "/three.wav", 3, 33);
  ASSERT_EQ(Run("scan --quiet --cache a '" + music_ + "'"), 1);
  ASSERT_EQ(Run("scan --quiet --cache b '" + music_ + "' '" + other + "'"), 1);
  const std::string caches = dir_ / "data/Velorin/Sonvera/";
  EXPECT_EQ(Run("merge-caches '" + caches + "c' '" + caches + "a' '" + caches + "gone'"), 2);
  EXPECT_NE(Err().find("There is no cache at"), std::string::npos) << Err();
  ASSERT_EQ(Run("merge-caches '" + caches + "c' '" + caches + "a' '" + caches + "b'"), 0);
  EXPECT_NE(Err().find("the cache holds 4 files."), std::string::npos) << Err();
  TStorage merged;
  merged.Open(caches + "c.idx");
  EXPECT_EQ(merged.Count(), 4u);  // the three of a, and b's new one; the shared ones once
  ASSERT_NE(merged.Lookup(other + "/three.wav"), nullptr);
  // A scan through the merged cache finds what the others found.
  EXPECT_EQ(Run("scan --quiet --cache c '" + music_ + "' '" + other + "'"), 1);
}

}  // namespace
}  // namespace sonvera
