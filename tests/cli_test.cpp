// sonvera-cli run as a user runs it: its exit codes, its output formats, the project it saves
// for the window, and "check" with its file operations.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <tuple>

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

  // A file changed after cache a stored it: b's newer record wins, in either order.
  const std::string changed = music_ + "/one.wav";
  fs::copy_file(music_ + "/two.wav", changed, fs::copy_options::overwrite_existing);
  fs::last_write_time(changed, fs::last_write_time(changed) + std::chrono::hours(24));
  ASSERT_EQ(Run("scan --quiet --cache b '" + music_ + "'"), 1);
  TStorage b;
  b.Open(caches + "b.idx");
  ASSERT_NE(b.Lookup(changed), nullptr);
  const int32_t newDate = b.Lookup(changed)->FileDate;
  for (const std::string& order : {"a' '" + caches + "b", "b' '" + caches + "a"}) {
    fs::remove(caches + "d.idx");
    fs::remove(caches + "d.dat");
    ASSERT_EQ(Run("merge-caches '" + caches + "d' '" + caches + order + "'"), 0) << Err();
    TStorage d;
    d.Open(caches + "d.idx");
    ASSERT_NE(d.Lookup(changed), nullptr);
    EXPECT_EQ(d.Lookup(changed)->FileDate, newDate) << order;
  }
  // Through the merged cache, the changed file now pairs with two.wav.
  EXPECT_EQ(Run("scan --quiet --cache d --format csv '" + music_ + "'"), 1);
  EXPECT_NE(Out().find("two.wav"), std::string::npos) << Out();
}

// Every compare method from the command line, its groups read back from both the JSON and the
// CSV output: the same groups, and auto check never marks every file of a group.
TEST_F(CliTest, EveryMethodInJsonAndCsv) {
  const std::string tags = dir_ / "tags";
  fs::create_directories(tags);
  const std::vector<std::vector<std::string>> tagged = {
      {"a.mp3", "Morning Song", "Anna Berg", "First Light"},
      {"b.mp3", "Morning Song", "Carl Dunn", "First Light"},
      {"c.mp3", "Evening Rain", "Anna Berg", "Other Times"}};
  for (size_t i = 0; i < tagged.size(); ++i) {
    const std::string wav = dir_ / "tagged.wav";
    test::WriteRecording(wav, uint32_t(10 + i), 33);
    ASSERT_TRUE(
        test::RunTool({"lame", "--quiet", "-b", "64", "--tt", tagged[i][1], "--ta", tagged[i][2],
                       "--tl", tagged[i][3], wav, tags + "/" + tagged[i][0]}));
  }
  // Prints the groups as "name,name;name,name" (names and groups sorted).
  test::WriteFile(
      dir_ / "groups.py",
      "import csv, json, sys\n"
      "groups = {}\n"
      "if sys.argv[1] == 'json':\n"
      "    for g in json.load(open(sys.argv[2]))['groups']:\n"
      "        groups[g['number']] = [(f['fileName'], f['checked']) for f in g['files']]\n"
      "else:\n"
      "    for row in csv.DictReader(open(sys.argv[2], newline='')):\n"
      "        groups.setdefault(row['Group'], []).append(\n"
      "            (row['File Name'], row['Checked'] == 'yes'))\n"
      "assert all(not all(c for _, c in g) for g in groups.values()), groups\n"
      "print(';'.join(sorted(','.join(sorted(n for n, _ in g)) for g in groups.values())),"
      " end='')\n");
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"audio", music_, "one copy.wav,one.wav"},
      {"identical", music_, "one copy.wav,one.wav"},
      {"size", music_, "one copy.wav,one.wav,two.wav"},
      {"title", tags, "a.mp3,b.mp3"},
      {"artist", tags, "a.mp3,c.mp3"},
      {"album", tags, "a.mp3,b.mp3"},
  };
  for (const auto& [method, folder, expected] : cases)
    for (const std::string format : {"json", "csv"}) {
      ASSERT_EQ(Run("scan --quiet --cache none --method " + method + " --format " + format + " '" +
                    folder + "'"),
                1)
          << method << " " << Err();
      ASSERT_EQ(test::RunProcess({"sh", "-c",
                                  "python3 '" + (dir_ / "groups.py") + "' " + format + " '" +
                                      (dir_ / "out.txt") + "' > '" + (dir_ / "groups.txt") + "'"},
                                 {}, 30000),
                0)
          << method << " " << format;
      EXPECT_EQ(test::ReadFile(dir_ / "groups.txt"), expected) << method << " " << format;
    }
}

// Ctrl+C during the load: the scan stops cleanly (exit code 2, "Stopped."), and the cache keeps
// the files fingerprinted so far, which the next scan uses.
TEST_F(CliTest, InterruptStopsTheScanAndKeepsTheCache) {
  const std::string many = dir_ / "many";
  fs::create_directories(many);
  const std::string wav = dir_ / "long.wav", mp3 = dir_ / "long.mp3";
  test::WriteRecording(wav, 7, 33);
  ASSERT_TRUE(test::RunTool({"lame", "--quiet", "-b", "32", wav, mp3}));
  // Copies, not links: a scan takes linked names as one file.
  for (int i = 0; i < 400; ++i) fs::copy_file(mp3, many + "/" + std::to_string(i) + ".mp3");
  const std::string err = dir_ / "err.txt";
  test::TChildProcess scan({SONVERA_CLI, "scan", "--cache", "stopped", many},
                           {{"SONVERA_REGISTRY", dir_ / "user.reg"},
                            {"HOME", dir_ / "home"},
                            {"XDG_CONFIG_HOME", ""},
                            {"XDG_DATA_HOME", dir_ / "data"}},
                           dir_ / "out.txt", err);
  ASSERT_TRUE(scan.Started());
  // Not a terminal: a plain line per phase.
  ASSERT_TRUE(test::WaitFor(
      [&] { return test::ReadFile(err).find("Preprocessing files...") != std::string::npos; },
      std::chrono::seconds(60)))
      << test::ReadFile(err);
  scan.Signal(SIGINT);
  EXPECT_EQ(scan.Wait(60000), 2);
  EXPECT_NE(test::ReadFile(err).find("Stopped."), std::string::npos) << test::ReadFile(err);
  TStorage cache;
  cache.Open(dir_ / "data/Velorin/Sonvera/stopped.idx");
  EXPECT_LT(cache.Count(), 400u);  // stopped before the end
  const size_t kept = cache.Count();
  EXPECT_EQ(Run("scan --quiet --cache stopped '" + many + "'"), 1);
  cache.Open(dir_ / "data/Velorin/Sonvera/stopped.idx");
  EXPECT_EQ(cache.Count(), 400u);
  EXPECT_GT(kept, 0u) << "the stop came before any file was stored";
}

// On a terminal the progress is one bar redrawn in place.
TEST_F(CliTest, ProgressBarOnATerminal) {
  // Runs the scan with its error stream on a pseudo-terminal and prints what it showed there.
  test::WriteFile(dir_ / "on_terminal.py",
                  "import os, pty, subprocess, sys\n"
                  "master, slave = pty.openpty()\n"
                  "p = subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=slave)\n"
                  "os.close(slave)\n"
                  "shown = b''\n"
                  "while True:\n"
                  "    try:\n"
                  "        chunk = os.read(master, 4096)\n"
                  "    except OSError:\n"
                  "        break\n"
                  "    if not chunk:\n"
                  "        break\n"
                  "    shown += chunk\n"
                  "sys.stdout.buffer.write(shown)\n"
                  "sys.exit(p.wait())\n");
  const std::string line = "python3 '" + (dir_ / "on_terminal.py") + "' '" + SONVERA_CLI +
                           "' scan --cache none '" + music_ + "' > '" + (dir_ / "shown.txt") + "'";
  EXPECT_EQ(
      test::RunProcess({"sh", "-c", line},
                       {{"SONVERA_REGISTRY", dir_ / "user.reg"}, {"HOME", dir_ / "home"}}, 60000),
      1);
  const std::string shown = test::ReadFile(dir_ / "shown.txt");
  EXPECT_NE(shown.find("\r"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\rDone                   [##############################] 100%\r\n"),
            std::string::npos)
      << shown;
  EXPECT_EQ(shown.find("Preprocessing files...\n"), std::string::npos);  // no plain lines
  EXPECT_NE(shown.find("1 duplicate groups found."), std::string::npos) << shown;
}

}  // namespace
}  // namespace sonvera
