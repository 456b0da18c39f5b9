// The session without a window: new, open, save, save as, the autosave, the recent list and the
// project opened at start, the caption and when changes would be lost.
#include <gtest/gtest.h>

#include <filesystem>

#include "ResultGroups.h"
#include "TestSupport.h"
#include "base/ProgramValues.h"
#include "persist/TSettings.h"
#include "platform/Registry.h"
#include "session/AfterScan.h"
#include "session/TSession.h"

namespace sonvera {
namespace {

namespace fs = std::filesystem;

class TNoQuestions : public ICacheQuestions {
 public:
  void Error(const std::string&) override {}
  bool Confirm(const std::string&) override { return true; }
  std::optional<std::string> AskCacheName() override { return std::nullopt; }
};

class SessionTest : public testing::Test {
 protected:
  SessionTest() : home_("HOME", tmp_ / "home"), config_("XDG_CONFIG_HOME", tmp_ / "config") {
    fs::create_directories(tmp_ / "home/Documents");
    settings_.CacheName = "Default";
  }
  // One group of two files in the finder.
  static void Results(TSession& session) {
    TDFinder& finder = session.Finder();
    finder.FolderList = {{"/music/", 0}};
    test::AddResultGroup(finder, {{.Path = "/music/a.mp3", .Similarity = 0.9f},
                                  {.Path = "/music/b.mp3", .Similarity = 0.9f}});
    finder.NumberGroups();
  }

  test::TTempDir tmp_;
  test::TScopedEnv home_, config_;
  platform::TRegistry registry_{tmp_ / "user.reg"};
  TSettings settings_{registry_};
  TNoQuestions questions_;
};

TEST_F(SessionTest, NewSaveOpenAndTheCaption) {
  TSession session(registry_, settings_, questions_);
  EXPECT_TRUE(session.Untitled());
  EXPECT_EQ(session.Caption(), AppTitle() + " - [untitled.svpf] *");
  EXPECT_FALSE(session.ChangesWouldBeLost());  // nothing to lose yet
  Results(session);
  EXPECT_TRUE(session.ChangesWouldBeLost());
  EXPECT_EQ(session.SaveQuestion(), "Save changes to untitled.svpf?");

  const std::string path = tmp_ / "p.svpf";
  session.SaveAs(path);
  EXPECT_FALSE(session.Modified());
  EXPECT_EQ(session.Caption(), AppTitle() + " - [" + path + "]");
  EXPECT_FALSE(session.ChangesWouldBeLost());
  EXPECT_EQ(session.Recent().Files(), std::vector<std::string>{path});

  session.New();
  EXPECT_TRUE(session.Finder().Groups().empty());
  EXPECT_TRUE(session.Finder().FolderList.empty());
  EXPECT_TRUE(session.Untitled());
  EXPECT_EQ(session.Project().CacheName, "Default");

  session.Open(path);
  EXPECT_EQ(session.Finder().Groups().size(), 1u);
  EXPECT_FALSE(session.Modified());
  EXPECT_THROW(session.Open(tmp_ / "missing.svpf"), std::exception);
  EXPECT_EQ(session.Project().ProjectPath, path);  // what was open stays named

  // A save to a folder that is gone fails and keeps the project modified.
  session.SetModified(true);
  EXPECT_THROW(session.SaveAs(tmp_ / "gone/p.svpf"), std::exception);
  EXPECT_TRUE(session.Modified());
}

TEST_F(SessionTest, AutosaveRecentListAndTheProjectAtStart) {
  const std::string first = tmp_ / "first.svpf";
  {
    TSession session(registry_, settings_, questions_);
    Results(session);
    session.SaveAs(first);
    const std::string autosaved = session.AutoSave();
    EXPECT_EQ(autosaved, tmp_ / "home/Documents/Sonvera_AutoSave.svpf");
    EXPECT_TRUE(fs::exists(autosaved));
  }
  // The list was stored as it changed: a new session reads it.
  TSession session(registry_, settings_, questions_);
  const std::string autosaved = tmp_ / "home/Documents/Sonvera_AutoSave.svpf";
  EXPECT_EQ(session.Recent().Files(), (std::vector<std::string>{autosaved, first}));

  settings_.LoadLastProject = false;
  EXPECT_EQ(session.ProjectAtStart(""), std::nullopt);
  EXPECT_EQ(session.ProjectAtStart("/x.svpf"), "/x.svpf");  // named on the command line
  settings_.LoadLastProject = true;
  EXPECT_EQ(session.ProjectAtStart(""), autosaved);
  fs::remove(autosaved);
  EXPECT_EQ(session.ProjectAtStart(""), std::nullopt);

  EXPECT_EQ(session.ChooseRecent(0), std::nullopt);  // gone: dropped
  EXPECT_EQ(session.ChooseRecent(0), first);
  TSession again(registry_, settings_, questions_);
  EXPECT_EQ(again.Recent().Files(), std::vector<std::string>{first});
}

// Before a scan the chosen cache must be usable; it becomes the setting.
TEST_F(SessionTest, AScanStartsOnlyWithAUsableCache) {
  settings_.CacheFolder = tmp_ / "caches/";
  TSession session(registry_, settings_, questions_);
  session.Caches().Fill(settings_.CacheName, session.Project().CacheName);
  session.Project().CacheName = "mine";
  EXPECT_TRUE(session.PrepareScan(true));
  EXPECT_EQ(settings_.CacheName, "mine");
  EXPECT_TRUE(fs::exists(tmp_ / "caches/mine.idx"));  // its index can be written

  // A cache folder that cannot be made (a file is in the way) stops an audio scan only.
  test::WriteFile(tmp_ / "blocked", "x");
  settings_.CacheFolder = tmp_ / "blocked/";
  TSession blocked(registry_, settings_, questions_);
  blocked.Project().CacheName = "mine";
  EXPECT_FALSE(blocked.PrepareScan(true));
  EXPECT_TRUE(blocked.PrepareScan(false));
}

// What the end of a scan may do to the computer, and the countdown's words.
TEST(AfterScan, ChecksAndCountdownText) {
  const auto only = [](TSystemAction allowed) {
    return [allowed](TSystemAction a) { return a == allowed; };
  };
  const TCanDo nothing = [](TSystemAction) { return false; };
  for (const int choice : {asDisplayResults, asSaveAndDisplay, asSaveAndClose})
    EXPECT_EQ(AfterScanProblem(choice, nothing), "");
  EXPECT_EQ(AfterScanProblem(asSaveAndStandBy, only(TSystemAction::Hibernate)),
            "Stand-by is not supported on this system!\r\nPlease change the after scan setting.");
  EXPECT_EQ(AfterScanProblem(asSaveAndHibernate, nothing),
            "Hibernate is not supported on this system!\r\nPlease change the after scan setting.");
  EXPECT_EQ(AfterScanProblem(asSaveAndShutdown, only(TSystemAction::LogOff)),
            "You don't have permissions to log-off or shutdown the system!\r\nPlease change the "
            "after scan setting.");
  EXPECT_EQ(AfterScanProblem(asSaveAndLogOff, only(TSystemAction::LogOff)), "");
  EXPECT_EQ(AfterScanProblem(asSaveAndStandBy, only(TSystemAction::StandBy)), "");

  EXPECT_EQ(CountdownText(asSaveAndShutdown, "Save project and Shutdown Computer", 30),
            "You have set the 'After scan' option to \r\n'Save project and Shutdown Computer'"
            "\r\n\r\nSystem shut down after 30 sec...\r\n\r\nPress Cancel button to abort.");
  EXPECT_NE(CountdownText(asSaveAndClose, "x", 7).find("Program will close after 7 sec..."),
            std::string::npos);
}

}  // namespace
}  // namespace sonvera
