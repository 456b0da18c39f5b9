// The file operations on temporary trees: every action with and without the folder structure,
// a name clash, a move across file systems and a failure half-way; afterwards every original
// file exists at its source or its destination with its content, and nothing else changed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>

#include "TestSupport.h"
#include "base/PathParts.h"
#include "fileops/PerformReport.h"
#include "fileops/TFileOperations.h"
#include "platform/AtomicFile.h"
#include "platform/FileCalls.h"
#include "platform/Files.h"

namespace sonvera {
namespace {

namespace fs = std::filesystem;

// The system's calls, with failures on demand. Nothing outside the test's folder is touched.
class TInjectedCalls : public platform::TFileCalls {
 public:
  explicit TInjectedCalls(std::string root) : root_(std::move(root)) {}

  bool CrossDevice = false;      // renames from the sources to the destination find EXDEV
  int FailWritesOfFile = 0;      // the n-th file created gets ENOSPC on its writes (0: none)
  bool FailMakeFolders = false;  // the destination cannot be made (read-only)

  int RenameNoReplace(const std::string& from, const std::string& to) override {
    if (!Inside(to)) return EACCES;
    if (CrossDevice && from.starts_with(root_ + "/src/") && to.starts_with(root_ + "/dst/"))
      return EXDEV;
    return TFileCalls::RenameNoReplace(from, to);
  }
  int MakeFolders(const std::string& path) override {
    if (!Inside(path)) return EACCES;
    if (FailMakeFolders && path.find("/dst") != std::string::npos) return EROFS;
    return TFileCalls::MakeFolders(path);
  }
  int CreateNew(const std::string& path, mode_t mode) override {
    if (!Inside(path)) return -EACCES;
    return Counted(TFileCalls::CreateNew(path, mode));
  }
  int CreateTemporary(const std::string& folder, mode_t mode, std::string& name) override {
    if (!Inside(folder)) return -EACCES;
    return Counted(TFileCalls::CreateTemporary(folder, mode, name));
  }
  int WriteAll(int fd, std::span<const uint8_t> data) override {
    if (fd == failingFd_) {
      // Half of the data reaches the disk, then it is full.
      TFileCalls::WriteAll(fd, data.first(data.size() / 2));
      return ENOSPC;
    }
    return TFileCalls::WriteAll(fd, data);
  }
  int Unlink(const std::string& path) override {
    return Inside(path) ? TFileCalls::Unlink(path) : EACCES;
  }

 private:
  int Counted(int fd) {
    if (fd >= 0) {
      if (fd == failingFd_) failingFd_ = -1;  // the number of a closed file, given again
      if (++created_ == FailWritesOfFile) failingFd_ = fd;
    }
    return fd;
  }
  bool Inside(const std::string& path) const { return path.starts_with(root_); }
  std::string root_;
  int created_ = 0;
  int failingFd_ = -1;
};

// The system's calls, but copies go to named part files, as on a file system without unnamed
// files.
class TNamedPartCalls : public platform::TFileCalls {
 public:
  int CreateTemporary(const std::string& folder, mode_t mode, std::string& name) override {
    return CreateNamedTemporary(folder, mode, name);
  }
};

// What a command prints (tests only: the names are the test's own).
std::string Output(const std::string& command) {
  std::string out;
  if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    while (const size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

class FileOperationsTest : public testing::Test {
 protected:
  FileOperationsTest() : data_("XDG_DATA_HOME", tmp_ / "data") {}

  // The sources: three files in two folders, each with content of its own.
  std::map<std::string, std::string> MakeSources() {
    std::map<std::string, std::string> files = {
        {tmp_ / "src/a/one.mp3", std::string(300000, 'a') + "one"},
        {tmp_ / "src/b/two.mp3", std::string(5000, 'b') + "two"},
        {tmp_ / "src/b/three.flac", "three"}};
    for (const auto& [path, content] : files) {
      fs::create_directories(fs::path(path).parent_path());
      test::WriteFile(path, content);
    }
    return files;
  }
  // Every file below the test folder with its content.
  std::map<std::string, std::string> Tree() const {
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(tmp_.Path()))
      if (entry.is_regular_file()) tree[entry.path().string()] = test::ReadFile(entry.path());
    return tree;
  }

  // A file system other than the test folder's, for moves that must copy: a tmpfs of our own
  // where the test may mount one, else the shared-memory tmpfs. "" when there is none.
  std::string OtherFileSystem(size_t bytes = 64 << 20) {
    std::string why;
    mount_ = test::TScopedMount::Mount(test::TScopedMount::TKind::Tmpfs, bytes, why);
    if (mount_) return mount_->Path();
    if (platform::DeviceOf("/dev/shm") == 0 ||
        platform::DeviceOf("/dev/shm") == platform::DeviceOf(tmp_.Path()))
      return {};
    shm_ = "/dev/shm/sonvera-test-" + std::to_string(::getpid());
    fs::create_directories(shm_);
    return shm_;
  }
  // A move of files into one folder, without their folders.
  static TPerformRequest FlatMove(const std::string& destination) {
    TPerformRequest request;
    request.Action = TPerformAction::Move;
    request.Destination = destination;
    request.KeepFolderStructure = false;
    return request;
  }
  ~FileOperationsTest() override {
    if (!shm_.empty()) fs::remove_all(shm_);
  }

  test::TTempDir tmp_;
  test::TScopedEnv data_;
  std::unique_ptr<test::TScopedMount> mount_;
  std::string shm_;
};

TEST_F(FileOperationsTest, TheMatrixLosesNoFile) {
  enum TFailure { fNone, fWriteError, fVanished, fReadOnlyDestination };
  const TPerformAction actions[] = {TPerformAction::Trash, TPerformAction::Delete,
                                    TPerformAction::Move, TPerformAction::Copy};
  int cases = 0;
  for (const TPerformAction action : actions)
    for (const bool keep : {false, true})
      for (const bool clash : {false, true})
        for (const bool crossDevice : {false, true})
          for (const TFailure failure : {fNone, fWriteError, fVanished, fReadOnlyDestination}) {
            const bool toDestination =
                action == TPerformAction::Move || action == TPerformAction::Copy;
            if (!toDestination && (keep || clash || crossDevice || failure == fReadOnlyDestination))
              continue;  // these change nothing for a deletion
            SCOPED_TRACE(testing::Message()
                         << "action " << int(action) << " keep " << keep << " clash " << clash
                         << " cross " << crossDevice << " failure " << failure);
            fs::remove_all(tmp_.Path());
            fs::create_directories(tmp_.Path());
            const auto sources = MakeSources();
            TPerformRequest request;
            request.Action = action;
            request.Destination = tmp_ / "dst";
            request.KeepFolderStructure = keep;
            request.DeleteEmptyFolders = true;
            request.KeepFolders = {tmp_ / "src/"};
            std::string clashPath;
            if (clash) {
              clashPath = TFileOperations::TargetFor(request, tmp_ / "src/b/two.mp3");
              fs::create_directories(fs::path(clashPath).parent_path());
              test::WriteFile(clashPath, "someone else's file");
            }
            TInjectedCalls calls(tmp_.Path());
            calls.CrossDevice = crossDevice;
            calls.FailMakeFolders = failure == fReadOnlyDestination;
            // Writes happen for the trash's info files, copies, and moves across file systems.
            const bool writes = action == TPerformAction::Trash || action == TPerformAction::Copy ||
                                (action == TPerformAction::Move && crossDevice);
            if (failure == fWriteError) calls.FailWritesOfFile = 2;
            if (failure == fVanished) fs::remove(tmp_ / "src/b/two.mp3");
            const auto before = Tree();

            TFileOperations operations(calls);
            std::vector<std::string> paths;
            for (const auto& [path, content] : sources) paths.push_back(path);
            const auto outcomes = operations.PerformAll(request, paths, {});
            ASSERT_EQ(outcomes.size(), paths.size());

            const auto after = Tree();
            // Every original file is whole at its source, or at the target its outcome names
            // (a deletion aside), and the other party's file is untouched.
            for (const TFileOutcome& o : outcomes) {
              if (!fs::exists(o.Source) && !o.Done) {
                EXPECT_EQ(failure, fVanished) << o.Source;  // only the file that vanished
                continue;
              }
              const std::string& content = sources.at(o.Source);
              if (!o.Done || action == TPerformAction::Copy) {
                ASSERT_TRUE(after.contains(o.Source)) << o.Source << ": " << o.Error;
                EXPECT_EQ(after.at(o.Source), content);
              }
              if (o.Done && action != TPerformAction::Delete) {
                ASSERT_TRUE(after.contains(o.Target)) << o.Target;
                EXPECT_EQ(after.at(o.Target), content);
                EXPECT_NE(o.Target, clashPath);  // never over another file
              }
              if (o.Done && action != TPerformAction::Copy) {
                EXPECT_FALSE(fs::exists(o.Source));
              }
              if (!o.Done) {
                EXPECT_FALSE(o.Error.empty());
              }
            }
            if (clash) {
              EXPECT_EQ(after.at(clashPath), "someone else's file");
            }
            // Nothing else: no partial copies, nothing but the files that were moved.
            for (const auto& [path, content] : after) {
              EXPECT_EQ(path.find(".sv-part-"), std::string::npos) << path;
              const bool known =
                  before.contains(path) ||
                  std::any_of(outcomes.begin(), outcomes.end(),
                              [&path = path](const TFileOutcome& o) { return o.Target == path; });
              EXPECT_TRUE(known || path.ends_with(".trashinfo")) << "new file " << path;
              if (before.contains(path)) {
                EXPECT_EQ(before.at(path), content);
              }
            }
            // A failure half-way costs its own file only.
            const size_t done = size_t(std::count_if(outcomes.begin(), outcomes.end(),
                                                     [](const TFileOutcome& o) { return o.Done; }));
            const size_t expected = failure == fNone                    ? 3
                                    : failure == fWriteError && !writes ? 3
                                    : failure == fReadOnlyDestination   ? 0
                                                                        : 2;
            EXPECT_EQ(done, expected);
            ++cases;
          }
  EXPECT_EQ(cases, 2 * 3 + 2 * 2 * 2 * 2 * 4);
}

TEST_F(FileOperationsTest, NamesTargetsAndEmptyFolders) {
  EXPECT_EQ(TFileOperations::NumberedName("/d/Song.Live.mp3", 2), "/d/Song.Live (2).mp3");
  EXPECT_EQ(TFileOperations::NumberedName("/d/README", 3), "/d/README (3)");
  TPerformRequest request;
  request.Destination = "/dst";
  request.KeepFolderStructure = true;
  EXPECT_EQ(TFileOperations::TargetFor(request, "/home/u/Music/a.mp3"), "/dst/home/u/Music/a.mp3");
  request.KeepFolderStructure = false;
  EXPECT_EQ(TFileOperations::TargetFor(request, "/home/u/Music/a.mp3"), "/dst/a.mp3");

  // Deleting the last file of a nested folder removes the folders it leaves empty, but never
  // the scan's folder itself.
  fs::create_directories(tmp_ / "scan/x/y");
  test::WriteFile(tmp_ / "scan/x/y/last.mp3", "1");
  test::WriteFile(tmp_ / "scan/other.mp3", "2");
  request.Action = TPerformAction::Delete;
  request.DeleteEmptyFolders = true;
  request.KeepFolders = {tmp_ / "scan/"};
  TInjectedCalls calls(tmp_.Path());
  const TFileOutcome outcome = TFileOperations(calls).Perform(request, tmp_ / "scan/x/y/last.mp3");
  EXPECT_TRUE(outcome.Done);
  EXPECT_FALSE(fs::exists(tmp_ / "scan/x"));
  EXPECT_TRUE(fs::exists(tmp_ / "scan/other.mp3"));

  // A scanned folder below another scanned one stays, though emptied; so do its parents, and
  // empty folders that held none of the files.
  fs::create_directories(tmp_ / "scan/inner/deep");
  fs::create_directories(tmp_ / "scan/inner/deep/left empty");
  fs::create_directories(tmp_ / "scan/was empty");
  test::WriteFile(tmp_ / "scan/inner/deep/only.mp3", "3");
  test::WriteFile(tmp_ / "scan/inner/one.mp3", "4");
  request.KeepFolders = {tmp_ / "scan/", tmp_ / "scan/inner"};
  for (const char* file : {"scan/inner/deep/only.mp3", "scan/inner/one.mp3"})
    EXPECT_TRUE(TFileOperations(calls).Perform(request, tmp_ / file).Done);
  EXPECT_TRUE(fs::exists(tmp_ / "scan/inner/deep/left empty"));
  EXPECT_TRUE(fs::exists(tmp_ / "scan/was empty"));
  fs::remove(tmp_ / "scan/inner/deep/left empty");
  test::WriteFile(tmp_ / "scan/inner/deep/only.mp3", "3");
  EXPECT_TRUE(TFileOperations(calls).Perform(request, tmp_ / "scan/inner/deep/only.mp3").Done);
  EXPECT_FALSE(fs::exists(tmp_ / "scan/inner/deep"));
  EXPECT_TRUE(fs::exists(tmp_ / "scan/inner"));
}

TEST_F(FileOperationsTest, TrashKeepsTheFileAndItsInfo) {
  fs::create_directories(tmp_ / "music");
  test::WriteFile(tmp_ / "music/My Song.mp3", "first");
  TInjectedCalls calls(tmp_.Path());
  TFileOperations operations(calls);
  const TFileOutcome first = operations.MoveToTrash(tmp_ / "music/My Song.mp3");
  ASSERT_TRUE(first.Done) << first.Error;
  EXPECT_EQ(first.Target, tmp_ / "data/Trash/files/My Song.mp3");
  EXPECT_EQ(test::ReadFile(first.Target), "first");
  const std::string info = test::ReadFile(tmp_ / "data/Trash/info/My Song.mp3.trashinfo");
  EXPECT_TRUE(info.starts_with("[Trash Info]\nPath=" + tmp_.Path() + "/music/My%20Song.mp3\n"))
      << info;
  EXPECT_NE(info.find("\nDeletionDate=20"), std::string::npos) << info;
  // A second file of that name gets a name of its own; neither is replaced.
  test::WriteFile(tmp_ / "music/My Song.mp3", "second");
  const TFileOutcome second = operations.MoveToTrash(tmp_ / "music/My Song.mp3");
  ASSERT_TRUE(second.Done) << second.Error;
  EXPECT_EQ(second.Target, tmp_ / "data/Trash/files/My Song (2).mp3");
  EXPECT_EQ(test::ReadFile(first.Target), "first");
  EXPECT_TRUE(fs::exists(tmp_ / "data/Trash/info/My Song (2).mp3.trashinfo"));
  EXPECT_FALSE(operations.MoveToTrash(tmp_ / "music/gone.mp3").Done);

  const std::time_t when = 1700000000;
  std::tm local{};
  localtime_r(&when, &local);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  EXPECT_EQ(TFileOperations::TrashInfo("/a b/ü.mp3", when),
            std::string("[Trash Info]\nPath=/a%20b/%C3%BC.mp3\nDeletionDate=") + date + "\n");
}

// A real move to another file system.
TEST_F(FileOperationsTest, MoveAcrossFileSystemsCopiesThenRemoves) {
  const std::string destination = OtherFileSystem();
  if (destination.empty()) GTEST_SKIP() << "no second file system to move to";
  fs::create_directories(tmp_ / "src");
  const std::string content(3 << 20, 'x');  // several copy chunks
  test::WriteFile(tmp_ / "src/big.flac", content);
  const TPerformRequest request = FlatMove(destination);
  const TFileOutcome moved =
      TFileOperations(platform::TFileCalls::System()).Perform(request, tmp_ / "src/big.flac");
  EXPECT_TRUE(moved.Done) << moved.Error;
  EXPECT_EQ(moved.Target, destination + "/big.flac");
  EXPECT_FALSE(fs::exists(tmp_ / "src/big.flac"));
  EXPECT_TRUE(test::ReadFile(moved.Target) == content);
}

TEST_F(FileOperationsTest, DestinationsAndRecordPaths) {
  test::TScopedEnv home("HOME", tmp_ / "home");
  struct TCase {
    const char* Typed;
    std::string Folder;  // "" when refused
  };
  const TCase cases[] = {{"~/Backup", tmp_ / "home/Backup/"},
                         {"~", tmp_ / "home/"},
                         {"  /mnt/x \t", "/mnt/x/"},
                         {"/mnt/a/../b/./c", "/mnt/b/c/"},
                         {"dups", ""},
                         {"./dups", ""},
                         {"~other/x", ""},
                         {"   ", ""}};
  for (const TCase& c : cases) {
    std::string error;
    const auto folder = TFileOperations::DestinationFolder(c.Typed, error);
    EXPECT_EQ(folder.value_or(""), c.Folder) << c.Typed;
    EXPECT_EQ(error.empty(), !c.Folder.empty()) << c.Typed << ": " << error;
  }

  // A relative destination never sends files below the working folder.
  fs::create_directories(tmp_ / "src");
  test::WriteFile(tmp_ / "src/a.mp3", "a");
  const test::TScopedEnv unused("SONVERA_UNUSED", std::nullopt);
  const std::string here = fs::current_path();
  fs::current_path(tmp_.Path());
  TPerformRequest request;
  request.Action = TPerformAction::Move;
  request.Destination = "dups";
  TFileOperations operations(platform::TFileCalls::System());
  const TFileOutcome relative = operations.Perform(request, tmp_ / "src/a.mp3");
  fs::current_path(here);
  EXPECT_FALSE(relative.Done);
  EXPECT_NE(relative.Error.find("full path"), std::string::npos) << relative.Error;
  EXPECT_FALSE(fs::exists(tmp_ / "dups"));
  EXPECT_EQ(test::ReadFile(tmp_ / "src/a.mp3"), "a");

  // "~" works in the request itself, and a record path never climbs out of the destination.
  request.Destination = "~/Backup";
  request.Action = TPerformAction::Copy;
  const TFileOutcome copied = operations.Perform(request, tmp_ / "src/a.mp3");
  ASSERT_TRUE(copied.Done) << copied.Error;
  EXPECT_EQ(copied.Target, tmp_ / "home/Backup" + tmp_.Path() + "/src/a.mp3");
  const TFileOutcome notFull = operations.Perform(request, "../src/a.mp3");
  EXPECT_FALSE(notFull.Done);
  request.Destination = tmp_ / "dst";
  EXPECT_EQ(TFileOperations::TargetFor(request, "/x/../../../etc/a.mp3"), tmp_ / "dst/etc/a.mp3");
}

TEST_F(FileOperationsTest, TrashNamesFitAFileName) {
  const std::string stem(300, 'n');
  const std::string cut = TFileOperations::TrashEntryName(stem + ".flac", 1);
  EXPECT_EQ(cut.size(), 245u);
  EXPECT_TRUE(cut.ends_with("n.flac"));
  EXPECT_EQ(TFileOperations::TrashEntryName(stem + ".flac", 12).size(), 245u);
  EXPECT_TRUE(TFileOperations::TrashEntryName(stem + ".flac", 12).ends_with("n (12).flac"));
  // No character is cut in half: "é" is two bytes.
  std::string accents;
  for (int i = 0; i < 150; ++i) accents += "\xc3\xa9";
  const std::string accented = TFileOperations::TrashEntryName(accents + ".mp3", 1);
  EXPECT_EQ(accented.size(), 244u);
  EXPECT_EQ(accented, accents.substr(0, 240) + ".mp3");
  EXPECT_EQ(TFileOperations::TrashEntryName("Song.mp3", 2), "Song (2).mp3");

  // A real file with a 250-byte name goes to the trash; its info keeps the whole name.
  fs::create_directories(tmp_ / "music");
  const std::string name = std::string(246, 'L') + ".mp3";
  test::WriteFile(tmp_ / "music/" + name, "long");
  TFileOperations operations(platform::TFileCalls::System());
  const TFileOutcome trashed = operations.MoveToTrash(tmp_ / "music/" + name);
  ASSERT_TRUE(trashed.Done) << trashed.Error;
  EXPECT_EQ(test::ReadFile(trashed.Target), "long");
  const std::string entry(NamePart(trashed.Target));
  const std::string info = test::ReadFile(tmp_ / "data/Trash/info/" + entry + ".trashinfo");
  EXPECT_NE(info.find("/music/" + name + "\n"), std::string::npos) << info;
}

// The folder holding the music is a link to another file system, as "~/Music -> /mnt/data/Music"
// often is: the file goes to that file system's trash, where trash clients find and restore it.
TEST_F(FileOperationsTest, TrashThroughALinkedFolderIsSeenByTrashClients) {
  std::string why;
  const auto disk = test::TScopedMount::Mount(test::TScopedMount::TKind::Tmpfs, 4 << 20, why);
  if (!disk) GTEST_SKIP() << why;
  if (!test::RunTool({"trash-list", "--version"})) GTEST_SKIP() << "trash-cli is not installed";
  fs::create_directories(*disk / "Music");
  fs::create_directories(tmp_ / "home");
  fs::create_directory_symlink(*disk / "Music", tmp_ / "home/Music");
  test::WriteFile(*disk / "Music/Song One.mp3", "one");
  fs::create_directories(tmp_ / "local");
  test::WriteFile(tmp_ / "local/Two.mp3", "two");

  TFileOperations operations(platform::TFileCalls::System());
  const TFileOutcome one = operations.MoveToTrash(tmp_ / "home/Music/Song One.mp3");
  ASSERT_TRUE(one.Done) << one.Error;
  const std::string trash = *disk / ".Trash-" + std::to_string(::getuid());
  EXPECT_EQ(one.Target, trash + "/files/Song One.mp3");
  EXPECT_EQ(fs::status(trash).permissions(), fs::perms::owner_all);
  EXPECT_NE(
      test::ReadFile(trash + "/info/Song One.mp3.trashinfo").find("\nPath=Music/Song%20One.mp3\n"),
      std::string::npos);
  const TFileOutcome two = operations.MoveToTrash(tmp_ / "local/Two.mp3");
  ASSERT_TRUE(two.Done) << two.Error;
  EXPECT_EQ(two.Target, tmp_ / "data/Trash/files/Two.mp3");

  const std::string env = "XDG_DATA_HOME='" + tmp_ / "data" + "' ";
  const std::string listed = Output(env + "trash-list");
  EXPECT_NE(listed.find(" " + *disk / "Music/Song One.mp3\n"), std::string::npos) << listed;
  EXPECT_NE(listed.find(" " + tmp_ / "local/Two.mp3\n"), std::string::npos) << listed;
  for (const std::string& folder : {*disk / "Music", tmp_ / "local"})
    Output("cd '" + folder + "' && echo 0 | " + env + "trash-restore");
  EXPECT_EQ(test::ReadFile(*disk / "Music/Song One.mp3"), "one");
  EXPECT_EQ(test::ReadFile(tmp_ / "local/Two.mp3"), "two");
  EXPECT_EQ(Output(env + "trash-list"), "");
}

// The freedesktop rules for a file system's own trashes: the shared ".Trash" only when it is a
// sticky folder, never through a link, and a ".Trash-<uid>" only when it is the user's.
TEST_F(FileOperationsTest, TopTrashesMustBeSafe) {
  std::string why;
  const auto disk = test::TScopedMount::Mount(test::TScopedMount::TKind::Tmpfs, 4 << 20, why);
  if (!disk) GTEST_SKIP() << why;
  const std::string uid = std::to_string(::getuid());
  TFileOperations operations(platform::TFileCalls::System());
  const auto trashOne = [&](const std::string& name) {
    test::WriteFile(*disk / name, name);
    return operations.MoveToTrash(*disk / name);
  };
  // A sticky shared trash takes the file in the user's folder inside it.
  fs::create_directory(*disk / ".Trash");
  fs::permissions(*disk / ".Trash", fs::perms::all | fs::perms::sticky_bit);
  const TFileOutcome shared = trashOne("a.mp3");
  ASSERT_TRUE(shared.Done) << shared.Error;
  EXPECT_EQ(shared.Target, *disk / ".Trash/" + uid + "/files/a.mp3");
  // Not sticky, or a link: passed over for the user's own trash.
  fs::permissions(*disk / ".Trash", fs::perms::all);
  const TFileOutcome notSticky = trashOne("b.mp3");
  ASSERT_TRUE(notSticky.Done) << notSticky.Error;
  EXPECT_EQ(notSticky.Target, *disk / ".Trash-" + uid + "/files/b.mp3");
  fs::remove_all(*disk / ".Trash-" + uid);
  fs::create_directory(*disk / "elsewhere");
  fs::create_directory_symlink(*disk / "elsewhere", *disk / (".Trash-" + uid));
  const TFileOutcome linked = trashOne("c.mp3");
  EXPECT_FALSE(linked.Done);
  EXPECT_NE(linked.Error.find("is a link"), std::string::npos) << linked.Error;
  EXPECT_NE(linked.Error.find("not a sticky folder"), std::string::npos) << linked.Error;
  EXPECT_EQ(test::ReadFile(*disk / "c.mp3"), "c.mp3");
  EXPECT_TRUE(fs::is_empty(*disk / "elsewhere"));
  if (::geteuid() == 0) {  // only root can give a folder to another user
    fs::remove(*disk / (".Trash-" + uid));
    fs::create_directory(*disk / (".Trash-" + uid));
    ASSERT_EQ(::chown((*disk / (".Trash-" + uid)).c_str(), 4242, 4242), 0);
    const TFileOutcome foreign = trashOne("d.mp3");
    EXPECT_FALSE(foreign.Done);
    EXPECT_NE(foreign.Error.find("belongs to another user"), std::string::npos) << foreign.Error;
  }
}

// A writer saves a new version over the source (an editor's atomic rename, a tag editor's
// write in place) after the copy was verified: the new version stays where it is.
TEST_F(FileOperationsTest, AMoveNeverRemovesAVersionItDidNotCopy) {
  const std::string destination = OtherFileSystem();
  if (destination.empty()) GTEST_SKIP() << "no second file system to move to";
  const std::string source = tmp_ / "src/song.mp3";
  fs::create_directories(tmp_ / "src");
  for (const bool inPlace : {false, true}) {
    SCOPED_TRACE(inPlace ? "written in place" : "replaced by a rename");
    test::WriteFile(source, std::string(3 << 20, 'o'));
    const TPerformRequest request = FlatMove(destination);
    TFileOperations operations(platform::TFileCalls::System());
    operations.SetCopyProgress([&](uint64_t done, uint64_t total) {
      if (done == total) {  // read back and compared: the race begins
        if (inPlace) {
          std::FILE* f = std::fopen(source.c_str(), "ab");
          std::fputs("new", f);
          std::fclose(f);
        } else {
          test::WriteFile(tmp_ / "src/.song.mp3.new", "new version");
          fs::rename(tmp_ / "src/.song.mp3.new", source);
        }
      }
      return true;
    });
    const TFileOutcome outcome = operations.Perform(request, source);
    EXPECT_FALSE(outcome.Done);
    const std::string now = test::ReadFile(source);
    if (inPlace) {
      EXPECT_EQ(now.size(), size_t(3 << 20) + 3);
      EXPECT_EQ(outcome.Error, "The file changed while it was copied.");
      EXPECT_TRUE(fs::is_empty(destination));
    } else {
      EXPECT_EQ(now, "new version");
      EXPECT_TRUE(outcome.Copied);
      EXPECT_EQ(outcome.Target, destination + "/song.mp3");
      EXPECT_EQ(outcome.Error, "Copied to " + outcome.Target +
                                   ", but the original was kept: it changed after it was copied.");
      EXPECT_EQ(test::ReadFile(outcome.Target).size(), size_t(3 << 20));
      fs::remove(outcome.Target);
    }
  }
}

TEST_F(FileOperationsTest, CopiesKeepDatesOwnerAndMode) {
  const std::string destination = OtherFileSystem();
  if (destination.empty()) GTEST_SKIP() << "no second file system to move to";
  fs::create_directories(tmp_ / "src");
  const bool root = ::geteuid() == 0;
  for (const TPerformAction action : {TPerformAction::Copy, TPerformAction::Move}) {
    const std::string source = tmp_ / "src/old.mp3";
    test::WriteFile(source, "from 2001");
    ASSERT_EQ(::chmod(source.c_str(), 0640), 0);
    if (root) {
      ASSERT_EQ(::chown(source.c_str(), 4242, 4343), 0);
    }
    const timespec times[2] = {{978307200, 5}, {978393600, 123456789}};  // 2001-01-01, -02
    ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
    TPerformRequest request;
    request.Action = action;
    request.Destination = destination;
    const TFileOutcome outcome =
        TFileOperations(platform::TFileCalls::System()).Perform(request, source);
    ASSERT_TRUE(outcome.Done) << outcome.Error;
    struct stat st {};
    ASSERT_EQ(::stat(outcome.Target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 978393600);
    EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (root) {
      EXPECT_EQ(st.st_uid, 4242u);
      EXPECT_EQ(st.st_gid, 4343u);
    }
    fs::remove_all(destination + "/" + tmp_.Path().substr(1, tmp_.Path().find('/', 1)));
  }
}

// A move to another file system whose source folder is read-only: the copy is made and kept,
// and the outcome says where it is; the original stays.
TEST_F(FileOperationsTest, AnUnremovableSourceIsReportedAsCopied) {
  const std::string destination = OtherFileSystem();
  if (destination.empty()) GTEST_SKIP() << "no second file system to move to";
  fs::create_directories(tmp_ / "src");
  test::WriteFile(tmp_ / "src/kept.mp3", "kept");
  std::string why;
  const auto readOnly = test::TScopedMount::ReadOnly(tmp_ / "src", why);
  if (!readOnly) GTEST_SKIP() << why;
  const TPerformRequest request = FlatMove(destination);
  const TFileOutcome outcome =
      TFileOperations(platform::TFileCalls::System()).Perform(request, tmp_ / "src/kept.mp3");
  EXPECT_FALSE(outcome.Done);
  EXPECT_TRUE(outcome.Copied);
  EXPECT_EQ(outcome.Target, destination + "/kept.mp3");
  EXPECT_EQ(outcome.Error, "Copied to " + destination +
                               "/kept.mp3, but the original was kept: it could not be removed: "
                               "Read-only file system.");
  EXPECT_EQ(test::ReadFile(outcome.Target), "kept");
  EXPECT_EQ(test::ReadFile(tmp_ / "src/kept.mp3"), "kept");
}

// Inside one large file: progress as it goes, and a cancel that leaves the source and nothing
// else; a destination that fills up the same.
TEST_F(FileOperationsTest, CancelsAndFullDisksInsideALargeFile) {
  const std::string destination = OtherFileSystem(2 << 20);
  if (destination.empty()) GTEST_SKIP() << "no second file system to move to";
  fs::create_directories(tmp_ / "src");
  const std::string source = tmp_ / "src/large.flac";
  const std::string content(size_t(5.5 * (1 << 20)), 'L');
  test::WriteFile(source, content);
  const TPerformRequest request = FlatMove(destination);
  for (const bool cancel : {true, false}) {
    SCOPED_TRACE(cancel ? "cancelled" : "full");
    if (!cancel && !mount_) GTEST_SKIP() << "no small file system to fill";
    std::vector<uint64_t> seen;
    TFileOperations operations(platform::TFileCalls::System());
    operations.SetCopyProgress([&](uint64_t done, uint64_t total) {
      EXPECT_EQ(total, content.size() * 2);
      seen.push_back(done);
      return !cancel || done < total / 16;  // before the disk is full
    });
    const TFileOutcome outcome = operations.Perform(request, source);
    EXPECT_FALSE(outcome.Done);
    EXPECT_FALSE(outcome.Copied);
    EXPECT_EQ(outcome.Error, cancel ? "Cancelled." : "No space left on device.");
    EXPECT_GE(seen.size(), 2u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_TRUE(test::ReadFile(source) == content);
    EXPECT_TRUE(fs::is_empty(destination)) << test::NamesIn(destination).front();
  }
}

// kill -9 in the middle of a large move, then more moves into the same folder: nothing is left
// but the files moved, whether the copy was unnamed or a named part file; a part file that a
// live process still writes is never taken for a stale one.
TEST_F(FileOperationsTest, AKilledMoveLeavesNothingBehind) {
  const std::string destination = OtherFileSystem(256 << 20);
  if (destination.empty()) GTEST_SKIP() << "no second file system to move to";
  fs::create_directories(tmp_ / "src");
  const std::string big = tmp_ / "src/big.flac";
  const std::string content(48 << 20, 'B');
  test::WriteFile(big, content);
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named part files" : "unnamed temporaries");
    TNamedPartCalls namedCalls;
    platform::TFileCalls& calls = named ? namedCalls : platform::TFileCalls::System();
    const TPerformRequest request = FlatMove(destination);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      TFileOperations operations(calls);
      operations.SetCopyProgress([&](uint64_t done, uint64_t total) {
        if (done >= total / 4) {
          (void)!::write(ready[1], "x", 1);
          ::pause();  // half-way through the copy, until killed
        }
        return true;
      });
      operations.Perform(request, big);
      ::_exit(0);
    }
    ::close(ready[1]);
    pollfd wait{ready[0], POLLIN, 0};
    ASSERT_EQ(::poll(&wait, 1, 60000), 1) << "the moving process never got half-way";
    ::close(ready[0]);
    TFileOperations operations(calls);
    const auto moveOne = [&](const std::string& name) {
      test::WriteFile(tmp_ / "src/" + name, name);
      const TFileOutcome o = operations.Perform(request, tmp_ / "src/" + name);
      EXPECT_TRUE(o.Done) << o.Error;
    };
    moveOne("first.mp3");  // while the other process still copies
    if (named) {
      const auto names = test::NamesIn(destination);
      EXPECT_EQ(names.size(), 2u);  // its part file is alive and stays
      EXPECT_TRUE(names.front().starts_with(platform::kPartPrefix));
    }
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    moveOne("second.mp3");
    EXPECT_EQ(test::NamesIn(destination), (std::vector<std::string>{"first.mp3", "second.mp3"}));
    EXPECT_TRUE(test::ReadFile(big) == content);
    for (const std::string& name : test::NamesIn(destination)) fs::remove(destination + "/" + name);
  }
}

TEST(PerformReport, SaysWhatHappenedToEachFile) {
  const auto done = [](const std::string& from, const std::string& to) {
    return TFileOutcome{from, to, true, ""};
  };
  // Plain: nothing to list.
  TPerformReport plain = SummarisePerform(TPerformAction::Move, 1, {done("/a/x.mp3", "/d/x.mp3")});
  EXPECT_EQ(plain.Summary, "1 of 1 files moved.");
  EXPECT_EQ(plain.Details, "");
  EXPECT_FALSE(plain.Problems);
  // A name taken at the destination: said, and listed, but no problem.
  TPerformReport renamed =
      SummarisePerform(TPerformAction::Move, 1, {done("/a/x.mp3", "/d/x (2).mp3")});
  EXPECT_EQ(renamed.Summary, "1 of 1 files moved; 1 under a new name because the name was taken.");
  EXPECT_EQ(renamed.Details, renamed.Summary +
                                 "\r\n\r\nThese files took a new name because theirs was "
                                 "taken:\r\n/a/x.mp3 -> /d/x (2).mp3");
  EXPECT_FALSE(renamed.Problems);
  // The trash numbers names of its own: nothing to tell.
  EXPECT_EQ(
      SummarisePerform(TPerformAction::Trash, 1, {done("/a/x.mp3", "/t/files/x (2).mp3")}).Details,
      "");
  // Copies that stayed, failures, a cancel, and long lists capped.
  TFileOutcome copied{"/a/y.mp3", "/d/y.mp3", false, "Copied to /d/y.mp3, but ..."};
  copied.Copied = true;
  std::vector<TFileOutcome> outcomes = {copied};
  for (int i = 0; i < 25; ++i)
    outcomes.push_back({"/a/" + std::to_string(i) + ".mp3", "", false, "No space left on device."});
  const TPerformReport bad = SummarisePerform(TPerformAction::Move, 30, outcomes);
  EXPECT_EQ(bad.Summary,
            "0 of 30 files moved. Cancelled: 4 files were not touched. 1 files were copied but "
            "not moved.");
  EXPECT_TRUE(bad.Problems);
  EXPECT_NE(bad.Details.find("(the originals stay, now unchecked):\r\n/a/y.mp3: Copied to"),
            std::string::npos);
  EXPECT_NE(bad.Details.find("left as they were:\r\n/a/0.mp3: No space left on device."),
            std::string::npos);
  EXPECT_TRUE(bad.Details.ends_with("/a/19.mp3: No space left on device.\r\n... and 5 more."));
}

TEST_F(FileOperationsTest, RenameNeverOverwrites) {
  test::WriteFile(tmp_ / "a.mp3", "a");
  test::WriteFile(tmp_ / "b.mp3", "b");
  TInjectedCalls calls(tmp_.Path());
  TFileOperations operations(calls);
  const TFileOutcome taken = operations.Rename(tmp_ / "a.mp3", tmp_ / "b.mp3");
  EXPECT_FALSE(taken.Done);
  EXPECT_EQ(taken.Error, "A file named b.mp3 already exists.");
  EXPECT_EQ(test::ReadFile(tmp_ / "b.mp3"), "b");
  EXPECT_TRUE(operations.Rename(tmp_ / "a.mp3", tmp_ / "c.mp3").Done);
  EXPECT_EQ(test::ReadFile(tmp_ / "c.mp3"), "a");
}

}  // namespace
}  // namespace sonvera
