// File enumeration.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <limits>
#include <optional>

#include "TestSupport.h"
#include "batch/ListFile.h"
#include "batch/ShardedBatch.h"
#include "engine/TFolderWalker.h"
#include "results/FolderListEdits.h"
#include "session/TCacheSelection.h"
#include "session/TProgressView.h"

namespace sonvera {
namespace {

using test::TTempDir;
namespace fs = std::filesystem;

class FindFileTest : public testing::Test {
 protected:
  void Touch(const std::string& relative) {
    const fs::path p = fs::path(root_) / relative;
    fs::create_directories(p.parent_path());
    test::WriteFile(p.string(), "x");
  }
  std::vector<std::string> Run(std::vector<std::string> filters, bool recurse = true) {
    find_.Directory = root_;
    find_.Filters = std::move(filters);
    find_.Recurse = recurse;
    find_.Execute();
    return find_.Files;
  }
  static std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  }
  std::string P(const std::string& relative) const { return root_ + "/" + relative; }

  TTempDir dir_;
  std::string root_ = dir_ / "music";
  TFolderWalker find_;
};

TEST_F(FindFileTest, MasksAndExtensions) {
  Touch("Song.MP3");
  Touch("b.flac");
  Touch("noext");
  Touch("c.mp3.txt");
  EXPECT_TRUE(Run({}).empty());
  EXPECT_EQ(Run({"*.mp3"}), std::vector<std::string>{P("Song.MP3")});
  EXPECT_EQ(Sorted(Run({"*.mp3", "*.FLAC"})), Sorted({P("Song.MP3"), P("b.flac")}));
  EXPECT_EQ(Sorted(Run({"*.*"})), Sorted({P("Song.MP3"), P("b.flac"), P("noext"), P("c.mp3.txt")}));
}

TEST_F(FindFileTest, BreadthFirstAndRecurse) {
  Touch("a/b/deep.mp3");
  Touch("a/mid.mp3");
  Touch("top.mp3");
  Touch("z/mid2.mp3");
  const auto files = Run({"*.mp3"});
  ASSERT_EQ(files.size(), 4u);
  EXPECT_EQ(files[0], P("top.mp3"));
  EXPECT_EQ(Sorted({files[1], files[2]}), Sorted({P("a/mid.mp3"), P("z/mid2.mp3")}));
  EXPECT_EQ(files[3], P("a/b/deep.mp3"));
  EXPECT_EQ(Run({"*.mp3"}, false), std::vector<std::string>{P("top.mp3")});
}

TEST_F(FindFileTest, HiddenFilesAndFolders) {
  Touch(".hidden.mp3");
  Touch(".dir/in.mp3");
  EXPECT_EQ(Sorted(Run({"*.mp3"})), Sorted({P(".hidden.mp3"), P(".dir/in.mp3")}));
  // Without the hidden attribute hidden files go, but hidden folders are still walked.
  find_.Attributes = AttrSet({ffReadOnly, ffArchive});
  EXPECT_EQ(Run({"*.mp3"}), std::vector<std::string>{P(".dir/in.mp3")});
}

TEST_F(FindFileTest, OnlyRegularFiles) {
  Touch("real.mp3");
  ASSERT_EQ(::mkfifo(P("pipe.mp3").c_str(), 0644), 0);
  fs::create_directories(P("folder.mp3"));
  fs::create_symlink(P("real.mp3"), P("link.mp3"));
  fs::create_symlink(P("missing.mp3"), P("dangling.mp3"));
  // The link and the file it names are one file: listed once, under the path met first.
  const auto files = Run({"*.mp3"});
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(files[0] == P("real.mp3") || files[0] == P("link.mp3")) << files[0];
}

TEST_F(FindFileTest, EachFolderAndFileOnceHoweverLinksJoinThem) {
  // Six folders, each linking to the other five, and a link to a file beside it.
  for (int i = 0; i < 6; ++i) Touch("f" + std::to_string(i) + "/s" + std::to_string(i) + ".mp3");
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j)
      if (i != j)
        fs::create_directory_symlink(P("f" + std::to_string(j)),
                                     P("f" + std::to_string(i) + "/to" + std::to_string(j)));
  Touch("f0/song.mp3");
  fs::create_symlink(P("f0/song.mp3"), P("f1/song-link.mp3"));
  // Breadth-first, the folders themselves come before any link to them; of the file and its
  // link, the one met first.
  const auto files = Run({"*.mp3"});
  std::vector<std::string> expected;
  for (int i = 0; i < 6; ++i)
    expected.push_back(P("f" + std::to_string(i) + "/s" + std::to_string(i) + ".mp3"));
  const bool linkFirst = std::count(files.begin(), files.end(), P("f1/song-link.mp3")) == 1;
  expected.push_back(linkFirst ? P("f1/song-link.mp3") : P("f0/song.mp3"));
  EXPECT_EQ(Sorted(files), Sorted(expected));

  // Runs that share their visits (one scan over several folders) list nothing twice either: a
  // link into a walked folder, or the same folder again.
  TWalkVisits visits;
  find_.Visits = &visits;
  EXPECT_EQ(Run({"*.mp3"}).size(), 7u);
  fs::create_directory_symlink(P("f2"), dir_ / "link-to-f2");
  for (const std::string& other : {dir_ / "link-to-f2", P("f3"), root_}) {
    find_.Directory = other;
    find_.Execute();
    EXPECT_TRUE(find_.Files.empty()) << other;
  }
}

TEST_F(FindFileTest, FolderLinks) {
  Touch("a/in.mp3");
  Touch("../outside/out.mp3");
  fs::create_directory_symlink(root_, P("a/to-root"));
  fs::create_directory_symlink(P("a"), P("a/to-self"));
  fs::create_directory_symlink(dir_ / "outside", P("a/to-outside"));
  EXPECT_EQ(Sorted(Run({"*.mp3"})), Sorted({P("a/in.mp3"), P("a/to-outside/out.mp3")}));
  EXPECT_EQ(TFolderWalker::ResolveLink(P("a/to-outside")), dir_ / "outside/");
  EXPECT_EQ(TFolderWalker::ResolveLink(P("a")), P("a"));
  fs::create_directory_symlink(dir_ / "gone", P("dangling"));
  EXPECT_EQ(TFolderWalker::ResolveLink(P("dangling")), P("dangling"));
}

TEST_F(FindFileTest, LinkLoopsThroughOutsideFoldersEnd) {
  // music/a/l -> outside, outside/back -> music/a/l: the walked paths never repeat a prefix,
  // but the folders do.
  Touch("a/x.mp3");
  Touch("../outside/o.mp3");
  fs::create_directory_symlink(dir_ / "outside", P("a/l"));
  fs::create_directory_symlink(P("a/l"), dir_ / "outside/back");
  EXPECT_EQ(Sorted(Run({"*.mp3"})), Sorted({P("a/x.mp3"), P("a/l/o.mp3")}));
}

TEST_F(FindFileTest, AbortAtTheThirdFolder) {
  Touch("root.mp3");
  Touch("a/a.mp3");
  Touch("b/b.mp3");
  Touch("c/c.mp3");
  std::vector<std::string> visited;
  find_.OnNewPath = [&](TFolderWalker&, const std::string& path, bool& abort) {
    visited.push_back(path);
    if (visited.size() == 3) abort = true;
  };
  const auto files = Run({"*.mp3"});
  EXPECT_EQ(visited.size(), 3u);
  EXPECT_EQ(visited[0], root_ + "/");
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0], P("root.mp3"));
  EXPECT_TRUE(find_.Abort);
  // Abort stays set until the caller clears it: the next run lists nothing.
  visited.clear();
  EXPECT_TRUE(Run({"*.mp3"}).empty());
  find_.Abort = false;
  find_.OnNewPath = nullptr;
  EXPECT_EQ(Run({"*.mp3"}).size(), 4u);
}

TEST_F(FindFileTest, EventsAndMissingFolders) {
  int before = 0, after = 0;
  find_.BeforeExecute = [&](TFolderWalker& f) {
    ++before;
    EXPECT_TRUE(f.Files.empty());
  };
  find_.AfterExecute = [&](TFolderWalker&) { ++after; };
  find_.Files = {"stale"};
  find_.Directory.clear();
  find_.Filters = {"*.*"};
  find_.Execute();
  EXPECT_TRUE(find_.Files.empty());
  EXPECT_EQ(Run({"*.*"}).size(), 0u);  // the root does not exist
  EXPECT_EQ(before, 2);
  EXPECT_EQ(after, 2);
  Touch("locked/in.mp3");
  Touch("open.mp3");
  fs::permissions(P("locked"), fs::perms::none);
  const bool root = ::geteuid() == 0;  // root reads folders whatever their permissions
  EXPECT_EQ(Run({"*.mp3"}).size(), root ? 2u : 1u);
  fs::permissions(P("locked"), fs::perms::owner_all);
}

// A folder chain deeper than the system's longest path: the walk names what it cannot list
// (never a path that no call could open), and says why.
TEST_F(FindFileTest, PathsTooLongAreSaid) {
  Touch("short.mp3");
  int fd = ::open(root_.c_str(), O_DIRECTORY | O_RDONLY);
  ASSERT_GE(fd, 0);
  const std::string name(250, 'd');
  for (int depth = 0; depth < 17; ++depth) {  // 17 * 251 bytes > 4096
    ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
    const int next = ::openat(fd, name.c_str(), O_DIRECTORY | O_RDONLY);
    ::close(fd);
    ASSERT_GE(next, 0);
    fd = next;
  }
  ::close(::openat(fd, "deep.mp3", O_CREAT | O_WRONLY, 0644));
  ::close(fd);
  EXPECT_EQ(Run({"*.mp3"}), std::vector<std::string>{P("short.mp3")});
  ASSERT_EQ(find_.Unreadable.size(), 1u);
  EXPECT_GE(find_.Unreadable[0].Path.size(), size_t(PATH_MAX));
  EXPECT_EQ(find_.Unreadable[0].Reason, "its path is longer than the system allows");
  EXPECT_TRUE(test::RunTool({"rm", "-rf", root_}));  // removes what a path cannot name
}

TEST(ListFile, EncodingsAndLineEnds) {
  using L = std::vector<std::string>;
  EXPECT_EQ(SplitListText("a\r\nb\nc\rd"), (L{"a", "b", "c", "d"}));
  EXPECT_EQ(SplitListText("a\n\nb\n"), (L{"a", "", "b"}));
  EXPECT_EQ(SplitListText("\xEF\xBB\xBF/m/\xC3\xA9.mp3\r\n"), (L{"/m/\xC3\xA9.mp3"}));
  EXPECT_EQ(SplitListText(std::string("\xFF\xFE/\0\xE9\0\r\0\n\0x\0", 12)), (L{"/\xC3\xA9", "x"}));
  EXPECT_EQ(SplitListText(std::string("\xFE\xFF\0/\0\xE9\0\n", 8)), (L{"/\xC3\xA9"}));
  EXPECT_TRUE(SplitListText("").empty());
  // A line below the current folder is read as the full path it means, once and for all.
  TTempDir dir;
  test::WriteFile(dir / "list.txt", "rel/a.mp3\n/abs/b.mp3\n./c.mp3\n\n");
  L lines;
  ASSERT_TRUE(ReadListFile(dir / "list.txt", lines));
  const std::string here = fs::current_path().string();
  EXPECT_EQ(lines, (L{here + "/rel/a.mp3", "/abs/b.mp3", here + "/c.mp3", ""}));
}

// ---------------------------------------------------------------------------------------------
// Cache selection

// Answers the selector's questions from a script and records what it was shown.
class TScriptedQuestions : public ICacheQuestions {
 public:
  void Error(const std::string& text) override { Errors.push_back(text); }
  bool Confirm(const std::string& text) override {
    Questions.push_back(text);
    return ConfirmAnswer;
  }
  std::optional<std::string> AskCacheName() override { return Name; }

  std::vector<std::string> Errors, Questions;
  bool ConfirmAnswer = true;
  std::optional<std::string> Name;
};

class CacheSelectionTest : public testing::Test {
 protected:
  void Cache(const std::string& name, bool withData = true) {
    fs::create_directories(folder_);
    test::WriteFile(folder_ + name + ".idx", "");
    if (withData) test::WriteFile(folder_ + name + ".dat", "");
  }
  using L = std::vector<std::string>;

  TTempDir dir_;
  std::string folder_ = dir_ / "caches/";
  TScriptedQuestions questions_;
  TCacheSelection selection_{folder_, questions_};
  std::string settingsName_, projectName_;
};

TEST_F(CacheSelectionTest, ItemsAndTheSelectedCache) {
  Cache("a");
  Cache("b", false);  // an index without its data file is no cache
  selection_.Fill(settingsName_, projectName_);
  EXPECT_EQ(selection_.Items(), (L{"< No Cache >", "< New Cache >", "a", "Default"}));
  EXPECT_EQ(selection_.Selected(), 0);

  settingsName_ = "gone";  // a cache that no longer exists: "Default" instead
  selection_.Fill(settingsName_, projectName_);
  EXPECT_EQ(selection_.Items()[size_t(selection_.Selected())], "Default");
  EXPECT_EQ(projectName_, "Default");
  settingsName_ = "A";  // found ignoring case
  selection_.Fill(settingsName_, projectName_);
  EXPECT_EQ(selection_.Selected(), 2);

  selection_.Select(1, settingsName_, projectName_);
  EXPECT_EQ(settingsName_ + projectName_, "");
  selection_.Select(2, settingsName_, projectName_);
  EXPECT_EQ(settingsName_, "a");
  EXPECT_EQ(projectName_, "a");
}

TEST_F(CacheSelectionTest, AnOpenedProjectShowsItsCache) {
  Cache("a");
  selection_.Fill(settingsName_, projectName_);
  settingsName_ = "a";
  selection_.ShowProjectCache("a");
  EXPECT_EQ(selection_.Selected(), 2);
  selection_.ShowProjectCache("");  // scanned without a cache
  EXPECT_EQ(selection_.Selected(), 0);
  selection_.ShowProjectCache("made elsewhere");  // the next scan creates it
  EXPECT_EQ(selection_.Items().back(), "made elsewhere");
  EXPECT_EQ(selection_.Selected(), int(selection_.Items().size()) - 1);
  EXPECT_EQ(settingsName_, "a");  // the setting is not the project's
}

TEST_F(CacheSelectionTest, DeletingTheOnlyCacheSelectsNewCache) {
  Cache("Default");
  selection_.Fill(settingsName_, projectName_);
  ASSERT_EQ(selection_.Items(), (L{"< No Cache >", "< New Cache >", "Default"}));
  selection_.Select(2, settingsName_, projectName_);
  questions_.ConfirmAnswer = false;
  selection_.DeleteSelected(projectName_);
  EXPECT_EQ(selection_.Items().size(), 3u);  // No: nothing happens
  questions_.ConfirmAnswer = true;
  selection_.DeleteSelected(projectName_);
  EXPECT_EQ(questions_.Questions.back(), "Do you want to delete cache Default?");
  EXPECT_EQ(selection_.Items(), (L{"< No Cache >", "< New Cache >"}));
  EXPECT_EQ(selection_.Selected(), 1);
  EXPECT_EQ(projectName_, "");
  EXPECT_FALSE(fs::exists(folder_ + "Default.idx"));
  EXPECT_FALSE(fs::exists(folder_ + "Default.dat"));
}

TEST_F(CacheSelectionTest, NewCacheNames) {
  selection_.Fill(settingsName_, projectName_);
  selection_.Select(1, settingsName_, projectName_);
  struct Case {
    std::optional<std::string> name;
    std::string error;  // "" when none
  };
  const Case refused[] = {
      {std::nullopt, ""},  // cancelled
      {"   ", "Cache name cannot be empty string."},
      {"a:b",
       "Cache name cannot contain any of the following characters: \n\r / \\ : * ? \" < > | "},
      {"a/b",
       "Cache name cannot contain any of the following characters: \n\r / \\ : * ? \" < > | "},
  };
  for (const Case& c : refused) {
    questions_.Errors.clear();
    questions_.Name = c.name;
    EXPECT_FALSE(selection_.PrepareNewCache(projectName_));
    EXPECT_EQ(questions_.Errors, c.error.empty() ? L{} : L{c.error});
  }
  // A new valid name is chosen, and the access check makes its index file at once.
  questions_.Name = "Mine";
  ASSERT_TRUE(selection_.CheckFolder());
  ASSERT_TRUE(selection_.PrepareNewCache(projectName_));
  EXPECT_EQ(projectName_, "Mine");
  EXPECT_EQ(selection_.Items().back(), "Mine");
  EXPECT_EQ(selection_.Selected(), int(selection_.Items().size()) - 1);
  EXPECT_TRUE(selection_.CheckAccess(projectName_));
  EXPECT_EQ(test::ReadFile(folder_ + "Mine.idx"), "");

  // An existing name is overwritten only on Yes.
  Cache("Old");
  TCacheSelection other(folder_, questions_);
  std::string project;
  other.Fill(settingsName_, project);
  other.Select(1, settingsName_, project);
  questions_.Name = "Old";
  questions_.ConfirmAnswer = false;
  EXPECT_FALSE(other.PrepareNewCache(project));
  EXPECT_EQ(questions_.Questions.back(),
            "Cache file Old already exists!\r\nDo you want to overwrite it?");
  EXPECT_TRUE(fs::exists(folder_ + "Old.dat"));
  questions_.ConfirmAnswer = true;
  EXPECT_TRUE(other.PrepareNewCache(project));
  EXPECT_FALSE(fs::exists(folder_ + "Old.dat"));
  EXPECT_EQ(project, "Old");

  // A project naming a cache whose files are gone does not start.
  other.Select(1, settingsName_, project);
  project = "Ghost";
  EXPECT_FALSE(other.PrepareNewCache(project));
  EXPECT_EQ(questions_.Errors.back(), "Cache file Ghost doesn't exist!");
  EXPECT_EQ(other.Selected(), 0);
  EXPECT_EQ(project, "");
}

TEST_F(CacheSelectionTest, NoCacheSkipsEveryCheckAndFailuresSayWhy) {
  selection_.Fill(settingsName_, projectName_);
  fs::remove_all(folder_);
  EXPECT_TRUE(selection_.CheckFolder());  // "< No Cache >": nothing to make
  EXPECT_TRUE(selection_.PrepareNewCache(projectName_));
  EXPECT_TRUE(selection_.CheckAccess(""));
  EXPECT_FALSE(fs::exists(folder_));

  // A cache folder that cannot be made (a file stands where a parent should be).
  test::WriteFile(dir_ / "file", "x");
  TCacheSelection blocked(dir_ / "file/caches/", questions_);
  blocked.Fill(settingsName_, projectName_);
  blocked.Select(1, settingsName_, projectName_);
  EXPECT_FALSE(blocked.CheckFolder());
  ASSERT_EQ(questions_.Errors.size(), 1u);
  EXPECT_TRUE(questions_.Errors[0].starts_with(
      "Cannot create cache folder: " + (dir_ / "file/caches/") + "\r\nPlease go to Options"))
      << questions_.Errors[0];
  EXPECT_NE(questions_.Errors[0].find("\r\n\r\nError : 0x"), std::string::npos);
  EXPECT_FALSE(blocked.CheckAccess("x"));
  EXPECT_TRUE(
      questions_.Errors[1].starts_with("Cannot create cache: \r\n" + (dir_ / "file/caches/x.idx")));
  EXPECT_EQ(SystemErrorText(13), "Error : 0x0D - Permission denied");
}

// ---------------------------------------------------------------------------------------------
// Progress display

// Folder list edits: adding (exact paths, trailing "/"), removing with the selection rule, and
// the header click's toggle.
TEST(FolderListEdits, AddRemoveAndHeaderToggle) {
  std::vector<TFolderEntry> list;
  EXPECT_TRUE(AddFolder(list, "/m/a").Added);
  EXPECT_EQ(list[0].Path, "/m/a/");
  const TFolderAdded again = AddFolder(list, "/m/a/");
  EXPECT_FALSE(again.Added);
  EXPECT_EQ(again.Row, 0u);
  EXPECT_TRUE(AddFolder(list, "/m/A/").Added);      // another folder on a case-sensitive system
  EXPECT_TRUE(AddFolder(list, "/m/a/sub/").Added);  // a parent and its subfolder both stay

  struct TRemoveCase {
    size_t rows;
    std::vector<size_t> selected;
    std::optional<size_t> select;
    std::vector<std::string> left;
  };
  const TRemoveCase cases[] = {
      {3, {2}, 1, {"/0/", "/1/"}},    // the last row: the new last row
      {3, {1}, 1, {"/0/", "/2/"}},    // the middle row: the row that moved up
      {3, {0, 2}, 0, {"/1/"}},        // the last deletion counts
      {2, {0, 1}, std::nullopt, {}},  // nothing left
      {2, {}, std::nullopt, {"/0/", "/1/"}},
  };
  for (const TRemoveCase& c : cases) {
    std::vector<TFolderEntry> rows;
    for (size_t i = 0; i < c.rows; ++i) AddFolder(rows, "/" + std::to_string(i));
    EXPECT_EQ(RemoveFolders(rows, c.selected), c.select);
    std::vector<std::string> left;
    for (const TFolderEntry& e : rows) left.push_back(e.Path);
    EXPECT_EQ(left, c.left);
  }

  struct TToggleCase {
    std::vector<bool> before, after;
  };
  const TToggleCase toggles[] = {
      {{false, true, true}, {false, false, false}},
      {{true, false, true}, {true, true, true}},
      {{false, false, false}, {true, true, true}},
      {{true}, {false}},
  };
  for (const TToggleCase& t : toggles) {
    std::vector<TFolderEntry> rows;
    for (size_t i = 0; i < t.before.size(); ++i) {
      rows.push_back({"/" + std::to_string(i) + "/", 0});
      SetFolderOption(rows.back(), kFolderBitNoSelfScan, t.before[i]);
      SetFolderOption(rows.back(), kFolderBitNoAutoCheck, true);  // the other bit is left alone
    }
    ToggleFolderOption(rows, kFolderBitNoSelfScan);
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(FolderOption(rows[i], kFolderBitNoSelfScan), t.after[i]);
      EXPECT_TRUE(FolderOption(rows[i], kFolderBitNoAutoCheck));
    }
  }
}

// Compare Folders: targets inside the source are not added, folders compare as folders (a typed
// source without "/" is no prefix of a longer sibling's name), and the scan's list puts the
// source first with both options on.
TEST(FolderListEdits, CompareFolders) {
  test::TTempDir dir;
  const std::string music = dir / "Music", music2 = dir / "Music2", pop = dir / "Music/Pop";
  for (const std::string& f : {music2, pop}) std::filesystem::create_directories(f);
  std::vector<std::string> targets;
  EXPECT_FALSE(AddCompareTarget(targets, music, pop));  // inside the source
  EXPECT_TRUE(AddCompareTarget(targets, music, music2));
  EXPECT_FALSE(AddCompareTarget(targets, music, music2 + "/"));  // listed
  EXPECT_EQ(targets, std::vector<std::string>{music2 + "/"});

  const std::vector<std::pair<std::pair<std::string, std::vector<std::string>>, std::string>>
      cases = {
          {{" ", {music2}}, "Please select source and target folders."},
          {{music, {}}, "Please select source and target folders."},
          {{dir / "gone", {music2}}, "Source folder doesn't exist."},
          {{music, {dir / "gone/"}}, "Target folder " + (dir / "gone/") + " doesn't exist."},
          {{pop, {music + "/"}}, "Source and target folders cannot be subfolders of each other."},
          {{music, {pop}}, "Source and target folders cannot be subfolders of each other."},
          {{music, {music2 + "/"}}, ""},  // typed without "/": still not Music2's parent
      };
  for (const auto& [folders, problem] : cases)
    EXPECT_EQ(CompareFoldersProblem(folders.first, folders.second), problem) << folders.first;

  const std::vector<TFolderEntry> list =
      CompareFolderList(music, {music2 + "/", pop + "/", music2 + "/"});
  ASSERT_EQ(list.size(), 3u);  // a target listed twice once
  EXPECT_EQ(list[0].Path, music + "/");
  EXPECT_EQ(list[0].Options, 3);
  EXPECT_EQ(list[1].Path, music2 + "/");
  EXPECT_EQ(list[1].Options, 0);
}

TEST(ProgressView, TextsByPhase) {
  const std::string title = "Sonvera 0.1.0.0 (64-bit)";
  using In = TProgressView::TInput;
  struct Case {
    In in;
    std::optional<std::string> status, caption, tray;
    std::optional<int> position;
  };
  const Case cases[] = {
      {In{false, 0, 0, 0, 5, 0}, "Building files list... (5 files)", {}, {}, {}},
      // 3 of 8 is 37.5 %: halves go to the even neighbour.
      {In{false, 1, 3, 4, 0, 8}, "Preprocessing files...(38%)",
       "(38% done) - " + title + " - Press ESC to abort", "38% done", 3},
      {In{false, 2, 6, 4, 0, 8}, "Comparing files... (75%)",
       "(75% done) - " + title + " - Press ESC to abort", "75% done", 6},
      {In{false, 1, 0, 0, 0, 0}, {}, {}, {}, 0},  // nothing counted yet
      {In{false, 3, 8, 4, 0, 8}, {}, "(100% done) - " + title, "100% done", 0},
      {In{true, 2, 6, 4, 0, 8}, {}, {}, {}, {}},  // stopping: the texts stay
  };
  for (const Case& c : cases) {
    const TProgressView v = TProgressView::For(c.in, title);
    EXPECT_EQ(v.StatusText, c.status) << c.in.Phase;
    EXPECT_EQ(v.Caption, c.caption) << c.in.Phase;
    EXPECT_EQ(v.TrayHint, c.tray) << c.in.Phase;
    EXPECT_EQ(v.BarPosition, c.position) << c.in.Phase;
  }
  EXPECT_EQ(TProgressView::For(In{false, 3, 0, 0, 0, 0}, title).BarMaximum, 100);
}

TEST(ShardedBatch, ShardsAreKOfN) {
  const TShard s = ParseShard("3/7");
  EXPECT_EQ(s.Index, 2u);
  EXPECT_EQ(s.Count, 7u);
  EXPECT_TRUE(s.Takes(9) && !s.Takes(10));
  for (const char* wrong : {"0/3", "4/3", "1/0", "3", "/3", "1/", "a/b", "1/3x", "-1/3", ""})
    EXPECT_THROW(ParseShard(wrong), std::invalid_argument) << wrong;
}

// A part file reads back as written; any changed byte and any cut is refused, never misread.
TEST(ShardedBatch, PartFilesRoundTripAndRefuseDamage) {
  TComparePart part;
  part.Shard = {1, 3};
  part.Similarity = 72.5f;
  part.Tolerant = true;
  part.TargetsListed = true;
  part.Sources = {{"/m/a.mp3", "/real/a.mp3"}, {"/m/\xe9t\xe9.flac", ""}};
  part.Targets = {{"/m/b.ogg", "/m/b.ogg"}};
  part.Rows = {{32, {{0, 0.875f}}}, {40, {{0, 1.0f}, {0, 0.71f}}}};
  std::string bytes;
  part.EncodeTo(bytes);
  TComparePart back;
  back.DecodeFrom(bytes);
  EXPECT_EQ(back.Shard.Index, 1u);
  EXPECT_EQ(back.Shard.Count, 3u);
  EXPECT_EQ(back.Similarity, 72.5f);
  EXPECT_TRUE(back.Tolerant && back.TargetsListed);
  EXPECT_EQ(back.Sources, part.Sources);
  EXPECT_EQ(back.Targets, part.Targets);
  EXPECT_EQ(back.Rows, part.Rows);
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::string damaged = bytes;
    damaged[i] = char(damaged[i] ^ 0x10);
    EXPECT_THROW(TComparePart().DecodeFrom(damaged), std::runtime_error) << "byte " << i;
    EXPECT_THROW(TComparePart().DecodeFrom(std::string_view(bytes).substr(0, i)),
                 std::runtime_error)
        << "cut at " << i;
  }
  // A part made by hand, its check recomputed: a score or threshold no run can make is refused.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const auto& [similarity, score] : std::vector<std::pair<float, float>>{
           {72.5f, nan}, {72.5f, -5.0f}, {72.5f, 1.5f}, {nan, 0.9f}}) {
    TComparePart crafted = part;
    crafted.Similarity = similarity;
    crafted.Rows[0].second[0].Score = score;
    std::string made;
    crafted.EncodeTo(made);
    EXPECT_THROW(TComparePart().DecodeFrom(made), std::runtime_error) << similarity << " " << score;
  }
}

}  // namespace
}  // namespace sonvera
