// sonvera-cli run as a user runs it: its exit codes, its output formats, the project it saves
// for the window, and "check" with its file operations.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <tuple>

#include "AudioFixtures.h"
#include "ResultGroups.h"
#include "TestSupport.h"
#include "fileops/Playlist.h"
#include "persist/TSettings.h"
#include "platform/Registry.h"
#include "results/TDFinder.h"
#include "results/TProject.h"
#include "session/ScanFlow.h"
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
  // Runs the command (in the folder cwd when given) with its output into out.txt and its
  // messages into err.txt.
  int Run(const std::string& arguments, const std::string& cwd = {},
          const std::string& dataHome = {}) {
    const std::string line = (cwd.empty() ? "" : "cd '" + cwd + "' && ") + "'" + SONVERA_CLI +
                             "' " + arguments + " > '" + (dir_ / "out.txt") + "' 2> '" +
                             (dir_ / "err.txt") + "'";
    const auto rc =
        test::RunProcess({"sh", "-c", line},
                         {{"SONVERA_REGISTRY", dir_ / "user.reg"},
                          {"HOME", dir_ / "home"},
                          {"XDG_CONFIG_HOME", ""},
                          {"XDG_DATA_HOME", dataHome.empty() ? dir_ / "data" : dataHome}},
                         120000);
    return rc.value_or(-100);
  }
  // The file check marks in a project (the first, when several are).
  std::string Marked(const std::string& project) {
    EXPECT_EQ(Run("check '" + project + "'"), 0) << Err();
    return Out().substr(0, Out().find('\n'));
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
      {"scan --similarity 50abc x", "--similarity needs a whole number, not \"50abc\"."},
      {"scan --similarity 0x40 x", "--similarity needs a whole number"},
      {"scan --similarity 70.5 x", "--similarity needs a whole number"},
      {"scan --no-auto-check '" + (dir_ / "gone") + "' '" + music_ + "'",
       "names no folder that is scanned."},
      {"scan --no-self-scan '" + (dir_ / "home") + "' '" + music_ + "'",
       "names no folder that is scanned."},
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
      "assert sum(f['checked'] for f in d['groups'][0]['files']) == 1\n"
      "measured = [f['bandwidth'] > 0 for f in d['groups'][0]['files']]\n"
      "assert measured == [sys.argv[2] == 'measured'] * 2, measured\n";
  test::WriteFile(dir_ / "check.py", check);
  EXPECT_EQ(
      test::RunProcess({"python3", dir_ / "check.py", dir_ / "out.txt", "measured"}, {}, 30000), 0);
  // Without the quality analysis nothing of it is measured.
  ASSERT_EQ(Run("scan --quiet --cache none --no-quality --format json '" + music_ + "'"), 1);
  test::WriteFile(dir_ / "plain.txt", Out());
  EXPECT_EQ(test::RunProcess({"python3", dir_ / "check.py", dir_ / "plain.txt", "no"}, {}, 30000),
            0);
  // The project opens as the window opens it.
  TDFinder finder;
  TProject opened;
  opened.LoadFromFile(project, finder);
  EXPECT_EQ(finder.Groups().size(), 1u);

  ASSERT_EQ(Run("scan --cache none --format csv '" + music_ + "'"), 1);
  EXPECT_TRUE(Out().starts_with("Group,File Name,Folder,"));
  EXPECT_NE(Err().find("1 duplicate groups found."), std::string::npos);

  // The copy's folder on its own: nothing to find.
  fs::remove(music_ + "/one copy.wav");
  EXPECT_EQ(Run("scan --quiet --cache none '" + music_ + "'"), 0);
  EXPECT_EQ(Out(), "");

  // Clips shorter than 30 s are listed like any other file with --short-files alone.
  test::WriteRecording(music_ + "/clip.wav", 3, 9);
  fs::copy_file(music_ + "/clip.wav", music_ + "/clip copy.wav");
  EXPECT_EQ(Run("scan --quiet --cache none '" + music_ + "'"), 0);
  ASSERT_EQ(Run("scan --quiet --cache none --short-files --format csv '" + music_ + "'"), 1);
  EXPECT_NE(Out().find("1,clip copy.wav,"), std::string::npos) << Out();
  EXPECT_NE(Out().find("1,clip.wav,"), std::string::npos) << Out();
}

// One scan flow for every front end: the command line, the tool that writes projects and the
// flow the window settles its results with number, sort and check the same groups the same
// way (the tool used to skip the sort, which decides which of equal files is kept).
TEST_F(CliTest, EveryFrontEndScansAlike) {
  // Equal copies, equal dates: only the order decides which is kept. By path "a/zed.wav" comes
  // first, by name "abe.wav".
  fs::create_directories(music_ + "/a");
  fs::create_directories(music_ + "/b");
  fs::copy_file(music_ + "/two.wav", music_ + "/a/zed.wav");
  fs::copy_file(music_ + "/two.wav", music_ + "/b/abe.wav");
  for (const char* copy : {"/a/zed.wav", "/b/abe.wav", "/one copy.wav"})
    fs::last_write_time(music_ + copy, fs::last_write_time(music_ + "/one.wav"));
  const std::string cli = dir_ / "cli.svpf", tool = dir_ / "tool.svpf";
  ASSERT_EQ(Run("scan --quiet --cache none --save-project '" + cli + "' '" + music_ + "'"), 1);
  ASSERT_EQ(
      test::RunProcess({SCAN_TO_PROJECT, tool, "--auto-check", music_},
                       {{"HOME", dir_ / "home"}, {"SONVERA_REGISTRY", dir_ / "user.reg"}}, 120000),
      0);
  ASSERT_EQ(Run("check '" + cli + "'"), 0) << Err();
  const std::string checked = Out();
  EXPECT_EQ(checked, music_ + "/b/abe.wav\n" + music_ + "/two.wav\n" + music_ + "/one copy.wav\n");
  ASSERT_EQ(Run("check '" + tool + "'"), 0) << Err();
  EXPECT_EQ(Out(), checked);
  // In this process, as the window does when its scan thread ends.
  platform::TRegistry registry(dir_ / "user.reg");
  TSettings settings(registry);
  TDFinder finder;
  TProject opened;
  opened.LoadFromFile(cli, finder);
  for (const auto& record : finder.Files()) record->CheckState = 0;
  SettleResults(finder, settings);
  std::string settled;
  for (const auto& group : finder.Groups())
    for (const TGroupMember& m : *group)
      if (m->CheckState != 0) settled += m->PlainFullPath() + "\n";
  EXPECT_EQ(settled, checked);
}

// Scripts diff these outputs: the same files give the same bytes in every run, whatever order
// the folder walk and the loads took, with the groups numbered and printed in the order of
// their first file's path.
TEST_F(CliTest, IdenticalScansGiveIdenticalOutput) {
  const std::string many = dir_ / "many";
  fs::create_directories(many);
  for (const char* name : {"kilo", "alpha", "golf", "delta", "hotel", "bravo", "echo"}) {
    test::WriteRecording(many + "/" + name + ".wav", uint32_t(name[0]), 33);
    fs::copy_file(many + "/" + name + ".wav", many + "/" + name + " copy.wav");
  }
  for (const char* name : {"zulu", "yankee", "xray"})  // left out, and named in the summary
    test::WriteRecording(many + "/" + name + ".wav", 5, 12);
  for (const std::string format : {"text", "csv", "json"}) {
    std::string first, firstErr;
    for (int run = 0; run < 2; ++run) {
      ASSERT_EQ(Run("scan --cache none --format " + format + " '" + many + "'"), 1) << Err();
      if (run == 0) first = Out(), firstErr = Err();
      EXPECT_EQ(Out(), first) << format;
      EXPECT_EQ(Err(), firstErr) << format;
    }
  }
  EXPECT_NE(Err().find("xray.wav: shorter than 30 seconds\n  " + many + "/yankee.wav"),
            std::string::npos)
      << Err();
  std::vector<std::string> printed;  // the first file's name of each group, in printed order
  ASSERT_EQ(Run("scan --quiet --cache none '" + many + "'"), 1);
  std::istringstream text(Out());
  int expected = 0;
  for (std::string line; std::getline(text, line);) {
    if (line.starts_with("Group ")) {
      EXPECT_EQ(line, "Group " + std::to_string(++expected));
      printed.emplace_back();
    } else if (!line.empty() && !printed.empty() && printed.back().empty()) {
      printed.back() = line.substr(line.rfind('/') + 1);
    }
  }
  EXPECT_EQ(printed, (std::vector<std::string>{"alpha copy.wav", "bravo copy.wav", "delta copy.wav",
                                               "echo copy.wav", "golf copy.wav", "hotel copy.wav",
                                               "kilo copy.wav"}));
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
// Every --apply can be taken back: trashed files come back from the trash (trash-list shows them
// gone from it), moved files go back, copies go; each file byte for byte as before. An undo
// never overwrites: a file that took the place is left, and so is the trashed one.
TEST_F(CliTest, UndoTakesBackTrashMoveAndCopy) {
  const std::string project = dir_ / "p.svpf";
  ASSERT_EQ(Run("scan --quiet --cache none --save-project '" + project + "' '" + music_ + "'"), 1);
  ASSERT_EQ(Run("check '" + project + "'"), 0);
  const std::string path = Out().substr(0, Out().find('\n'));
  const std::string bytes = test::ReadFile(path);
  const auto trashList = [&] {
    const std::string line = "XDG_DATA_HOME='" + (dir_ / "data") + "' HOME='" + (dir_ / "home") +
                             "' trash-list > '" + (dir_ / "trash.txt") + "' 2>&1";
    const bool ran = std::system(line.c_str()) == 0;
    return ran ? test::ReadFile(dir_ / "trash.txt") : std::string("trash-list did not run");
  };
  const bool haveTrashList = std::system("command -v trash-list > /dev/null") == 0;

  EXPECT_EQ(Run("undo"), 2);  // nothing done yet
  EXPECT_NE(Err().find("There is no action to undo."), std::string::npos) << Err();
  ASSERT_EQ(Run("check '" + project + "' --apply trash"), 0) << Err();
  ASSERT_FALSE(fs::exists(path));
  if (haveTrashList) {
    EXPECT_NE(trashList().find(path), std::string::npos);
  }
  ASSERT_EQ(Run("undo --list"), 0);
  EXPECT_NE(Out().find("trash  1 files  can be undone"), std::string::npos) << Out();
  ASSERT_EQ(Run("undo"), 0) << Err();
  EXPECT_EQ(test::ReadFile(path), bytes);
  if (haveTrashList) {
    EXPECT_EQ(trashList(), "");
  }
  EXPECT_EQ(Run("undo"), 2);  // taken back already

  const std::string folder = dir_ / "elsewhere";
  for (const char* action : {"move", "copy"}) {
    SCOPED_TRACE(action);
    ASSERT_EQ(Run("check '" + project + "' --apply " + action + " '" + folder + "'"), 0) << Err();
    EXPECT_TRUE(fs::exists(folder + path));
    ASSERT_EQ(Run("undo"), 0) << Err();
    EXPECT_EQ(test::ReadFile(path), bytes);
    EXPECT_FALSE(fs::exists(folder + path));
  }

  // A new file in the old place: left alone, and the trashed one stays in the trash.
  ASSERT_EQ(Run("check '" + project + "' --apply trash"), 0) << Err();
  test::WriteFile(path, "a newer file");
  EXPECT_EQ(Run("undo"), 2);
  EXPECT_NE(Err().find("another file now stands at its place"), std::string::npos) << Err();
  EXPECT_EQ(test::ReadFile(path), "a newer file");
  if (haveTrashList) {
    EXPECT_NE(trashList().find(path), std::string::npos);
  }
  // Once the place is free again, the same undo brings it back (and the trash, shared by the
  // file system, is left as it was found).
  fs::remove(path);
  ASSERT_EQ(Run("undo"), 0) << Err();
  EXPECT_TRUE(test::ReadFile(path) == bytes);
  if (haveTrashList) {
    EXPECT_EQ(trashList(), "");
  }
}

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

// Three playlists name the copies the trash takes: afterwards every entry names a file that is
// there, the kept copy; after the undo every file and every playlist is byte for byte as before.
// With --no-playlists they stay as they are.
TEST_F(CliTest, PlaylistsKeepPlayingAndComeBackWithTheUndo) {
  test::WriteRecording(music_ + "/two.wav", 2, 33);
  fs::copy_file(music_ + "/two.wav", music_ + "/two copy.wav");
  fs::create_directories(music_ + "/lists");
  const std::string one = music_ + "/one.wav", oneCopy = music_ + "/one copy.wav",
                    twoCopy = music_ + "/two copy.wav";
  test::WriteFile(music_ + "/lists/all.m3u8", "#EXTM3U\r\n#EXTINF:33,One\r\n" + one +
                                                  "\r\n#EXTINF:33,One again\r\n" + oneCopy +
                                                  "\r\n../two copy.wav\r\n");
  test::WriteFile(music_ + "/lists/pair.pls",
                  "[playlist]\nFile1=../one copy.wav\nTitle1=One\n"
                  "File2=../two.wav\nNumberOfEntries=2\n");
  test::WriteFile(music_ + "/lists/mix.xspf",
                  "<?xml version=\"1.0\"?>\n<playlist><trackList>\n<track><location>file://" +
                      PercentEncoded(oneCopy) + "</location></track>\n<track><location>file://" +
                      PercentEncoded(twoCopy) + "</location></track>\n</trackList></playlist>\n");
  const auto snapshot = [&] {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(music_))
      if (e.is_regular_file()) files[e.path().string()] = test::ReadFile(e.path());
    return files;
  };
  const auto before = snapshot();
  const std::string project = dir_ / "p.svpf";
  ASSERT_EQ(Run("scan --quiet --cache none --save-project '" + project + "' '" + music_ + "'"), 1);
  ASSERT_EQ(Run("check '" + project + "' --apply trash --no-playlists"), 0) << Err();
  EXPECT_EQ(test::ReadFile(music_ + "/lists/all.m3u8"), before.at(music_ + "/lists/all.m3u8"));
  ASSERT_EQ(Run("undo"), 0) << Err();
  ASSERT_EQ(snapshot(), before);

  ASSERT_EQ(Run("check '" + project + "' --apply trash"), 0) << Err();
  EXPECT_NE(Err().find("Playlist re-pointed: " + music_ + "/lists/all.m3u8 (2 entries)"),
            std::string::npos)
      << Err();
  // Every entry of every playlist plays: it names a file that is there.
  for (const char* name : {"all.m3u8", "pair.pls", "mix.xspf"}) {
    SCOPED_TRACE(name);
    const std::string path = music_ + "/lists/" + name;
    const TPlaylist list(path, *PlaylistFormOf(path), test::ReadFile(path));
    EXPECT_FALSE(list.Entries().empty());
    for (const TPlaylistEntry& entry : list.Entries())
      EXPECT_TRUE(fs::is_regular_file(entry.Path)) << entry.Path;
  }
  EXPECT_NE(snapshot(), before);
  ASSERT_EQ(Run("undo"), 0) << Err();
  EXPECT_NE(Err().find("3 playlists as before."), std::string::npos) << Err();
  EXPECT_EQ(snapshot(), before);
}

// kill -9 in the middle, held there by strace: a copy killed just before its file gets a name
// leaves the source whole and no copy, and nothing to undo; an undo killed just before the file
// goes back leaves a journal the next undo completes.
TEST_F(CliTest, KilledActionsAndUndosLoseNothing) {
  if (std::system("strace -V > /dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  const std::string project = dir_ / "p.svpf", journals = dir_ / "data/Velorin/Sonvera/journal";
  ASSERT_EQ(Run("scan --quiet --cache none --save-project '" + project + "' '" + music_ + "'"), 1);
  ASSERT_EQ(Run("check '" + project + "'"), 0);
  const std::string path = Out().substr(0, Out().find('\n'));
  const std::string bytes = test::ReadFile(path);
  // Runs the command under strace, holding the system call for a minute when it comes; once the
  // journal has the line, kills the command with SIGKILL (then strace).
  const auto killedAt = [&](const std::string& call, const std::string& arguments,
                            const std::string& line) {
    const std::string script = "strace -f -qq -o /dev/null -e inject=" + call +
                               ":delay_enter=60s '" + SONVERA_CLI + "' " + arguments +
                               " > /dev/null 2>&1 &\n"
                               "tracer=$!\n"
                               "for i in $(seq 600); do\n"
                               "  grep -qs '^" +
                               line + "' '" + journals +
                               "'/*.journal && break\n"
                               "  sleep 0.05\n"
                               "done\n"
                               "pkill -KILL -P $tracer\n"
                               "kill -KILL $tracer\n"  // it would sit out its delay first
                               "wait $tracer\n"
                               "true\n";
    test::WriteFile(dir_ / "kill.sh", script);
    return test::RunProcess({"sh", dir_ / "kill.sh"},
                            {{"SONVERA_REGISTRY", dir_ / "user.reg"},
                             {"HOME", dir_ / "home"},
                             {"XDG_CONFIG_HOME", ""},
                             {"XDG_DATA_HOME", dir_ / "data"}},
                            90000);
  };
  const std::string copies = dir_ / "copies";
  ASSERT_TRUE(killedAt("linkat", "check '" + project + "' --apply copy '" + copies + "'", "step"));
  EXPECT_TRUE(test::ReadFile(path) == bytes);
  EXPECT_FALSE(fs::exists(copies + path));
  EXPECT_EQ(Run("undo"), 2);
  EXPECT_NE(Err().find("There is no action to undo."), std::string::npos) << Err();

  ASSERT_EQ(Run("check '" + project + "' --apply trash"), 0) << Err();
  ASSERT_FALSE(fs::exists(path));
  ASSERT_TRUE(killedAt("renameat2", "undo", "undoing"));
  EXPECT_FALSE(fs::exists(path));  // killed before it went back
  ASSERT_EQ(Run("undo"), 0) << Err();
  EXPECT_TRUE(test::ReadFile(path) == bytes);
}

// A move to another file system comes back through a verified copy; an action whose journal
// cannot be written (its disk is full) touches no file and says why.
TEST_F(CliTest, UndoAcrossFileSystemsAndNoActionWithoutItsJournal) {
  std::string why;
  const auto disk = test::TScopedMount::Mount(test::TScopedMount::TKind::Tmpfs, 16 << 20, why);
  if (!disk) GTEST_SKIP() << "no tmpfs to move to: " << why;
  const std::string project = dir_ / "p.svpf";
  ASSERT_EQ(Run("scan --quiet --cache none --save-project '" + project + "' '" + music_ + "'"), 1);
  ASSERT_EQ(Run("check '" + project + "'"), 0);
  const std::string path = Out().substr(0, Out().find('\n'));
  const std::string bytes = test::ReadFile(path);
  ASSERT_EQ(Run("check '" + project + "' --apply move '" + disk->Path() + "'"), 0) << Err();
  ASSERT_TRUE(fs::exists(disk->Path() + path));
  ASSERT_EQ(Run("undo"), 0) << Err();
  EXPECT_TRUE(test::ReadFile(path) == bytes);
  EXPECT_FALSE(fs::exists(disk->Path() + path));

  disk->FillLeaving(0);
  {  // and its last page
    const int fd = ::open((disk->Path() + "/last").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const std::string page(4096, 'x');
    while (::write(fd, page.data(), page.size()) > 0) {
    }
    ::close(fd);
  }
  EXPECT_EQ(Run("check '" + project + "' --apply trash", {}, disk->Path()), 2);
  EXPECT_NE(Err().find("journal"), std::string::npos) << Err();
  EXPECT_TRUE(test::ReadFile(path) == bytes);
}

// Between the scan and "--apply", the marked file is replaced by another recording, grows, is
// touched, or trades places with its copy (same size and date, another file): for every action
// it is left as it is, the output says it changed since the scan, and the exit code is 2.
TEST_F(CliTest, ApplyLeavesFilesThatChangedSinceTheScanAlone) {
  const std::string project = dir_ / "p.svpf", dest = dir_ / "dest";
  using TChange = std::function<void(const std::string& marked, const std::string& other)>;
  const std::vector<std::pair<std::string, TChange>> changes = {
      {"replaced",
       [&](const std::string& marked, const std::string&) {
         test::WriteRecording(dir_ / "new.wav", 7, 40);
         fs::rename(dir_ / "new.wav", marked);
       }},
      {"grown", [](const std::string& marked,
                   const std::string&) { std::ofstream(marked, std::ios::app) << "more"; }},
      {"touched",
       [](const std::string& marked, const std::string&) {
         fs::last_write_time(marked, fs::last_write_time(marked) + std::chrono::hours(1));
       }},
      {"swapped",
       [&](const std::string& marked, const std::string& other) {
         fs::rename(marked, dir_ / "swap");
         fs::rename(other, marked);
         fs::rename(dir_ / "swap", other);
       }},
  };
  for (const std::string action : {"trash", "delete", "move", "copy"})
    for (const auto& [what, change] : changes) {
      const std::string label = action + " " + what;
      fs::remove_all(music_);
      fs::create_directories(music_);
      test::WriteRecording(music_ + "/one.wav", 1, 33);
      fs::copy_file(music_ + "/one.wav", music_ + "/one copy.wav");
      // One date for both, so that only the identity tells a swap.
      const auto when = fs::last_write_time(music_ + "/one.wav");
      fs::last_write_time(music_ + "/one copy.wav", when);
      ASSERT_EQ(Run("scan --quiet --method identical --cache none --save-project '" + project +
                    "' '" + music_ + "'"),
                1)
          << label << Err();
      const std::string marked = Marked(project);
      const std::string other =
          marked == music_ + "/one.wav" ? music_ + "/one copy.wav" : music_ + "/one.wav";
      change(marked, other);
      const std::string before = test::ReadFile(marked);
      const std::string destination =
          action == "move" || action == "copy" ? " '" + dest + "'" : std::string();
      EXPECT_EQ(Run("check '" + project + "' --apply " + action + destination), 2) << label;
      EXPECT_NE(Err().find("changed since the scan"), std::string::npos) << label << Err();
      EXPECT_EQ(test::ReadFile(marked), before) << label;
      EXPECT_TRUE(fs::exists(other)) << label;
      EXPECT_FALSE(fs::exists(dest)) << label;
      EXPECT_FALSE(fs::exists(dir_ / "data/Trash/files") &&
                   !fs::is_empty(dir_ / "data/Trash/files"))
          << label;
    }
}

// A trash or a deletion never takes the last copy of a group: not when the copy that was to
// stay is gone since the scan, nor when the group names one file twice (two spellings of one
// path). The file stays and the exit code is 2.
TEST_F(CliTest, ApplyNeverRemovesTheLastCopy) {
  const std::string project = dir_ / "p.svpf";
  ASSERT_EQ(Run("scan --quiet --method identical --cache none --save-project '" + project + "' '" +
                music_ + "'"),
            1);
  const std::string marked = Marked(project);
  fs::remove(marked == music_ + "/one.wav" ? music_ + "/one copy.wav" : music_ + "/one.wav");
  EXPECT_EQ(Run("check '" + project + "' --apply delete"), 2);
  EXPECT_NE(Err().find("It is the last copy of group 1"), std::string::npos) << Err();
  EXPECT_TRUE(fs::exists(marked));

  const std::string only = dir_ / "only";
  fs::create_directories(only + "/...");
  test::WriteRecording(only + "/.../only.wav", 4, 33);
  TDFinder finder;
  std::vector<test::TResultFile> files;
  for (const std::string& path : {only + "/.../only.wav", only + "/..././only.wav"}) {
    test::TResultFile f{.Path = path};
    ReadFileStamp(path, f.Size, f.Date);
    files.push_back(f);
  }
  test::AddResultGroup(finder, files);
  finder.FolderList = {{only + "/", 0}};
  TProject same;
  same.SaveAs(dir_ / "same.svpf", finder);
  for (const std::string action : {"delete", "trash"}) {
    EXPECT_EQ(Run("check '" + (dir_ / "same.svpf") + "' --apply " + action), 2) << action;
    EXPECT_NE(Err().find("It is the last copy of group 1"), std::string::npos) << Err();
    EXPECT_TRUE(fs::exists(only + "/.../only.wav")) << action;
  }
}

// Real conditions around an action: a folder scanned through a link is acted on as the files it
// holds (not refused as changed, nor as a second name of its kept copy), and two processes
// applying one project at once remove each marked file once and never the copy kept.
TEST_F(CliTest, ApplyThroughALinkedFolderAndTwoProcessesAtOnce) {
  const std::string linked = dir_ / "linked", project = dir_ / "p.svpf";
  fs::create_directory_symlink(music_, linked);
  ASSERT_EQ(Run("scan --quiet --method identical --cache none --save-project '" + project + "' '" +
                linked + "'"),
            1);
  const std::string marked = Marked(project);
  ASSERT_TRUE(marked.starts_with(linked + "/")) << marked;
  const std::string kept = marked == linked + "/one.wav" ? "one copy.wav" : "one.wav";
  EXPECT_EQ(Run("check '" + project + "' --apply trash"), 0) << Err();
  EXPECT_FALSE(fs::exists(marked));
  EXPECT_TRUE(fs::exists(music_ + "/" + kept));
  EXPECT_EQ(test::NamesIn(dir_ / "data/Trash/files").size(), 1u);

  for (const char* name : {"a.wav", "b.wav", "c.wav"})
    fs::copy_file(music_ + "/two.wav", music_ + "/" + std::string(name));
  ASSERT_EQ(Run("scan --quiet --method identical --cache none --save-project '" + project + "' '" +
                music_ + "'"),
            1);
  ASSERT_EQ(Run("check '" + project + "'"), 0);
  const std::string marks = Out();
  const std::string cli =
      std::string("'") + SONVERA_CLI + "' check '" + project + "' --apply delete > /dev/null 2>&1";
  test::RunProcess({"sh", "-c", cli + " & " + cli + " & wait"},
                   {{"SONVERA_REGISTRY", dir_ / "user.reg"}, {"HOME", dir_ / "home"}}, 120000);
  size_t left = 0;
  for (const char* name : {"two.wav", "a.wav", "b.wav", "c.wav"}) {
    const std::string path = music_ + "/" + std::string(name);
    const bool wasMarked = marks.find(path + "\n") != std::string::npos;
    EXPECT_NE(fs::exists(path), wasMarked) << name;
    left += fs::exists(path) ? 1 : 0;
  }
  EXPECT_EQ(left, 1u);  // the kept copy of the four
}

// A scan of a folder named relative to the current one stores full paths; a project holding
// relative paths (an older one, or one edited by hand) means the files beside the project, never
// those of the folder the command runs in.
TEST_F(CliTest, ProjectPathsNeverDependOnTheCurrentFolder) {
  ASSERT_EQ(Run("scan --quiet --method identical --cache none --save-project rel.svpf music",
                dir_.Path()),
            1)
      << Err();
  TDFinder scanned;
  TProject().LoadFromFile(dir_ / "rel.svpf", scanned);
  ASSERT_EQ(scanned.Files().size(), 2u);
  for (const auto& r : scanned.Files())
    EXPECT_TRUE(r->FullPath().starts_with(music_)) << r->FullPath();
  EXPECT_EQ(scanned.FolderList.at(0).Path, music_ + "/");

  // The same project written with relative paths, opened from a folder that holds files of the
  // same names.
  for (const auto& r : scanned.Files()) r->SetFullPath("music/" + r->FileName);
  scanned.FolderList = {{"music/", 0}};
  TProject().SaveAs(dir_ / "old.svpf", scanned);
  const std::string decoys = dir_ / "elsewhere/music";
  fs::create_directories(decoys);
  for (const char* name : {"one.wav", "one copy.wav"})
    fs::copy_file(music_ + "/one.wav", decoys + "/" + name);
  EXPECT_EQ(Run("check ../old.svpf", dir_ / "elsewhere"), 0);
  EXPECT_TRUE(Out().starts_with(music_ + "/")) << Out();
  EXPECT_EQ(Run("check ../old.svpf --apply delete", dir_ / "elsewhere"), 0) << Err();
  EXPECT_TRUE(fs::exists(decoys + "/one.wav") && fs::exists(decoys + "/one copy.wav"));
  EXPECT_NE(fs::exists(music_ + "/one.wav"), fs::exists(music_ + "/one copy.wav"));
}

// Failures are never success: a cache folder that cannot be made, a project that cannot be
// saved (the results are printed all the same), a name that would send terminal escapes.
TEST_F(CliTest, ScanFailuresExitWithTwo) {
  test::WriteFile(dir_ / "plain", "a file, not a folder");
  EXPECT_EQ(Run("scan --quiet '" + music_ + "'", {}, dir_ / "plain"), 2);
  EXPECT_NE(Err().find("Error: "), std::string::npos) << Err();

  EXPECT_EQ(Run("scan --quiet --method identical --cache none --save-project '" +
                (dir_ / "nowhere/p.svpf") + "' '" + music_ + "'"),
            2);
  EXPECT_NE(Out().find("one copy.wav"), std::string::npos) << Out();
  EXPECT_NE(Err().find("was not saved"), std::string::npos) << Err();

  // A folder spelled another way than the scanned one still counts.
  ASSERT_EQ(Run("scan --quiet --method identical --cache none --no-auto-check ./music music",
                dir_.Path()),
            1)
      << Err();
  EXPECT_EQ(Out().find(" * "), std::string::npos) << Out();

  fs::copy_file(music_ + "/two.wav", music_ + "/two\x1b]0;pwned\x07.wav");
  ASSERT_EQ(Run("scan --quiet --method identical --cache none '" + music_ + "'"), 1);
  EXPECT_EQ(Out().find('\x1b'), std::string::npos);
  EXPECT_NE(Out().find("two\\x1b]0;pwned\\x07.wav"), std::string::npos) << Out();
}

// As a user who may not read them: a named folder that cannot be read at all fails the scan
// (exit 2), and a file that cannot be read is listed as left out, for every method.
TEST_F(CliTest, WhatCannotBeReadIsSaid) {
  if (::geteuid() != 0 || !fs::exists("/usr/bin/setpriv"))
    GTEST_SKIP() << "needs root and setpriv to run the scan as another user";
  // The program must be reachable by that user (a build below a private folder is not).
  if (test::RunProcess({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "sh", "-c",
                        "test -x '" + std::string(SONVERA_CLI) + "'"},
                       {}, 30000)
          .value_or(-1) != 0)
    GTEST_SKIP() << "the user nobody cannot run " << SONVERA_CLI;
  const std::string locked = dir_ / "locked", home = dir_ / "nobody";
  fs::create_directories(locked);
  fs::create_directories(home + "/data");
  test::WriteRecording(music_ + "/secret.wav", 5, 33);
  fs::permissions(locked, fs::perms::none);
  fs::permissions(music_ + "/secret.wav", fs::perms::none);
  fs::permissions(dir_.Path(), fs::perms::owner_all | fs::perms::others_exec);
  fs::permissions(home, fs::perms::all);
  fs::permissions(home + "/data", fs::perms::all);
  const auto run = [&](const std::string& arguments) {
    const std::string line = "'" + std::string(SONVERA_CLI) + "' " + arguments + " > '" + home +
                             "/out.txt' 2> '" + home + "/err.txt'";
    return test::RunProcess(
               {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "sh", "-c", line},
               {{"SONVERA_REGISTRY", home + "/user.reg"},
                {"HOME", home},
                {"XDG_CONFIG_HOME", ""},
                {"XDG_DATA_HOME", home + "/data"}},
               120000)
        .value_or(-100);
  };
  EXPECT_EQ(run("scan --cache none --method identical '" + locked + "' '" + music_ + "'"), 2);
  const std::string err = test::ReadFile(home + "/err.txt");
  EXPECT_NE(err.find("The folder " + locked + " cannot be read: Permission denied"),
            std::string::npos)
      << err;
  EXPECT_NE(test::ReadFile(home + "/out.txt").find("one copy.wav"), std::string::npos);
  for (const std::string method : {"identical", "size", "audio"}) {
    EXPECT_EQ(run("scan --cache none --method " + method + " '" + music_ + "'"), 1) << method;
    const std::string said = test::ReadFile(home + "/err.txt");
    EXPECT_NE(said.find("left out:\n  " + music_ + "/secret.wav: "), std::string::npos)
        << method << ": " << said;
  }
  fs::permissions(locked, fs::perms::owner_all);
}

// FIFOs and devices as any file a command reads: refused at once with the reason (never waited
// on, never read without end: the commands run with their memory capped), and cache side files
// that are FIFOs do not hold a scan up.
TEST_F(CliTest, FifosAndDevicesAreRefusedAtOnce) {
  const std::string fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const auto run = [&](const std::string& arguments) {
    const std::string line = "ulimit -v 2000000; '" + std::string(SONVERA_CLI) + "' " + arguments +
                             " > '" + (dir_ / "out.txt") + "' 2> '" + (dir_ / "err.txt") + "'";
    return test::RunProcess({"sh", "-c", line},
                            {{"SONVERA_REGISTRY", dir_ / "user.reg"},
                             {"HOME", dir_ / "home"},
                             {"XDG_CONFIG_HOME", ""},
                             {"XDG_DATA_HOME", dir_ / "data"}},
                            60000)
        .value_or(-100);
  };
  const std::string db = " --db '" + (dir_ / "c.db") + "' ";
  for (const auto& [file, why] : std::vector<std::pair<std::string, std::string>>{
           {fifo, "It is a FIFO (a named pipe), not a regular file."},
           {"/dev/zero", "It is a device, not a regular file."}}) {
    for (const std::string& arguments :
         {"check '" + file + "'", "check '" + file + "' --apply delete",
          "merge-results - '" + file + "'", "fingerprint --shard 1/1" + db + "'" + file + "'",
          "compare --shard 1/1 --out '" + (dir_ / "p") + "'" + db + "'" + file + "'"}) {
      EXPECT_EQ(run(arguments), 2) << arguments;
      EXPECT_NE(Err().find(why), std::string::npos) << arguments << ": " << Err();
    }
  }
  // Every file of the cache a FIFO: the scan goes on as with no cache, and then writes one.
  const std::string caches = dir_ / "data/Velorin/Sonvera/";
  fs::create_directories(caches);
  for (const char* ext : {".idx", ".dat", ".ofs", ".qal", ".chk"})
    ASSERT_EQ(::mkfifo((caches + "piped" + ext).c_str(), 0644), 0);
  EXPECT_EQ(run("scan --quiet --tolerant --cache piped '" + music_ + "'"), 1) << Err();
  EXPECT_TRUE(fs::is_regular_file(caches + "piped.idx"));
  EXPECT_EQ(run("merge-caches '" + caches + "m' '" + caches + "piped' '" + fifo + "'"), 2);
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
  // An input that is not a cache is refused before anything is written.
  test::WriteFile(caches + "junk.idx", std::string(300, 'j'));
  test::WriteFile(caches + "junk.dat", std::string(300, 'j'));
  EXPECT_EQ(Run("merge-caches '" + caches + "c' '" + caches + "a' '" + caches + "junk'"), 2);
  EXPECT_NE(Err().find("is not a cache that can be read"), std::string::npos) << Err();
  EXPECT_FALSE(fs::exists(caches + "c.idx"));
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
  {
    // The event log tells when a file is loaded: the stop then comes after one was stored.
    platform::TRegistry reg(dir_ / "user.reg");
    reg.Write("Software\\Velorin\\Sonvera\\Settings", "EnableLog", platform::TRegValue::Dword(1));
  }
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
  ASSERT_TRUE(test::WaitFor(
      [&] {
        return test::ReadFile(dir_ / "home/Documents/Sonvera_Log.txt").find("Loaded ") !=
               std::string::npos;
      },
      std::chrono::seconds(60)));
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
