// The file operations on temporary trees: every action with and without the folder structure,
// a name clash, a move across file systems and a failure half-way; afterwards every original
// file exists at its source or its destination with its content, and nothing else changed.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>

#include <unistd.h>

#include "TestSupport.h"
#include "platform/FileCalls.h"
#include "scan/FileOperations.h"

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
    const int fd = TFileCalls::CreateNew(path, mode);
    if (fd >= 0) {
      if (fd == failingFd_) failingFd_ = -1;  // the number of a closed file, given again
      if (++created_ == FailWritesOfFile) failingFd_ = fd;
    }
    return fd;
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
  bool Inside(const std::string& path) const { return path.starts_with(root_); }
  std::string root_;
  int created_ = 0;
  int failingFd_ = -1;
};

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

  test::TTempDir tmp_;
  test::TScopedEnv data_;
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
                              [&](const TFileOutcome& o) { return o.Target == path; });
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

// A real move to another file system (the shared-memory tmpfs, where there is one).
TEST_F(FileOperationsTest, MoveAcrossFileSystemsCopiesThenRemoves) {
  if (platform::DeviceOf("/dev/shm") == 0 ||
      platform::DeviceOf("/dev/shm") == platform::DeviceOf(tmp_.Path()))
    GTEST_SKIP() << "no second file system to move to";
  const std::string destination = "/dev/shm/sonvera-test-" + std::to_string(getpid());
  fs::create_directories(tmp_ / "src");
  const std::string content(3 << 20, 'x');  // several copy chunks
  test::WriteFile(tmp_ / "src/big.flac", content);
  TPerformRequest request;
  request.Action = TPerformAction::Move;
  request.Destination = destination;
  request.KeepFolderStructure = false;
  const TFileOutcome moved =
      TFileOperations(platform::TFileCalls::System()).Perform(request, tmp_ / "src/big.flac");
  EXPECT_TRUE(moved.Done) << moved.Error;
  EXPECT_EQ(moved.Target, destination + "/big.flac");
  EXPECT_FALSE(fs::exists(tmp_ / "src/big.flac"));
  EXPECT_TRUE(test::ReadFile(moved.Target) == content);
  fs::remove_all(destination);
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
