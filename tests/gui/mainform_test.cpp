// The main window driven as a user drives it: scans of a generated folder, stopping, pausing,
// closing, the folder list, the folder browser, the cache selector and projects.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleTableInterface>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QToolBar>
#include <QTreeView>

#include <sys/stat.h>
#include <filesystem>
#include <map>

#include "AudioFixtures.h"
#include "GuiTestSupport.h"
#include "TestSupport.h"
#include "base/ProgramValues.h"
#include "engine/TPauseGate.h"
#include "persist/TSettings.h"
#include "persist/TWindowPlacement.h"
#include "platform/Registry.h"
#include "results/ResultColumns.h"
#include "results/TDFinder.h"
#include "results/TProject.h"
#include "ui/FormPlacement.h"
#include "ui/TAutoCheckPage.h"
#include "ui/TBrowseForFoldersForm.h"
#include "ui/TDupGridModel.h"
#include "ui/TFileActions.h"
#include "ui/TFolderPanel.h"
#include "ui/TMainForm.h"
#include "ui/TPreviewPanel.h"
#include "ui/TResultsPanel.h"
#include "ui/TScanSettingsPanel.h"
#include "ui/TScanSummaryForm.h"

namespace sonvera::ui {
namespace {

namespace fs = std::filesystem;

class MainFormTest : public test::TWindowTest {
 protected:
  // Two recordings, each with an identical copy: two groups of two.
  std::string Music() {
    const std::string folder = tmp_ / "music/";
    if (!fs::exists(folder)) {
      fs::create_directories(folder);
      test::WriteRecording(folder + "one.wav", 1, 33);
      test::WriteRecording(folder + "two.wav", 2, 33);
      fs::copy_file(folder + "one.wav", folder + "one copy.wav");
      fs::copy_file(folder + "two.wav", folder + "two copy.wav");
    }
    return folder;
  }

  std::unique_ptr<TMainForm> Form() {
    auto form = std::make_unique<TMainForm>(registry_);
    form->show();
    return form;
  }

  QString Status(TMainForm& form) { return form.findChild<QLabel*>("StatusText")->text(); }
  int Rows(TMainForm& form) { return form.findChild<QTableView*>("DupGrid")->model()->rowCount(); }
  QTableWidget& Folders(TMainForm& form) { return *form.findChild<QTableWidget*>("FoldersGrid"); }
  QComboBox& Caches(TMainForm& form) { return *form.findChild<QComboBox*>("DBComboBox"); }

  // Starts a scan and waits for its end; false when it did not end in time.
  bool Scan(TMainForm& form) {
    form.ActionStartScanExecute();
    return test::WaitUntil([&] { return !form.Scanning(); }, std::chrono::seconds(60));
  }

  // Starts a scan that holds at its first pause gate (before the first folder is listed).
  bool StartHeld(TMainForm& form) {
    form.PauseGate().Pause();
    form.ActionStartScanExecute();
    return form.Scanning() && test::WaitUntil([&] { return form.PauseGate().Holding() == 1; });
  }

  std::deque<std::string> names_;
};

TEST_F(MainFormTest, AWholeScanThroughTheWindow) {
  auto form = Form();
  auto& boxes = test::RecordedBoxes();
  QString summary;
  boxes.OnDialog = [&](QDialog& d) {
    if (auto* s = qobject_cast<TScanSummaryForm*>(&d)) summary = s->Text();
    return int(QDialog::Accepted);
  };
  form->Folders().AddFolderToList(QString::fromStdString(Music()));
  int completions = 0;
  QObject::connect(form.get(), &TMainForm::ScanCompleted, [&] { ++completions; });

  ASSERT_TRUE(StartHeld(*form));
  EXPECT_FALSE(form->findChild<QComboBox*>("CompareMethod")->isEnabled());  // running
  EXPECT_EQ(form->findChild<QPushButton*>("ScanButton")->text(), "Stop Scan");
  // The 100 ms display keeps going while the scan is held before its first folder.
  EXPECT_TRUE(test::WaitUntil([&] { return Status(*form) == "Building files list... (0 files)"; }));
  form->PauseGate().Resume();
  ASSERT_TRUE(test::WaitUntil([&] { return !form->Scanning(); }, std::chrono::seconds(60)));

  EXPECT_EQ(boxes.Dialogs, std::vector<QString>{"ScanSummaryForm"});
  EXPECT_EQ(summary, "Scan finished.\n\n2 duplicate groups found.\n4 duplicate files found.");
  EXPECT_EQ(Status(*form), "Scan finished.");
  EXPECT_TRUE(boxes.Shown.empty());
  EXPECT_EQ(Rows(*form), 4);
  // Auto check ran: of each pair of identical copies one is marked, one kept.
  EXPECT_TRUE(form->findChild<QLabel*>("DupListPanelCaption")
                  ->text()
                  .startsWith("Check the files you want to delete - 2 files checked"));
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(form->windowTitle(), QString::fromStdString(AppTitle()) + " - [untitled.svpf] *");
  EXPECT_EQ(form->findChild<QPushButton*>("ScanButton")->text(), "Start Scan");
  EXPECT_TRUE(form->findChild<QComboBox*>("CompareMethod")->isEnabled());
  EXPECT_TRUE(fs::exists(tmp_ / "data/Velorin/Sonvera/Default.idx"));       // the default cache
  EXPECT_FALSE(fs::exists(tmp_ / "home/Documents/Sonvera_AutoSave.svpf"));  // "AfterScan" 0

  // A screen reader reads the results through the grid's table interface.
  auto* grid = form->findChild<QTableView*>("DupGrid");
  QAccessibleInterface* table = QAccessible::queryAccessibleInterface(grid);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->text(QAccessible::Name), "Duplicates");
  ASSERT_NE(table->tableInterface(), nullptr);
  EXPECT_EQ(table->tableInterface()->rowCount(), 4);
  QAccessibleInterface* cell = table->tableInterface()->cellAt(0, 1);  // File Name
  ASSERT_NE(cell, nullptr);
  EXPECT_TRUE(cell->text(QAccessible::Name).endsWith(".wav"))
      << cell->text(QAccessible::Name).toStdString();
}

// Files the load could not use are named, with why, in the summary the user can copy from.
TEST_F(MainFormTest, FilesLeftOutAreNamedInTheSummary) {
  auto form = Form();
  auto& boxes = test::RecordedBoxes();
  QString summary;
  boxes.OnDialog = [&](QDialog& d) {
    if (auto* s = qobject_cast<TScanSummaryForm*>(&d)) summary = s->Text();
    return int(QDialog::Accepted);
  };
  const std::string folder = Music();
  test::WriteFile(folder + "empty.mp3", "");
  test::WriteFile(folder + "text.flac", "A text file, not a recording.\n");
  test::WriteRecording(folder + "short.wav", 3, 12);
  ASSERT_EQ(::mkfifo((folder + "pipe.mp3").c_str(), 0644), 0);  // never opened, never listed
  // Audio of types it does not scan, or of types switched off, is counted (a cover image is
  // not).
  for (const char* other : {"a.amr", "b.AMR", "c.m4b", "cover.jpg"})
    test::WriteFile(folder + other, "x");
  form->Folders().AddFolderToList(QString::fromStdString(folder));
  ASSERT_TRUE(Scan(*form));
  EXPECT_EQ(Rows(*form), 4);
  const QString line = "2 files could not be read, 1 file has less than 30 seconds of sound.";
  const QString unscanned = "3 files of types Sonvera does not scan: .amr, .m4b.";
  EXPECT_TRUE(
      summary.startsWith("Scan finished.\n\n2 duplicate groups found.\n4 duplicate files "
                         "found.\n\n" +
                         unscanned + "\n\n" + line + " They were left out:\n"))
      << summary.toStdString();
  for (const char* name : {"empty.mp3: the file is empty", "text.flac: its content is not audio",
                           "short.wav: shorter than 30 seconds"})
    EXPECT_TRUE(summary.contains(QString::fromStdString(folder + name))) << name;
  EXPECT_FALSE(summary.contains("pipe.mp3"));
  EXPECT_EQ(Status(*form), "Scan finished. " + line + " " + unscanned);
  // A scan that compares short files leaves out only those under 5 s.
  EXPECT_EQ(TScanSummaryForm::SkippedLine({{"a.wav", "shorter than 5 seconds", true}}, true),
            "1 file has less than 5 seconds of sound.");
}

// Among equal files the one kept does not depend on which finished loading first: the groups are
// sorted (here by file name) before the auto check, which keeps the last of equals.
TEST_F(MainFormTest, TheKeptCopyDoesNotDependOnLoadOrder) {
  const std::string folder = Music();
  // Equal in every respect auto check weighs, their dates too.
  for (const char* name : {"one copy.wav", "two.wav", "two copy.wav"})
    fs::last_write_time(folder + name, fs::last_write_time(folder + "one.wav"));
  for (int run = 0; run < 3; ++run) {
    auto form = Form();
    form->Folders().AddFolderToList(QString::fromStdString(folder));
    ASSERT_TRUE(Scan(*form));
    std::map<std::string, int> checked;
    for (int row = 0; row < form->Results().Model().rowCount(); ++row)
      checked[form->Results().Model().RecordAt(row)->FileName] =
          form->Results().Model().RecordAt(row)->CheckState;
    EXPECT_EQ(checked,
              (std::map<std::string, int>{
                  {"one copy.wav", 1}, {"one.wav", 0}, {"two copy.wav", 1}, {"two.wav", 0}}))
        << "run " << run;
  }
}

// Unsaved results and marks are not dropped without asking: Cancel keeps them, Save saves
// them first (Save As for an untitled project), Discard drops them; nothing to lose, no question.
TEST_F(MainFormTest, UnsavedResultsAreNotDroppedWithoutAsking) {
  auto form = Form();
  auto& boxes = test::RecordedBoxes();
  form->Folders().AddFolderToList(QString::fromStdString(Music()));
  ASSERT_TRUE(Scan(*form));
  boxes.Clear();
  boxes.Answers = {TBoxAnswer::Cancel};
  form->ActionNewScanExecute();
  ASSERT_EQ(boxes.Shown.size(), 1u);
  EXPECT_EQ(boxes.Shown[0].Kind, TBoxKind::SaveChanges);
  EXPECT_EQ(boxes.Shown[0].Text, "Save changes to untitled.svpf?");
  EXPECT_EQ(Rows(*form), 4);
  boxes.Answers = {TBoxAnswer::Cancel};
  EXPECT_FALSE(form->close());
  EXPECT_TRUE(form->isVisible());

  const std::string path = tmp_ / "kept.svpf";
  boxes.Answers = {TBoxAnswer::Yes};
  boxes.OnDialog = [&](QDialog& d) {
    if (auto* files = qobject_cast<QFileDialog*>(&d)) {
      files->selectFile(QString::fromStdString(path));
      return int(QDialog::Accepted);
    }
    return int(QDialog::Rejected);  // the folder browser New Project opens
  };
  form->ActionNewScanExecute();
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(Rows(*form), 0);
  boxes.Clear();
  form->ActionNewScanExecute();  // nothing to lose now
  EXPECT_TRUE(boxes.Shown.empty());

  ASSERT_TRUE(form->OpenProjectFile(QString::fromStdString(path)));
  const bool unchecked = form->Results().Model().RecordAt(0)->CheckState == 0;
  ASSERT_TRUE(form->Results().Model().setData(form->Results().Model().index(0, rcCheckBox),
                                              unchecked ? Qt::Checked : Qt::Unchecked,
                                              Qt::CheckStateRole));  // a mark by hand
  boxes.Clear();
  boxes.Answers = {TBoxAnswer::No};
  EXPECT_TRUE(form->close());  // Discard
  ASSERT_EQ(boxes.Shown.size(), 1u);
  EXPECT_EQ(boxes.Shown[0].Text, QString::fromStdString("Save changes to " + path + "?"));
}

// The keyboard's ways out and in: the menus open with Alt and their letter, the desktop's quit
// keys (not Ctrl+X, its Cut) leave but ask about unsaved results first, and the status line's
// message is what a screen reader reads.
TEST_F(MainFormTest, MenusQuitKeysAndTheStatusLineForScreenReaders) {
  auto form = Form();
  auto& boxes = test::RecordedBoxes();
  QStringList menus;
  for (QAction* a : form->menuBar()->actions()) menus << a->text();
  EXPECT_EQ(menus, (QStringList{"&File", "&Edit", "&Scan", "&Help"}));
  auto* exit = form->findChild<QAction*>("ActionExit");
  ASSERT_NE(exit, nullptr);
  EXPECT_EQ(exit->shortcuts(), QKeySequence::keyBindings(QKeySequence::Quit));
  EXPECT_FALSE(exit->shortcuts().contains(QKeySequence("Ctrl+X")));

  form->Folders().AddFolderToList(QString::fromStdString(Music()));
  ASSERT_TRUE(Scan(*form));
  boxes.Clear();
  boxes.Answers = {TBoxAnswer::Cancel};
  exit->trigger();
  ASSERT_EQ(boxes.Shown.size(), 1u);
  EXPECT_EQ(boxes.Shown[0].Kind, TBoxKind::SaveChanges);
  EXPECT_TRUE(form->isVisible());

  auto* status = form->findChild<QLabel*>("StatusText");
  ASSERT_TRUE(status->text().startsWith("Scan finished.")) << status->text().toStdString();
  EXPECT_EQ(status->accessibleName(), "Status: " + status->text());
  EXPECT_EQ(status->accessibleDescription(), status->text());
}

// The scan ends while "stop the scan?" is open (its completion runs in the box's loop): Yes must
// not stop a scan that is no longer there.
TEST_F(MainFormTest, AScanEndingDuringTheCloseQuestionIsNoCrash) {
  auto form = Form();
  auto& boxes = test::RecordedBoxes();
  form->Folders().AddFolderToList(QString::fromStdString(Music()));
  ASSERT_TRUE(StartHeld(*form));
  boxes.OnShow = [&](const test::TRecordingBoxes::TBox& box) {
    if (box.Text != "Do you want to stop the current operation?") return;
    form->PauseGate().Resume();
    EXPECT_TRUE(test::WaitUntil([&] { return !form->Scanning(); }, std::chrono::seconds(60)));
  };
  boxes.Answers = {TBoxAnswer::Yes, TBoxAnswer::No};  // stop; then discard the results
  EXPECT_TRUE(form->close());
  EXPECT_FALSE(form->Scanning());
  EXPECT_FALSE(form->Finder().Stop.stop_requested());
}

// A project's similarities mean what its method made them, whatever the method box shows now.
TEST_F(MainFormTest, SimilaritiesFollowTheResultsMethod) {
  {
    TDFinder finder;
    for (const char* name : {"/music/a.mp3", "/music/b.mp3"}) {
      finder.AddRecord(std::make_unique<TFileRecord>(name, false));
      finder.Files().back()->Duration = 40;
    }
    finder.AddMatch(0.955f, *finder.Files()[0], *finder.Files()[1], false);
    TProject project;
    project.SaveAs(tmp_ / "audio.svpf", finder);  // made by Audio Compare
  }
  auto form = Form();
  form->findChild<QComboBox*>("CompareMethod")->setCurrentIndex(cmIdentical);
  form->Settings().FindMode = cmIdentical;  // as the last scan, made with it, left it
  ASSERT_TRUE(form->OpenProjectFile(QString::fromStdString(tmp_ / "audio.svpf")));
  ASSERT_EQ(Rows(*form), 2);
  EXPECT_EQ(form->Results().Model().Results().CellText(form->Results().Model().Results().Rows()[1],
                                                       rcSimilarity),
            "95%");
}

// The Help button is in the same state idle and during a scan (greyed until the help pages
// exist), never the other way round.
TEST_F(MainFormTest, HelpIsTheSameIdleAndScanning) {
  auto form = Form();
  form->Folders().AddFolderToList(QString::fromStdString(Music()));
  auto* bar = form->findChild<QToolBar*>("ToolBar");
  QAction* help = nullptr;
  for (QAction* a : bar->actions())
    if (a->text() == "Help") help = a;
  ASSERT_NE(help, nullptr);
  const bool idle = bar->widgetForAction(help)->isEnabled();
  EXPECT_EQ(idle, help->isEnabled());
  ASSERT_TRUE(StartHeld(*form));
  EXPECT_EQ(bar->widgetForAction(help)->isEnabled(), idle);
  form->PauseGate().Resume();
  ASSERT_TRUE(test::WaitUntil([&] { return !form->Scanning(); }, std::chrono::seconds(60)));
  EXPECT_EQ(bar->widgetForAction(help)->isEnabled(), idle);
}

// A keyboard-only pass: from the folder list, Tab visits every control of the window in reading
// order, leaves both tables, goes round to the start, and reaches the Preview page's controls;
// the scan has its keys and menu entries.
TEST_F(MainFormTest, TheKeyboardReachesEveryControl) {
  auto form = Form();
  form->Folders().AddFolderToList(QString::fromStdString(Music()));
  ASSERT_TRUE(Scan(*form));
  QApplication::setActiveWindow(form.get());
  const auto name = [] {
    QWidget* w = QApplication::focusWidget();
    return w == nullptr                 ? QString("-")
           : !w->objectName().isEmpty() ? w->objectName()
                                        : w->accessibleName();
  };
  const auto tab = [&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); };
  form->findChild<QTableWidget*>("FoldersGrid")->setFocus();
  std::vector<QString> visited;
  for (int i = 0; i < 40 && (visited.empty() || name() != visited.front()); ++i) {
    visited.push_back(name());
    tab();
  }
  EXPECT_EQ(visited, (std::vector<QString>{"FoldersGrid",
                                           "AddFolderButton",
                                           "RemoveFolderButton",
                                           "ScanSubFolders",
                                           "CompareMethod",
                                           "SimilaritySpinEdit",
                                           "DBComboBox",
                                           "DeleteCacheButton",
                                           "AfterScan",
                                           "ScanButton",
                                           "DupGrid",
                                           "qt_tabwidget_tabbar",
                                           "KeepBestTrueQuality",
                                           "MarkLowerBitrateFiles",
                                           "MarkShorterDurEqualBitrate",
                                           "MarkSmallerFileSizes",
                                           "MarkOlderFiles",
                                           "MarkNewerFiles",
                                           "AutoCheckButton",
                                           "UncheckAllButton",
                                           "AdvancedButton",
                                           "PerformActionComboBox",
                                           "MoveToFolder",
                                           "Select target folder",
                                           "KeepFolderStructure",
                                           "DeleteEmptyFolders",
                                           "PerformActionButton"}));
  EXPECT_EQ(name(), "FoldersGrid");  // round again

  // The page tabs switch with the arrows; then Tab goes through the Preview page and on.
  auto* tabs = form->findChild<QTabBar*>("qt_tabwidget_tabbar");
  tabs->setFocus();
  QTest::keyClick(tabs, Qt::Key_Right);
  std::vector<QString> preview;
  for (int i = 0; i < 20 && name() != "FoldersGrid"; ++i) {
    tab();
    preview.push_back(name());
  }
  EXPECT_NE(std::find(preview.begin(), preview.end(), "TagsGrid"), preview.end());
  EXPECT_NE(std::find(preview.begin(), preview.end(), "ContPlayback"), preview.end());
  EXPECT_EQ(preview.back(), "FoldersGrid");  // and out of the tag table

  // Start, pause and stop from the keyboard, listed in the Scan menu.
  auto* scanMenu = form->findChild<QMenu*>("MenuScan");
  ASSERT_NE(scanMenu, nullptr);
  std::vector<QString> entries;
  for (QAction* a : scanMenu->actions())
    entries.push_back(a->text() + " " + a->shortcut().toString());
  EXPECT_EQ(entries, (std::vector<QString>{"Start Scan F5", "Stop Scan Esc", "Pause F6"}));
  form->PauseGate().Pause();
  QTest::keyClick(form.get(), Qt::Key_F5);
  ASSERT_TRUE(form->Scanning());
  EXPECT_TRUE(scanMenu->menuAction()->isEnabled());  // reachable while the scan runs
  QTest::keyClick(form.get(), Qt::Key_F6);
  EXPECT_TRUE(form->Paused());
  QTest::keyClick(form.get(), Qt::Key_Escape);
  EXPECT_TRUE(test::WaitUntil([&] { return !form->Scanning(); }));
}

TEST_F(MainFormTest, StartChecksAndAnsweringNoKeepTheResults) {
  auto form = Form();
  auto& boxes = test::RecordedBoxes();
  boxes.OnDialog = [](QDialog&) { return int(QDialog::Accepted); };
  form->ActionStartScanExecute();  // no folder
  ASSERT_EQ(boxes.Shown.size(), 1u);
  EXPECT_EQ(boxes.Shown[0].Caption, "Error");
  EXPECT_EQ(boxes.Shown[0].Text, "Please add at least one folder to scan.");
  EXPECT_FALSE(form->Scanning());

  form->Folders().AddFolderToList(QString::fromStdString(Music()));
  ASSERT_TRUE(Scan(*form));
  ASSERT_EQ(Rows(*form), 4);
  boxes.Clear();
  boxes.Answers = {TBoxAnswer::No};
  form->ActionStartScanExecute();
  ASSERT_EQ(boxes.Texts(), std::vector<QString>{"Starting a new scan will clear the current "
                                                "results.\r\nDo you want to continue?"});
  EXPECT_FALSE(form->Scanning());
  EXPECT_EQ(Rows(*form), 4);  // the results stay

  // With no folder left, the error comes first and the results stay too.
  Folders(*form).selectAll();
  form->Folders().RemoveFolderButtonClick();
  boxes.Clear();
  form->ActionStartScanExecute();
  EXPECT_EQ(boxes.Texts(), std::vector<QString>{"Please add at least one folder to scan."});
  EXPECT_EQ(Rows(*form), 4);
}

TEST_F(MainFormTest, StopDuringAScanAsksOnceAndSkipsSummaryAndAutoSave) {
  auto form = Form();
  auto& boxes = test::RecordedBoxes();
  form->findChild<QComboBox*>("AfterScan")->setCurrentIndex(1);
  form->Folders().AddFolderToList(QString::fromStdString(Music()));
  ASSERT_TRUE(StartHeld(*form));
  form->ActionStopScanExecute();
  EXPECT_EQ(Status(*form), "Aborted by user...");
  form->ActionStopScanExecute();  // the second press finds the stop under way: no question
  EXPECT_EQ(boxes.Texts(), std::vector<QString>{"Do you want to stop the current operation?"});
  ASSERT_TRUE(test::WaitUntil([&] { return !form->Scanning(); }));
  EXPECT_EQ(Status(*form), "Aborted by user.");
  EXPECT_TRUE(boxes.Dialogs.empty());  // no summary
  EXPECT_FALSE(fs::exists(tmp_ / "home/Documents/Sonvera_AutoSave.svpf"));
  EXPECT_EQ(Rows(*form), 0);
  EXPECT_FALSE(form->Finder().Stop.stop_requested());

  // Answering No to the question lets the scan run on.
  boxes.Clear();
  ASSERT_TRUE(StartHeld(*form));
  boxes.Answers = {TBoxAnswer::No};
  form->ActionStopScanExecute();
  EXPECT_FALSE(form->Finder().Stop.stop_requested());
  form->PauseGate().Resume();
  ASSERT_TRUE(test::WaitUntil([&] { return !form->Scanning(); }, std::chrono::seconds(60)));
  EXPECT_EQ(Rows(*form), 4);
}

TEST_F(MainFormTest, EscStopsOnlyARunningScan) {
  auto form = Form();
  auto& boxes = test::RecordedBoxes();
  QApplication::setActiveWindow(form.get());
  ASSERT_TRUE(test::WaitUntil([&] { return form->isActiveWindow(); }));
  QTest::keyClick(form.get(), Qt::Key_Escape);
  EXPECT_TRUE(boxes.Shown.empty());  // idle: nothing happens

  form->Folders().AddFolderToList(QString::fromStdString(Music()));
  ASSERT_TRUE(StartHeld(*form));
  QTest::keyClick(form.get(), Qt::Key_Escape);
  EXPECT_EQ(boxes.Texts(), std::vector<QString>{"Do you want to stop the current operation?"});
  ASSERT_TRUE(test::WaitUntil([&] { return !form->Scanning(); }));
  EXPECT_EQ(Status(*form), "Aborted by user.");
}

TEST_F(MainFormTest, PauseResumeAndPauseThenStop) {
  auto form = Form();
  auto& boxes = test::RecordedBoxes();
  boxes.OnDialog = [](QDialog&) { return int(QDialog::Accepted); };
  form->Folders().AddFolderToList(QString::fromStdString(Music()));
  auto* pause = form->findChild<QAction*>("PauseToolButton");
  EXPECT_FALSE(pause->isEnabled());  // idle

  ASSERT_TRUE(StartHeld(*form));
  EXPECT_TRUE(pause->isEnabled());
  form->PauseToolButtonClick();
  EXPECT_TRUE(form->Paused());
  EXPECT_EQ(pause->text(), "Resume");
  form->PauseToolButtonClick();
  EXPECT_FALSE(form->Paused());
  EXPECT_EQ(pause->text(), "Pause");
  EXPECT_FALSE(form->PauseGate().Paused());
  ASSERT_TRUE(test::WaitUntil([&] { return !form->Scanning(); }, std::chrono::seconds(60)));
  EXPECT_EQ(Rows(*form), 4);

  // Paused, then stopped: the scan is let go so that it can see the stop.
  ASSERT_TRUE(StartHeld(*form));
  form->PauseToolButtonClick();
  ASSERT_TRUE(form->Paused());
  form->ActionStopScanExecute();
  EXPECT_FALSE(form->PauseGate().Paused());
  EXPECT_FALSE(pause->isEnabled());
  ASSERT_TRUE(test::WaitUntil([&] { return !form->Scanning(); }));
  EXPECT_EQ(Status(*form), "Aborted by user.");
  EXPECT_EQ(pause->text(), "Pause");
}

TEST_F(MainFormTest, ClosingDuringAScanAsksThenWaitsForIt) {
  auto form = Form();
  auto& boxes = test::RecordedBoxes();
  form->Folders().AddFolderToList(QString::fromStdString(Music()));
  int completions = 0;
  QObject::connect(form.get(), &TMainForm::ScanCompleted, [&] { ++completions; });
  ASSERT_TRUE(StartHeld(*form));
  boxes.Answers = {TBoxAnswer::No};
  EXPECT_FALSE(form->close());
  EXPECT_TRUE(form->isVisible());
  EXPECT_TRUE(form->Scanning());
  EXPECT_TRUE(form->close());  // Yes: waits for the scan, then closes
  EXPECT_FALSE(form->Scanning());
  EXPECT_EQ(boxes.Texts(), (std::vector<QString>{"Do you want to stop the current operation?",
                                                 "Do you want to stop the current operation?"}));
  QCoreApplication::processEvents();
  EXPECT_EQ(completions, 0);  // the completion routine does not run
  EXPECT_TRUE(boxes.Dialogs.empty());
  EXPECT_FALSE(form->Finder().Stop.stop_requested());
  // The settings and the placement were saved on closing.
  EXPECT_TRUE(TWindowPlacement::Read(registry_, "MainForm").has_value());
}

TEST_F(MainFormTest, AfterScanSavesTheProjectAndShowsItsPath) {
  auto form = Form();
  auto& boxes = test::RecordedBoxes();
  boxes.OnDialog = [](QDialog&) { return int(QDialog::Accepted); };
  form->findChild<QComboBox*>("AfterScan")->setCurrentIndex(1);
  form->Folders().AddFolderToList(QString::fromStdString(Music()));
  ASSERT_TRUE(Scan(*form));
  const std::string saved = tmp_ / "home/Documents/Sonvera_AutoSave.svpf";
  EXPECT_TRUE(fs::exists(saved));
  EXPECT_TRUE(form->windowTitle().contains(QString::fromStdString(saved)));
  EXPECT_EQ(form->Project().ProjectPath, saved);
  EXPECT_EQ(boxes.Dialogs, std::vector<QString>{"ScanSummaryForm"});
}

TEST_F(MainFormTest, ProjectsSaveOpenAndFail) {
  auto form = Form();
  auto& boxes = test::RecordedBoxes();
  const std::string path = tmp_ / "saved";
  boxes.OnDialog = [&](QDialog& d) {
    if (auto* files = qobject_cast<QFileDialog*>(&d)) {
      files->selectFile(QString::fromStdString(path));
      return int(QDialog::Accepted);
    }
    return int(QDialog::Accepted);
  };
  form->Folders().AddFolderToList(QString::fromStdString(Music()));
  ASSERT_TRUE(Scan(*form));
  form->ActionSaveProjectExecute();  // untitled: Save As
  EXPECT_EQ(boxes.Dialogs.back(), "SaveProjectDialog");
  EXPECT_TRUE(fs::exists(path + ".svpf"));
  EXPECT_EQ(form->windowTitle(), QString::fromStdString(AppTitle() + " - [" + path + ".svpf]"));

  auto other = Form();
  ASSERT_TRUE(other->OpenProjectFile(QString::fromStdString(path + ".svpf")));
  EXPECT_EQ(Rows(*other), 4);
  ASSERT_EQ(Folders(*other).rowCount(), 1);
  EXPECT_EQ(Folders(*other).item(0, 2)->text().toStdString(), Music());
  EXPECT_FALSE(other->windowTitle().endsWith("*"));

  test::WriteFile(tmp_ / "broken.svpf", "not a project");
  boxes.Clear();
  EXPECT_FALSE(other->OpenProjectFile(QString::fromStdString(tmp_ / "broken.svpf")));
  ASSERT_EQ(boxes.Shown.size(), 1u);
  EXPECT_EQ(boxes.Shown[0].Caption, "Error");
  EXPECT_EQ(Rows(*other), 4);  // what was open stays

  // A project that names a cache outside the cache folder: "Default" instead, with a warning,
  // and the selector shows the cache the next scan uses.
  {
    TDFinder finder;
    TProject evil;
    evil.CacheName = "../../x";
    evil.SaveAs(tmp_ / "evil.svpf", finder);
  }
  boxes.Clear();
  ASSERT_TRUE(other->OpenProjectFile(QString::fromStdString(tmp_ / "evil.svpf")));
  ASSERT_EQ(boxes.Shown.size(), 1u);
  EXPECT_EQ(boxes.Shown[0].Caption, "Warning");
  EXPECT_TRUE(boxes.Shown[0].Text.startsWith("The project names the cache \"../../x\""));
  EXPECT_EQ(other->findChild<QComboBox*>("DBComboBox")->currentText(), "Default");
}

TEST_F(MainFormTest, RecentProjectsReopenAndTheLastOneAtStart) {
  auto& boxes = test::RecordedBoxes();
  const std::string first = tmp_ / "first.svpf", second = tmp_ / "rock & roll.svpf";
  {
    auto form = Form();
    boxes.OnDialog = [&](QDialog& d) {
      if (auto* files = qobject_cast<QFileDialog*>(&d)) {
        files->selectFile(QString::fromStdString(names_.front()));
        names_.pop_front();
      }
      return int(QDialog::Accepted);
    };
    names_ = {first, second};
    form->Folders().AddFolderToList(QString::fromStdString(Music()));
    ASSERT_TRUE(Scan(*form));
    form->ActionSaveAsProjectExecute();
    form->ActionSaveAsProjectExecute();
    EXPECT_EQ(form->RecentProjects().Files(), (std::vector<std::string>{second, first}));
    auto* reopen = form->findChild<QMenu*>("MenuFileReopen");
    ASSERT_EQ(reopen->actions().size(), 2);
    // "&" in a name is shown, not taken as the entry's key.
    EXPECT_EQ(reopen->actions()[0]->text().toStdString(), "&1  " + (tmp_ / "rock && roll.svpf"));
    // The list is stored as it changes (a crash before closing keeps it).
    platform::TRegistry stored(tmp_ / "user.reg");
    TMostRecentFiles list(stored, RegistryRoot());
    list.Load();
    EXPECT_EQ(list.Files(), (std::vector<std::string>{second, first}));
    form->close();
  }
  // The next start opens the most recent project ("LoadLastProject").
  boxes.Clear();
  {
    auto form = Form();
    ASSERT_TRUE(test::WaitUntil([&] { return Rows(*form) == 4; }));
    EXPECT_EQ(form->Project().ProjectPath, second);
    // An entry whose file is gone says so and leaves the menu.
    fs::remove(first);
    form->findChild<QMenu*>("MenuFileReopen")->actions()[1]->trigger();
    EXPECT_EQ(boxes.Texts(),
              std::vector<QString>{QString::fromStdString("File " + first + " doesn't exist!")});
    EXPECT_EQ(form->findChild<QMenu*>("MenuFileReopen")->actions().size(), 1);
  }
  // A project named at start is opened instead.
  auto other = std::make_unique<TMainForm>(registry_);
  fs::copy_file(second, tmp_ / "named.svpf");
  other->OpenAtStart(QString::fromStdString(tmp_ / "named.svpf"));
  other->show();
  ASSERT_TRUE(test::WaitUntil([&] { return Rows(*other) == 4; }));
  EXPECT_EQ(other->Project().ProjectPath, tmp_ / "named.svpf");
}

TEST_F(MainFormTest, FolderListAddRemoveOptionsAndDrops) {
  auto form = Form();
  QTableWidget& grid = Folders(*form);
  const std::string a = tmp_ / "a", b = tmp_ / "b", c = tmp_ / "c";
  for (const std::string& f : {a, b, c}) fs::create_directories(f);
  EXPECT_TRUE(form->Folders().AddFolderToList(QString::fromStdString(a)));
  EXPECT_TRUE(form->Folders().AddFolderToList(QString::fromStdString(b)));
  EXPECT_TRUE(form->Folders().AddFolderToList(QString::fromStdString(c)));
  EXPECT_FALSE(
      form->Folders().AddFolderToList(QString::fromStdString(a + "/")));  // listed: selected
  ASSERT_EQ(grid.rowCount(), 3);
  EXPECT_EQ(grid.currentRow(), 0);
  EXPECT_EQ(form->Finder().FolderList[1].Path, b + "/");

  // An option box sets its bit; a header click toggles the column.
  grid.item(1, 1)->setCheckState(Qt::Checked);
  EXPECT_EQ(form->Finder().FolderList[1].Options, 2);
  form->Folders().FoldersGridHeaderClick(1);  // (clear, checked, clear): all become checked
  for (int row = 0; row < 3; ++row) {
    EXPECT_EQ(grid.item(row, 1)->checkState(), Qt::Checked);
    EXPECT_EQ(form->Finder().FolderList[size_t(row)].Options, 2);
  }

  // Removing the middle row selects the row that moved into its place.
  grid.clearSelection();
  grid.selectRow(1);
  form->Folders().RemoveFolderButtonClick();
  ASSERT_EQ(grid.rowCount(), 2);
  EXPECT_EQ(grid.item(1, 2)->text().toStdString(), c + "/");
  EXPECT_EQ(grid.selectionModel()->selectedRows().size(), 1);
  EXPECT_EQ(grid.currentRow(), 1);

  // A dropped file is ignored; a dropped folder is added; nothing is added during a scan.
  const std::string d = tmp_ / "d";
  fs::create_directories(d);
  test::WriteFile(tmp_ / "file.mp3", "x");
  form->DropPaths({QString::fromStdString(tmp_ / "file.mp3"), QString::fromStdString(d)});
  ASSERT_EQ(grid.rowCount(), 3);
  EXPECT_EQ(grid.item(2, 2)->text().toStdString(), d + "/");

  form->Folders().AddFolderToList(QString::fromStdString(Music()));
  ASSERT_TRUE(StartHeld(*form));
  const std::string e = tmp_ / "e";
  fs::create_directories(e);
  form->DropPaths({QString::fromStdString(e)});
  EXPECT_EQ(grid.rowCount(), 4);
  EXPECT_FALSE(grid.isEnabled());
  form->PauseGate().Resume();
  ASSERT_TRUE(test::WaitUntil([&] { return !form->Scanning(); }, std::chrono::seconds(60)));
  EXPECT_TRUE(grid.isEnabled());
}

TEST_F(MainFormTest, AddThroughTheFolderBrowser) {
  auto form = Form();
  auto& boxes = test::RecordedBoxes();
  const std::string parent = tmp_ / "lib", child = tmp_ / "lib/.hidden";
  fs::create_directories(child);
  boxes.OnDialog = [&](QDialog& d) {
    auto* browser = qobject_cast<TBrowseForFoldersForm*>(&d);
    if (browser == nullptr) return int(QDialog::Rejected);
    TCheckableFolderModel& model = browser->Model();
    model.setData(model.index(QString::fromStdString(child)), Qt::Checked, Qt::CheckStateRole);
    model.setData(model.index(QString::fromStdString(parent)), Qt::Checked, Qt::CheckStateRole);
    browser->OKButtonClick();
    return browser->result();
  };
  form->Folders().AddFolderButtonClick();
  ASSERT_EQ(Folders(*form).rowCount(), 2);  // a parent and its (hidden) subfolder, sorted
  EXPECT_EQ(Folders(*form).item(0, 2)->text().toStdString(), parent + "/");
  EXPECT_EQ(Folders(*form).item(1, 2)->text().toStdString(), child + "/");
  EXPECT_EQ(form->Settings().LastFolder, child + "/");
  EXPECT_EQ(boxes.Dialogs, std::vector<QString>{"BrowseForFoldersForm"});

  // Cancel adds nothing.
  boxes.OnDialog = nullptr;
  form->Folders().AddFolderButtonClick();
  EXPECT_EQ(Folders(*form).rowCount(), 2);

  // A new project starts empty: no folders, and the line above the grid says "Duplicates".
  form->findChild<QLabel*>("DupListPanelCaption")->setText("x");
  form->ActionNewScanExecute();
  EXPECT_EQ(Folders(*form).rowCount(), 0);
  EXPECT_EQ(form->findChild<QLabel*>("DupListPanelCaption")->text(), "Duplicates");
}

TEST_F(MainFormTest, FolderBrowserGoToOkAndPlacement) {
  auto& boxes = test::RecordedBoxes();
  const std::string folder = tmp_ / "x/y";
  fs::create_directories(folder);
  TBrowseForFoldersForm browser(registry_);
  browser.show();
  browser.OKButtonClick();  // nothing checked, nothing selected
  EXPECT_EQ(boxes.Texts(),
            std::vector<QString>{"Please check at least one folder that you want to add."});
  EXPECT_EQ(boxes.Shown[0].Owner, &browser);
  browser.FolderEdit().setText("  " + QString::fromStdString(tmp_ / "missing") + " ");
  QTest::keyClick(&browser.FolderEdit(), Qt::Key_Return);  // Enter goes to the folder
  EXPECT_EQ(boxes.Texts().back(), "Folder doesn't exist!");
  browser.FolderEdit().setText(QString::fromStdString(folder));
  browser.GotoButtonClick();
  EXPECT_EQ(browser.Model().filePath(browser.Tree().currentIndex()).toStdString(), folder);
  // Nothing checked: OK takes the selected folder, so the button can be pressed.
  auto* ok = browser.findChild<QPushButton*>("OKButton");
  ASSERT_TRUE(ok->isEnabled());
  QTest::mouseClick(ok, Qt::LeftButton);
  EXPECT_EQ(browser.result(), QDialog::Accepted);
  EXPECT_EQ(browser.ChosenFolders(), QStringList{QString::fromStdString(folder)});
  EXPECT_TRUE(TWindowPlacement::Read(registry_, "BrowseForm", "BrowseForFoldersForm"));
}

TEST_F(MainFormTest, FolderBrowserOpensAtItsStartFolder) {
  const std::string deep = tmp_ / "m/n/o";
  fs::create_directories(deep);
  TBrowseForFoldersForm browser(registry_);
  browser.SetStartFolder(QString::fromStdString(deep));
  browser.show();
  QTreeView& tree = browser.Tree();
  EXPECT_TRUE(test::WaitUntil([&] {
    const QModelIndex current = tree.currentIndex();
    return browser.Model().filePath(current).toStdString() == deep &&
           tree.viewport()->rect().contains(tree.visualRect(current));
  })) << browser.Model().filePath(tree.currentIndex()).toStdString();
  EXPECT_EQ(browser.FolderEdit().text().toStdString(), deep);
}

TEST_F(MainFormTest, CacheListItemsDeleteAndNewCaches) {
  const std::string cacheFolder = tmp_ / "data/Velorin/Sonvera/";
  fs::create_directories(cacheFolder);
  for (const char* f : {"a.idx", "a.dat", "b.idx"}) test::WriteFile(cacheFolder + f, "");
  auto form = Form();
  auto& boxes = test::RecordedBoxes();
  QComboBox& caches = Caches(*form);
  QStringList items;
  for (int i = 0; i < caches.count(); ++i) items << caches.itemText(i);
  EXPECT_EQ(items, (QStringList{"< No Cache >", "< New Cache >", "a", "Default"}));
  EXPECT_EQ(caches.currentText(), "Default");

  caches.setCurrentIndex(2);
  EXPECT_EQ(form->Settings().CacheName, "a");
  EXPECT_EQ(form->Project().CacheName, "a");
  form->ScanSettings().DeleteCacheButtonClick();
  EXPECT_EQ(boxes.Texts(), std::vector<QString>{"Do you want to delete cache a?"});
  EXPECT_FALSE(fs::exists(cacheFolder + "a.idx"));
  EXPECT_EQ(caches.count(), 3);
  EXPECT_EQ(caches.currentText(), "Default");

  // A new cache: a bad name stops the start, a good one makes its index file at once.
  form->Folders().AddFolderToList(QString::fromStdString(Music()));
  caches.setCurrentIndex(1);
  std::deque<QString> names = {"bad:name", "   ", "fresh"};
  boxes.Clear();
  boxes.OnDialog = [&](QDialog& d) {
    if (auto* input = qobject_cast<QInputDialog*>(&d)) {
      EXPECT_EQ(input->windowTitle(), "Enter Cache Name");
      input->setTextValue(names.front());
      names.pop_front();
      return int(QDialog::Accepted);
    }
    return int(QDialog::Accepted);
  };
  form->ActionStartScanExecute();
  EXPECT_FALSE(form->Scanning());
  form->ActionStartScanExecute();
  EXPECT_FALSE(form->Scanning());
  EXPECT_EQ(boxes.Texts(),
            (std::vector<QString>{"Cache name cannot contain any of the following characters: "
                                  "\n\r / \\ : * ? \" < > | ",
                                  "Cache name cannot be empty string."}));
  boxes.OnDialog = [&](QDialog& d) {
    if (auto* input = qobject_cast<QInputDialog*>(&d)) {
      input->setTextValue("fresh");
      return int(QDialog::Accepted);
    }
    return int(QDialog::Accepted);
  };
  ASSERT_TRUE(StartHeld(*form));
  EXPECT_TRUE(fs::exists(cacheFolder + "fresh.idx"));
  EXPECT_EQ(caches.currentText(), "fresh");
  EXPECT_EQ(form->Settings().CacheName, "fresh");
  form->PauseGate().Resume();
  ASSERT_TRUE(test::WaitUntil([&] { return !form->Scanning(); }, std::chrono::seconds(60)));

  // "< No Cache >": no checks, no cache.
  caches.setCurrentIndex(0);
  fs::remove_all(cacheFolder);
  boxes.Clear();
  boxes.OnDialog = [](QDialog&) { return int(QDialog::Accepted); };
  boxes.Answers = {TBoxAnswer::Yes};  // clear the results
  ASSERT_TRUE(Scan(*form));
  EXPECT_FALSE(fs::exists(cacheFolder));
  EXPECT_EQ(Rows(*form), 4);
}

TEST_F(MainFormTest, CompareMethodDecidesTheDependentControls) {
  auto form = Form();
  auto* method = form->findChild<QComboBox*>("CompareMethod");
  auto* similarity = form->findChild<QDoubleSpinBox*>("SimilaritySpinEdit");
  EXPECT_EQ(similarity->value(), 70.0);
  EXPECT_EQ(similarity->minimum(), 30.0);
  method->setCurrentIndex(1);  // "100% Identical Files"
  EXPECT_FALSE(Caches(*form).isEnabled());
  EXPECT_FALSE(similarity->isEnabled());
  EXPECT_TRUE(form->findChild<QCheckBox*>("MarkOlderFiles")->isChecked());
  EXPECT_EQ(form->Settings().FindMode, 0);  // stored when a scan starts
  method->setCurrentIndex(4);
  EXPECT_TRUE(similarity->isEnabled());
  EXPECT_FALSE(Caches(*form).isEnabled());
  form->ScanSettings().ApplyCompareMethod(true);
  EXPECT_EQ(form->Settings().FindMode, 4);
}

// "100% Identical Files" turns the older-files rule on for itself, but the user's rules come
// back when another method is chosen, and they are what the settings file keeps meanwhile (the
// command line reads them too). A rule the user sets meanwhile stays theirs.
TEST_F(MainFormTest, IdenticalMethodNeverRewritesTheUsersRules) {
  auto form = Form();
  auto* method = form->findChild<QComboBox*>("CompareMethod");
  const auto on = [&](const char* rule) { return form->findChild<QCheckBox*>(rule)->isChecked(); };
  ASSERT_TRUE(on("MarkLowerBitrateFiles") && on("MarkShorterDurEqualBitrate"));
  method->setCurrentIndex(cmIdentical);
  EXPECT_TRUE(on("MarkOlderFiles"));
  EXPECT_FALSE(on("MarkLowerBitrateFiles"));
  form->Settings().Save();
  {
    const TSettings stored(registry_);
    EXPECT_TRUE(stored.MarkLowerBitrateFiles && stored.MarkShorterDurEqualBitrate);
    EXPECT_FALSE(stored.MarkOlderFiles);
  }
  method->setCurrentIndex(cmAudio);
  EXPECT_TRUE(on("MarkLowerBitrateFiles") && on("MarkShorterDurEqualBitrate"));
  EXPECT_FALSE(on("MarkOlderFiles"));
  EXPECT_TRUE(form->Settings().MarkLowerBitrateFiles && !form->Settings().MarkOlderFiles);

  method->setCurrentIndex(cmIdentical);
  form->findChild<QCheckBox*>("MarkNewerFiles")->setChecked(true);  // the user's choice
  method->setCurrentIndex(cmTitle);
  EXPECT_TRUE(on("MarkNewerFiles"));
  EXPECT_FALSE(on("MarkLowerBitrateFiles"));
  EXPECT_TRUE(form->Settings().MarkNewerFiles);
}

TEST_F(MainFormTest, PlacementMaximizedAtFirstStartThenRestored) {
  {
    auto form = Form();
    ASSERT_TRUE(test::WaitUntil([&] { return form->isMaximized(); }));
    form->showNormal();
    form->setGeometry(40, 50, 1000, 700);
    ASSERT_TRUE(test::WaitUntil([&] { return !form->isMaximized(); }));
    form->close();
  }
  const auto stored = TWindowPlacement::Read(registry_, "MainForm");
  ASSERT_TRUE(stored.has_value());
  EXPECT_FALSE(stored->Maximized());
  auto form = Form();
  ASSERT_TRUE(test::WaitUntil([&] { return form->geometry().width() == 1000; }))
      << form->geometry().width();
  EXPECT_EQ(form->geometry().height(), 700);
  EXPECT_FALSE(form->isMaximized());
  EXPECT_EQ(form->geometry().left(), stored->Left);

  // A placement on a monitor that is gone: the window is centred on the primary screen.
  TWindowPlacement{-3000, -3000, -2000, -2300}.Write(registry_, "Lost");
  QWidget lost;
  lost.resize(600, 400);
  LoadFormPlacement(lost, registry_, "Lost", "Lost", false);
  EXPECT_EQ(lost.geometry().center(),
            QGuiApplication::primaryScreen()->availableGeometry().center());
  // None stored: a window other than the main one keeps its designed place.
  QWidget designed;
  designed.setGeometry(10, 20, 300, 200);
  LoadFormPlacement(designed, registry_, "None", "None", false);
  EXPECT_EQ(designed.geometry(), QRect(10, 20, 300, 200));
  EXPECT_FALSE(designed.isMaximized());
}

}  // namespace
}  // namespace sonvera::ui
