// The dialogs a user opens from the main window: Options (its three pages, OK and Cancel), with
// what the window does after them.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QTextBrowser>
#include <QToolBar>

#include <algorithm>
#include <filesystem>

#include <QMenu>
#include <QSystemTrayIcon>
#include "AudioFixtures.h"
#include "GuiTestSupport.h"
#include "ResultGroups.h"
#include "TestSupport.h"
#include "base/ProgramValues.h"
#include "engine/TPauseGate.h"
#include "persist/TSettings.h"
#include "platform/Registry.h"
#include "results/ResultColumns.h"
#include "session/AfterScan.h"
#include "ui/LimitRows.h"
#include "ui/ListBoxes.h"
#include "ui/PlatformTools.h"
#include "ui/TBrowseForFoldersForm.h"
#include "ui/TCompareFoldersForm.h"
#include "ui/TCountdownForm.h"
#include "ui/TFilterForm.h"
#include "ui/TFolderPanel.h"
#include "ui/THelpWindow.h"
#include "ui/TMainForm.h"
#include "ui/TOptionsForm.h"
#include "ui/TResultsPanel.h"
#include "ui/TTray.h"

namespace sonvera::ui {
namespace {

namespace fs = std::filesystem;

class DialogsTest : public test::TWindowTest {
 protected:
  std::unique_ptr<TMainForm> Form() {
    auto form = std::make_unique<TMainForm>(registry_);
    form->show();
    return form;
  }
  // Opens Options on the window; edit changes it, then OK (or Cancel).
  static QString& Folder() {
    static QString folder;
    return folder;
  }
  static void WithOptions(TMainForm& form, const std::function<void(TOptionsForm&)>& edit,
                          bool ok = true) {
    test::RecordedBoxes().OnDialog = [&](QDialog& d) {
      // A folder picker inside the dialog takes the folder the test names.
      if (auto* files = qobject_cast<QFileDialog*>(&d)) {
        files->selectFile(Folder());
        return int(QDialog::Accepted);
      }
      auto& options = dynamic_cast<TOptionsForm&>(d);
      edit(options);
      if (ok)
        options.accept();
      else
        options.reject();
      return options.result();
    };
    form.ShowOptions();
    test::RecordedBoxes().OnDialog = nullptr;
  }
};

TEST_F(DialogsTest, OptionsFileTypesNeedOne) {
  auto form = Form();
  auto& boxes = test::RecordedBoxes();
  WithOptions(*form, [](TOptionsForm& options) {
    auto* types = options.findChild<QListWidget*>("FileTypesListBox");
    ASSERT_EQ(types->count(), kImageTypeCount);
    for (int i = 0; i < types->count(); ++i) types->item(i)->setCheckState(Qt::Unchecked);
  });
  EXPECT_EQ(boxes.Texts(), std::vector<QString>{"At least one file type should be selected.\r\n"
                                                "MP3 format is now automatically selected."});
  TSettings stored(registry_);  // what was saved
  EXPECT_EQ(stored.FileTypes, 1u << itMP3);
  EXPECT_EQ(registry_.Read(RegistryRoot() + "Settings", "itMP3")->AsDword(), 1u);
  EXPECT_EQ(registry_.Read(RegistryRoot() + "Settings", "itWAV")->AsDword(), 0u);
}

// The Playlists page: the folders added there are stored with the settings; with re-pointing
// off they cannot be edited.
TEST_F(DialogsTest, OptionsPlaylistFolders) {
  auto form = Form();
  const std::string lists = tmp_ / "Playlists";
  fs::create_directories(lists);
  test::RecordedBoxes().OnDialog = [&](QDialog& d) {
    if (auto* browser = qobject_cast<TBrowseForFoldersForm*>(&d)) {
      browser->FolderEdit().setText(QString::fromStdString(lists));
      browser->GotoButtonClick();
      browser->OKButtonClick();
      return browser->result();
    }
    auto& options = dynamic_cast<TOptionsForm&>(d);
    auto* repoint = options.findChild<QCheckBox*>("RepointPlaylists");
    EXPECT_TRUE(repoint->isChecked());
    options.PlaylistFolders().AddFolderClick();
    repoint->setChecked(false);
    EXPECT_FALSE(options.PlaylistFolders().isEnabled());
    repoint->setChecked(true);
    EXPECT_TRUE(options.PlaylistFolders().isEnabled());
    options.accept();
    return options.result();
  };
  form->ShowOptions();
  test::RecordedBoxes().OnDialog = nullptr;
  EXPECT_EQ(form->Settings().PlaylistFolders, std::vector<std::string>{lists + "/"});
  EXPECT_EQ(TSettings(registry_).PlaylistFolders, std::vector<std::string>{lists + "/"});
}

TEST_F(DialogsTest, OptionsColumnsCacheFolderAndCancel) {
  auto form = Form();
  test::AddResultGroup(form->Finder(), {{.Path = "/m/a.mp3"}, {.Path = "/m/b.mp3"}});
  form->Results().Fill(TResultsPanel::TFill::None);
  const std::string chosen = tmp_ / "caches";
  fs::create_directories(chosen);
  WithOptions(*form, [&](TOptionsForm& options) {
    options.findChild<QCheckBox*>("ColSimilarity")->setChecked(false);
    options.findChild<QCheckBox*>("AColGroup")->setChecked(true);
    options.findChild<QCheckBox*>("PreserveGroupOrder")->setChecked(false);
    // The browse button's folder comes without a trailing "/".
    Folder() = QString::fromStdString(chosen);
    options.CacheFolderButtonClick();
    EXPECT_EQ(options.findChild<QLineEdit*>("CacheFolder")->text().toStdString(), chosen + "/");
  });
  TSettings& s = form->Settings();
  EXPECT_EQ(uint32_t(s.Columns), 0x7FFFFFFFu & ~(1u << rcSimilarity));  // other bits kept
  EXPECT_EQ(uint32_t(s.ColumnsAutoSize), 2u | 1u << rcGroup);
  EXPECT_TRUE(form->Results().View().isColumnHidden(rcSimilarity));
  EXPECT_FALSE(s.PreserveGroupOrder);
  EXPECT_EQ(s.CacheFolder, chosen + "/");
  EXPECT_TRUE(TSettings(registry_).CacheFolder == chosen + "/");  // saved

  // Cancel after changes: nothing moves, in the window or the registry.
  const auto before = fs::last_write_time(tmp_ / "user.reg");
  WithOptions(
      *form,
      [](TOptionsForm& options) {
        options.findChild<QCheckBox*>("ColSimilarity")->setChecked(true);
        options.findChild<QCheckBox*>("LoadLastProject")->setChecked(false);
      },
      false);
  EXPECT_TRUE(form->Results().View().isColumnHidden(rcSimilarity));
  EXPECT_TRUE(s.LoadLastProject);
  EXPECT_TRUE(TSettings(registry_).LoadLastProject);
  EXPECT_EQ(fs::last_write_time(tmp_ / "user.reg"), before);
}

// The toolbar's Filter: switching it on opens the criteria; OK keeps them and the filter on,
// Cancel switches it off and keeps the stored criteria; a click while on switches it off.
TEST_F(DialogsTest, FilterToggleOkCancelAndReset) {
  auto form = Form();
  auto& boxes = test::RecordedBoxes();
  QAction* filter = nullptr;
  for (QAction* a : form->findChild<QToolBar*>("ToolBar")->actions())
    if (a->text() == "Filter") filter = a;
  ASSERT_NE(filter, nullptr);
  const std::string folder = tmp_ / "skip me";
  fs::create_directories(folder);

  // OK with a folder, an extension, a size limit, words and "Include only matches".
  boxes.OnDialog = [&](QDialog& d) {
    if (auto* browser = qobject_cast<TBrowseForFoldersForm*>(&d)) {
      browser->FolderEdit().setText(QString::fromStdString(folder));
      browser->GotoButtonClick();
      browser->OKButtonClick();
      return browser->result();
    }
    auto& form = dynamic_cast<TFilterForm&>(d);
    form.Folders().AddFolderClick();
    EXPECT_TRUE(form.Extensions().AddExtension(" *.xyz "));
    EXPECT_FALSE(form.Extensions().AddExtension("*.MP3"));  // listed already
    for (auto* box : form.Files().findChildren<QCheckBox*>())
      if (box->text() == "File size smaller than:") box->setChecked(true);
    form.Files().Words().Box().setChecked(true);
    form.Files().Words().Edit().setText(" demo|live ");
    form.findChild<QRadioButton*>("IncludeOnlyMatches")->setChecked(true);
    form.accept();
    return form.result();
  };
  filter->trigger();
  EXPECT_TRUE(filter->isChecked());
  TSettings& s = form->Settings();
  EXPECT_TRUE(s.EnableFilter);
  EXPECT_EQ(s.FiltFolders, std::vector<std::string>{folder + "/"});
  EXPECT_EQ(s.FiltExcludeExtList, std::vector<std::string>{"*.xyz"});
  EXPECT_TRUE(s.Filter.SmallerOn);
  EXPECT_TRUE(s.Filter.WordsOn);
  EXPECT_EQ(s.FiltExcludeFileNameWordsList, (std::vector<std::string>{"demo", "live"}));
  EXPECT_EQ(s.FilterMode, TFilterMode::IncludeOnly);
  EXPECT_EQ(TSettings(registry_).FiltFolders, s.FiltFolders);  // saved

  // A click while on switches it off, without the dialog.
  boxes.Dialogs.clear();
  filter->trigger();
  EXPECT_FALSE(filter->isChecked());
  EXPECT_FALSE(s.EnableFilter);
  EXPECT_TRUE(boxes.Dialogs.empty());

  // Reset then Cancel: off again, nothing stored.
  boxes.OnDialog = [&](QDialog& d) {
    auto& form = dynamic_cast<TFilterForm&>(d);
    form.ResetClick();
    EXPECT_EQ(form.Folders().List().count(), 0);
    form.reject();
    return form.result();
  };
  filter->trigger();
  EXPECT_FALSE(filter->isChecked());
  EXPECT_FALSE(s.EnableFilter);
  EXPECT_EQ(s.FiltFolders, std::vector<std::string>{folder + "/"});
  EXPECT_TRUE(s.Filter.SmallerOn);

  // Reset then OK: every criterion off.
  boxes.OnDialog = [&](QDialog& d) {
    auto& form = dynamic_cast<TFilterForm&>(d);
    form.ResetClick();
    form.accept();
    return form.result();
  };
  filter->trigger();
  EXPECT_TRUE(s.EnableFilter);
  EXPECT_TRUE(s.FiltFolders.empty());
  EXPECT_TRUE(s.FiltExcludeExt.empty());
  EXPECT_FALSE(s.Filter.SmallerOn || s.Filter.WordsOn);
  EXPECT_EQ(s.FilterMode, TFilterMode::Exclude);
}

TEST_F(DialogsTest, CompareFoldersChecksThenScans) {
  auto form = Form();
  auto& boxes = test::RecordedBoxes();
  const std::string music = tmp_ / "Music", inside = tmp_ / "Music/New";
  std::vector<std::string> targets;
  for (const char* t : {"A", "B", "C"}) targets.push_back(tmp_ / t);
  for (const std::string& f : targets) fs::create_directories(f);
  fs::create_directories(inside);
  form->Folders().AddFolderToList(QString::fromStdString(tmp_ / "A"));

  // Cancel: the folder list stays.
  boxes.OnDialog = [](QDialog& d) {
    d.reject();
    return d.result();
  };
  form->CompareFoldersClick();
  ASSERT_EQ(form->Finder().FolderList.size(), 1u);

  std::vector<std::string> picked;  // what the folder browser answers next
  boxes.OnDialog = [&](QDialog& d) {
    if (auto* browser = qobject_cast<TBrowseForFoldersForm*>(&d)) {
      for (const std::string& f : picked)
        browser->Model().setData(browser->Model().index(QString::fromStdString(f)), Qt::Checked,
                                 Qt::CheckStateRole);
      browser->OKButtonClick();
      return browser->result();
    }
    auto& compare = dynamic_cast<TCompareFoldersForm&>(d);
    compare.BrowseTargetClick();  // no source yet
    compare.accept();             // nothing chosen
    compare.Source().setText(QString::fromStdString(music));
    picked = {inside, targets[0], targets[1]};
    compare.BrowseTargetClick();
    picked = {targets[2], targets[0]};
    compare.BrowseTargetClick();
    EXPECT_EQ(compare.TargetFolders(),
              (std::vector<std::string>{targets[0] + "/", targets[1] + "/", targets[2] + "/"}));
    compare.accept();
    return compare.result();
  };
  form->CompareFoldersClick();
  EXPECT_EQ(boxes.Texts(), (std::vector<QString>{"Select valid source folder first.",
                                                 "Please select source and target folders."}));
  const std::vector<TFolderEntry>& list = form->Finder().FolderList;
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].Path, music + "/");
  EXPECT_EQ(list[0].Options, 3);
  EXPECT_EQ(list[3].Path, targets[2] + "/");
  EXPECT_EQ(list[3].Options, 0);
  // The scan started at once (empty folders: it ends quickly).
  EXPECT_TRUE(test::WaitUntil([&] { return !form->Scanning(); }));
  EXPECT_TRUE(std::find(boxes.Dialogs.begin(), boxes.Dialogs.end(), "ScanSummaryForm") !=
              boxes.Dialogs.end());
}

// Help: every topic has its page, F1 in a dialog opens the dialog's page in one help window, the
// Help menu opens the contents, and "Go To Homepage" hands the project's page to the browser.
TEST_F(DialogsTest, HelpPagesAndHomepage) {
  ASSERT_FALSE(HelpFolder().isEmpty());
  for (const int topic :
       {kHelpContents, kHelpMainWindow, kHelpOptions, kHelpFilter, kHelpQuickCheck}) {
    THelpWindow* help = THelpWindow::Open(topic);
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->Browser().source().toLocalFile().endsWith(HelpPage(topic)));
    EXPECT_FALSE(help->Browser().documentTitle().isEmpty()) << HelpPage(topic).toStdString();
  }
  EXPECT_EQ(THelpWindow::Open(kHelpFilter), THelpWindow::Open(kHelpOptions));  // one window

  auto form = Form();
  // F1 in a modal dialog: the help window is the dialog's own, above it and not blocked by it.
  QWidget* helpParent = nullptr;
  test::RecordedBoxes().OnDialog = [&](QDialog& d) {
    d.setWindowModality(Qt::ApplicationModal);
    d.show();
    QTest::keyClick(&d, Qt::Key_F1);
    THelpWindow* shown = THelpWindow::Open(kHelpOptions);
    helpParent = shown->parentWidget();
    EXPECT_TRUE(shown->isVisible() && shown->isWindow());
    EXPECT_EQ(shown->Browser().documentTitle(), "Options");
    d.reject();
    return d.result();
  };
  form->ShowOptions();
  EXPECT_NE(helpParent, nullptr);
  EXPECT_NE(helpParent, form.get());
  THelpWindow* help = THelpWindow::Open(kHelpOptions);  // the dialog is gone: on its own again
  EXPECT_TRUE(help->isVisible());
  EXPECT_EQ(help->parentWidget(), nullptr);
  for (QAction* a : form->findChildren<QAction*>())
    if (a->text() == "Help") a->trigger();
  EXPECT_TRUE(help->Browser().source().toLocalFile().endsWith("index.html"));
  help->close();

  test::TRecordingTools tools;
  SetPlatformTools(&tools);
  for (QAction* a : form->findChildren<QAction*>())
    if (a->text() == "Go To Homepage") a->trigger();
  SetPlatformTools(nullptr);
  EXPECT_EQ(tools.Calls, QStringList{"browse " + QString::fromStdString(HomepageUrl())});
}

// After the scan: a choice the system does not allow stops the start; the countdown (its seconds
// shortened) carries the action out when it runs out, not when cancelled, and stays at 0 when
// the action is no longer allowed by then; "close application" closes the window.
TEST_F(DialogsTest, AfterScanCountdownAndActions) {
  test::TRecordingTools tools;
  SetPlatformTools(&tools);
  auto& boxes = test::RecordedBoxes();
  auto form = Form();
  form->SetCountdownTick(1);
  fs::create_directories(tmp_ / "empty");
  form->Folders().AddFolderToList(QString::fromStdString(tmp_ / "empty"));
  TSettings& s = form->Settings();

  tools.Can = false;
  s.AfterScan = asSaveAndStandBy;
  form->ActionStartScanExecute();
  EXPECT_FALSE(form->Scanning());
  EXPECT_EQ(boxes.Texts(), std::vector<QString>{"Stand-by is not supported on this system!\r\n"
                                                "Please change the after scan setting."});

  tools.Can = true;
  s.AfterScan = asSaveAndShutdown;
  QWidget elsewhere;  // the user looks at another window meanwhile
  elsewhere.show();
  elsewhere.activateWindow();
  ASSERT_TRUE(test::WaitUntil([&] { return elsewhere.isActiveWindow(); }));
  int shown = 0;
  boxes.OnDialog = [&](QDialog& d) {
    ++shown;
    return d.exec();  // the real countdown
  };
  form->ActionStartScanExecute();
  ASSERT_TRUE(test::WaitUntil([&] { return !form->Scanning() && shown == 1; }));
  EXPECT_EQ(tools.Powered, std::vector<TSystemAction>{TSystemAction::PowerOff});
  // Not the window in front: the desktop says the scan finished.
  EXPECT_EQ(tools.Notes, QStringList{"Sonvera: Scan finished. 0 duplicate groups found, 0 files."});
  EXPECT_TRUE(fs::exists(tmp_ / "home/Documents/Sonvera_AutoSave.svpf"));  // saved first
  EXPECT_TRUE(form->isVisible());

  // Cancelled: nothing happens.
  boxes.OnDialog = [&](QDialog& d) {
    ++shown;
    d.reject();
    return d.result();
  };
  form->ActionStartScanExecute();
  ASSERT_TRUE(test::WaitUntil([&] { return !form->Scanning() && shown == 2; }));
  EXPECT_EQ(tools.Powered.size(), 1u);

  // The system refuses when the time is up: the countdown closes and says why.
  tools.PowerError = "Access denied.";
  boxes.Clear();
  boxes.OnDialog = [&](QDialog& d) { return d.exec(); };
  TCountdownForm refused(asSaveAndLogOff, "Save project and Logoff Computer", nullptr, 1);
  refused.show();
  ASSERT_TRUE(test::WaitUntil([&] { return !refused.isVisible(); }));
  ASSERT_EQ(boxes.Shown.size(), 1u);
  EXPECT_EQ(boxes.Shown[0].Kind, TBoxKind::Error);
  EXPECT_EQ(boxes.Shown[0].Text, "The system did not log off: Access denied.");
  EXPECT_EQ(tools.Powered.back(), TSystemAction::LogOff);
  tools.Powered.pop_back();
  tools.PowerError.clear();
  boxes.OnDialog = nullptr;

  // No longer allowed when it runs out: it stays at 0 until Cancel.
  tools.Can = false;
  TCountdownForm stays(asSaveAndStandBy, "Save project and Stand-by Computer", nullptr, 1);
  stays.show();
  EXPECT_TRUE(test::WaitUntil([&] { return stays.Remaining() == 0; }));
  // The last tick made its check and did not close it (both happen in the same tick).
  EXPECT_TRUE(stays.isVisible());
  EXPECT_NE(stays.result(), QDialog::Accepted);
  EXPECT_TRUE(stays.Text().contains("System stand-by after 0 sec..."));
  stays.reject();
  EXPECT_EQ(tools.Powered.size(), 1u);

  // "Save project and close application": the window closes after the countdown.
  tools.Can = true;
  s.AfterScan = asSaveAndClose;
  boxes.OnDialog = [&](QDialog& d) { return d.exec(); };
  form->ActionStartScanExecute();
  EXPECT_TRUE(test::WaitUntil([&] { return !form->isVisible(); }));
  SetPlatformTools(nullptr);
}

// The notification-area icon and the dock progress during a scan; minimizing without a
// notification area; "Exit" from the icon's menu asks about the running scan.
TEST_F(DialogsTest, TrayAndDockProgress) {
  test::TRecordingTools tools;
  SetPlatformTools(&tools);
  auto& boxes = test::RecordedBoxes();
  auto form = Form();
  TTray& tray = form->Tray();
  QStringList items;
  for (QAction* a : tray.Menu().actions()) items << (a->isSeparator() ? "-" : a->text());
  EXPECT_EQ(items, (QStringList{"Start Scan", "Pause", "-", "Restore", "-", "Exit"}));
  EXPECT_FALSE(tray.Menu().actions()[1]->isEnabled());  // Pause while idle

  // A scan held at the pause gate: the icon turns until paused, the dock shows progress.
  const std::string music = tmp_ / "music/";
  fs::create_directories(music);
  test::WriteRecording(music + "one.wav", 1, 33);
  form->Folders().AddFolderToList(QString::fromStdString(music));
  form->PauseGate().Pause();
  form->ActionStartScanExecute();
  ASSERT_TRUE(form->Scanning());
  EXPECT_TRUE(tray.Turning());
  EXPECT_EQ(tray.Menu().actions()[0]->text(), "Stop Scan");
  ASSERT_FALSE(tools.Progress.empty());
  EXPECT_EQ(tools.Progress.front(), 0.0);

  // "Exit" during the scan: restored, asked, and No keeps it open.
  boxes.Answers.push_back(TBoxAnswer::No);
  tray.Menu().actions().back()->trigger();
  EXPECT_TRUE(test::WaitUntil([&] { return !boxes.Shown.empty(); }));
  EXPECT_EQ(boxes.Texts().back(), "Do you want to stop the current operation?");
  EXPECT_TRUE(form->isVisible());
  EXPECT_TRUE(form->Scanning());

  form->PauseGate().Resume();
  ASSERT_TRUE(test::WaitUntil([&] { return !form->Scanning(); }, std::chrono::seconds(60)));
  EXPECT_FALSE(tray.Turning());
  EXPECT_EQ(tray.Icon().toolTip(), "Sonvera");
  EXPECT_EQ(tools.Progress.back(), -1.0);  // the dock's progress hidden again

  // Without a notification area the window minimizes as usual, even with "MinimizeToTray".
  ASSERT_FALSE(TTray::Available());
  form->Settings().MinimizeToTray = true;
  form->showMinimized();
  QCoreApplication::processEvents();
  EXPECT_FALSE(tray.HideWindow());
  EXPECT_FALSE(form->isHidden());
  // A window that went to the tray maximized comes back maximized, a normal one normal.
  for (const bool maximized : {true, false}) {
    tray.HideWindow(maximized);
    form->hide();
    tray.Restore();
    EXPECT_EQ(form->isMaximized(), maximized);
    EXPECT_TRUE(form->isVisible());
  }
  SetPlatformTools(nullptr);
}

}  // namespace
}  // namespace sonvera::ui
