// The duplicates grid: its model over the results (texts, colours, check boxes, sorting), the
// keys and the menu, auto check and the manual operations with their questions, the exclusion
// and Quick Check dialogs, the column layout, and that only the rows in view are computed.
#include <gtest/gtest.h>
#include <QStandardItemModel>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QStyleOptionViewItem>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>

#include "GuiTestSupport.h"
#include "ResultGroups.h"
#include "TestSupport.h"
#include "base/ProgramValues.h"
#include "engine/TPauseGate.h"
#include "fingerprint/TSpectrogram.h"
#include "persist/TSettings.h"
#include "platform/FileCalls.h"
#include "platform/Registry.h"
#include "results/ResultColumns.h"
#include "ui/GridDelegates.h"
#include "ui/PlatformTools.h"
#include "ui/TAutoCheckPage.h"
#include "ui/TDupGridModel.h"
#include "ui/TExcludeForm.h"
#include "ui/TFileActions.h"
#include "ui/TFolderPanel.h"
#include "ui/TMainForm.h"
#include "ui/TPreviewPanel.h"
#include "ui/TQualityPanel.h"
#include "ui/TQuickCheckForm.h"
#include "ui/TRenameFileForm.h"
#include "ui/TResultsPanel.h"
#include "ui/TScanSettingsPanel.h"
#include "ui/TSpectrogramView.h"

namespace sonvera::ui {
namespace {

namespace fs = std::filesystem;

struct TFile {
  const char* Name;
  uint32_t BitRate = 128;
  int64_t Size = 1000;
  float Similarity = 0;
  uint32_t Duration = 185;
};

class GridTest : public testing::Test {
 protected:
  GridTest() : home_("HOME", tmp_ / "home"), registry_(tmp_ / "user.reg") {
    fs::create_directories(tmp_ / "home/Documents");
  }
  void SetUp() override { test::RecordedBoxes().Clear(); }
  void TearDown() override { test::RecordedBoxes().Clear(); }

  // A group of files in the music folder (the files exist, so their dates show).
  static void AddGroup(TDFinder& finder, const std::string& folder, std::vector<TFile> files) {
    std::vector<test::TResultFile> made;
    for (const TFile& f : files) {
      const std::string path = folder + f.Name;
      // The file the record describes: an action checks that it is still that file.
      test::WriteFile(path, std::string(size_t(f.Size), 'x'));
      test::SetDosDate(path, 0x5A6C6000);
      made.push_back({.Path = path,
                      .BitRate = f.BitRate,
                      .Size = f.Size,
                      .Date = 0x5A6C6000,  // 2025-03-12 12:00:00
                      .Similarity = f.Similarity,
                      .Duration = f.Duration,
                      .SampleRate = 44100,
                      .BitsPerSample = 16,
                      .Channels = 2});
    }
    test::AddResultGroup(finder, made);
  }

  std::unique_ptr<TMainForm> FormWithResults() {
    auto form = std::make_unique<TMainForm>(registry_);
    form->show();
    const std::string music = tmp_ / "music/";
    fs::create_directories(music);
    TDFinder& finder = form->Finder();
    finder.FolderList = {{music, 0}};
    AddGroup(finder, music, {{"a.mp3", 128, 4000}, {"b.mp3", 320, 9000, 0.854f}});
    AddGroup(finder, music, {{"c.mp3", 192, 5000}, {"d.flac", 192, 7000, 0.999f}});
    AddGroup(finder, music,
             {{"e.mp3", 64, 100}, {"f.mp3", 256, 200, 0.9f}, {"g.ogg", 96, 300, 0.8f}});
    finder.NumberGroups();
    form->Results().Fill(TResultsPanel::TFill::None);
    return form;
  }
  static QString Cell(TMainForm& form, int row, int column) {
    return form.Results().Model().index(row, column).data().toString();
  }
  static std::vector<int> States(TMainForm& form) {
    std::vector<int> states;
    for (int row = 0; row < form.Results().Model().rowCount(); ++row)
      states.push_back(form.Results().Model().RecordAt(row)->CheckState);
    return states;
  }
  static QString CheckedLine(TMainForm& form) {
    return form.findChild<QLabel*>("DupListPanelCaption")->text();
  }

  test::TTempDir tmp_;
  test::TScopedEnv home_;
  platform::TRegistry registry_;
};

TEST_F(GridTest, ModelCellsColoursAndConsistency) {
  auto form = FormWithResults();
  TDupGridModel& model = form->Results().Model();
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  ASSERT_EQ(model.rowCount(), 7);
  EXPECT_EQ(model.headerData(rcBitResolution, Qt::Horizontal).toString(), "Bit Resolution");
  EXPECT_EQ(Cell(*form, 0, rcFileName), "a.mp3");
  EXPECT_EQ(Cell(*form, 0, rcDuration), "3:05");
  EXPECT_EQ(Cell(*form, 0, rcBitResolution), "16 bit (stereo)");
  EXPECT_EQ(Cell(*form, 1, rcFileSize), "8.78 KB");
  EXPECT_EQ(Cell(*form, 0, rcDate),
            QLocale().toString(QDateTime(QDate(2025, 3, 12), QTime(12, 0)), QLocale::ShortFormat));
  std::vector<int> percents;
  for (int row = 0; row < 4; ++row)
    percents.push_back(model.index(row, rcSimilarity).data(TDupGridModel::kPercentRole).toInt());
  EXPECT_EQ(percents, (std::vector<int>{100, 85, 100, 99}));
  EXPECT_EQ(Cell(*form, 4, rcGroup), "3");
  // The bar's colours by the bounds (threshold 70: low bound 71, high bound 80).
  EXPECT_EQ(TSimilarityDelegate::BarColor(71, 71), TSimilarityDelegate::kLow);
  EXPECT_EQ(TSimilarityDelegate::BarColor(72, 71), TSimilarityDelegate::kMiddle);
  EXPECT_EQ(TSimilarityDelegate::BarColor(80, 71), TSimilarityDelegate::kHigh);
  // The row number box: as many zeros as the record count has digits, plus 2 pixels.
  const QFontMetrics metrics(form->Results().View().font());
  EXPECT_EQ(TFileNameDelegate::NumberBoxWidth(metrics, 1234),
            metrics.horizontalAdvance("0000") + 2);
  EXPECT_EQ(model.index(0, rcFileSize).data(Qt::TextAlignmentRole).value<Qt::Alignment>(),
            Qt::AlignRight | Qt::AlignVCenter);

  // Bands by group; a user check tints the row toward green.
  EXPECT_EQ(model.index(0, rcFolder).data(Qt::BackgroundRole).value<QColor>(),
            QColor(224, 224, 224));
  EXPECT_EQ(model.index(2, rcFolder).data(Qt::BackgroundRole).value<QColor>(),
            QColor(204, 204, 221));
  EXPECT_TRUE(model.setData(model.index(2, rcCheckBox), Qt::Checked, Qt::CheckStateRole));
  EXPECT_EQ(model.RecordAt(2)->CheckState, 2);
  EXPECT_EQ(model.index(2, rcFolder).data(Qt::BackgroundRole).value<QColor>(),
            TDupGridModel::Blend(QColor(204, 204, 221), QColor(0, 128, 0), 25));
  EXPECT_EQ(CheckedLine(*form).toStdString(),
            "Check the files you want to delete - 1 files checked (4.88 KB)");
  EXPECT_TRUE(form->windowTitle().endsWith("*"));

  // Whether a file is there is asked once per fill, not at every paint: a file gone since shows
  // its date until the list is refilled, then none.
  const QString date = Cell(*form, 0, rcDate);
  fs::remove(model.RecordAt(0)->FullPath());
  EXPECT_EQ(Cell(*form, 0, rcDate), date);
  form->Results().Fill(TResultsPanel::TFill::None);
  EXPECT_EQ(Cell(*form, 0, rcDate), "");
}

TEST_F(GridTest, SortingKeepsGroupsOrSortsRows) {
  auto form = FormWithResults();
  TDupGridModel& model = form->Results().Model();
  form->Settings().PreserveGroupOrder = true;
  form->Results().SortGrid(rcBitRate, Qt::DescendingOrder);
  std::vector<QString> names, groups;
  for (int row = 0; row < model.rowCount(); ++row) {
    names.push_back(Cell(*form, row, rcFileName));
    groups.push_back(Cell(*form, row, rcGroup));
  }
  EXPECT_EQ(names,
            (std::vector<QString>{"b.mp3", "a.mp3", "f.mp3", "g.ogg", "e.mp3", "c.mp3", "d.flac"}));
  EXPECT_EQ(groups, (std::vector<QString>{"1", "1", "3", "3", "3", "2", "2"}));
  EXPECT_EQ(model.index(2, rcFolder).data(Qt::BackgroundRole).value<QColor>(),
            TDupGridModel::kBand1);                          // bands alternate anew
  form->Results().SortGrid(rcCheckBox, Qt::AscendingOrder);  // groups kept: nothing moves
  EXPECT_EQ(Cell(*form, 0, rcFileName), "b.mp3");

  form->Settings().PreserveGroupOrder = false;
  form->Results().SortGrid(rcFileSize, Qt::AscendingOrder);
  EXPECT_EQ(Cell(*form, 0, rcFileName), "e.mp3");
  EXPECT_EQ(model.index(0, rcFolder).data(Qt::BackgroundRole).value<QColor>(),
            TDupGridModel::kBand1);  // the band travels with the row
  EXPECT_EQ(form->Results().View().horizontalHeader()->sortIndicatorSection(), int(rcFileSize));
}

TEST_F(GridTest, KeysAndTheGroupRun) {
  auto form = FormWithResults();
  QTableView& grid = form->Results().View();
  grid.setFocus();
  form->Results().View().selectRow(0);
  QTest::keyClick(&grid, Qt::Key_Right);
  EXPECT_EQ(grid.currentIndex().row(), 2);
  QTest::keyClick(&grid, Qt::Key_F);
  EXPECT_EQ(grid.currentIndex().row(), 4);
  QTest::keyClick(&grid, Qt::Key_Right);  // the last group: down to the last row
  EXPECT_EQ(grid.currentIndex().row(), 6);
  QTest::keyClick(&grid, Qt::Key_Right);  // the last row: nothing
  EXPECT_EQ(grid.currentIndex().row(), 6);
  QTest::keyClick(&grid, Qt::Key_B);
  EXPECT_EQ(grid.currentIndex().row(), 2);
  QTest::keyClick(&grid, Qt::Key_Left);
  EXPECT_EQ(grid.currentIndex().row(), 0);
  QTest::keyClick(&grid, Qt::Key_Left);  // row 0: nothing
  EXPECT_EQ(grid.currentIndex().row(), 0);

  // Space checks by hand and unchecks; U unchecks the group's run.
  grid.setCurrentIndex(form->Results().Model().index(5, rcFileName));
  grid.selectRow(5);
  QTest::keyClick(&grid, Qt::Key_Space);
  EXPECT_EQ(form->Results().Model().RecordAt(5)->CheckState, 2);
  grid.selectRow(4);
  QTest::keyClick(&grid, Qt::Key_Space);
  EXPECT_EQ(States(*form), (std::vector<int>{0, 0, 0, 0, 2, 2, 0}));
  QTest::keyClick(&grid, Qt::Key_U);
  EXPECT_EQ(States(*form), (std::vector<int>{0, 0, 0, 0, 0, 0, 0}));
  QTest::keyClick(&grid, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(grid.selectionModel()->selectedRows().size(), 7);
}

TEST_F(GridTest, AutoCheckButtonQuestionsAndTheRules) {
  auto form = FormWithResults();
  auto& boxes = test::RecordedBoxes();
  auto* button = form->findChild<QPushButton*>("AutoCheckButton");
  button->click();  // defaults: lower bit rate, shorter duration
  EXPECT_EQ(States(*form), (std::vector<int>{1, 0, 1, 0, 1, 0, 1}));
  EXPECT_EQ(CheckedLine(*form).toStdString(),
            "Check the files you want to delete - 4 files checked (9.17 KB)");
  EXPECT_TRUE(boxes.Shown.empty());

  // A file checked by hand: the question; No keeps every state.
  form->Results().Model().setData(form->Results().Model().index(1, rcCheckBox), Qt::Checked,
                                  Qt::CheckStateRole);
  boxes.Answers = {TBoxAnswer::No};
  button->click();
  EXPECT_EQ(boxes.Texts(), std::vector<QString>{"You have checked some files manually.\r\nThis "
                                                "operation may uncheck some of them.\r\n\r\nDo "
                                                "you want to use auto check?"});
  EXPECT_EQ(States(*form), (std::vector<int>{1, 2, 1, 0, 1, 0, 1}));

  // Every folder exempt: the button says so and changes nothing.
  boxes.Clear();
  form->Finder().FolderList[0].Options = 1;
  button->click();
  EXPECT_EQ(boxes.Texts().back(),
            "There is nothing to select - you have disabled auto-check for "
            "all folders in the folders list.");
  EXPECT_EQ(States(*form), (std::vector<int>{1, 2, 1, 0, 1, 0, 1}));

  // Rule boxes clear the ones they conflict with, and store themselves.
  auto* older = form->findChild<QCheckBox*>("MarkOlderFiles");
  older->click();
  EXPECT_FALSE(form->findChild<QCheckBox*>("MarkLowerBitrateFiles")->isChecked());
  EXPECT_FALSE(form->Settings().MarkLowerBitrateFiles);
  EXPECT_FALSE(form->Settings().MarkShorterDurEqualBitrate);
  EXPECT_TRUE(form->Settings().MarkOlderFiles);
  form->findChild<QCheckBox*>("MarkNewerFiles")->click();
  EXPECT_FALSE(older->isChecked());
  form->findChild<QCheckBox*>("MarkSmallerFileSizes")->click();
  EXPECT_FALSE(form->Settings().MarkNewerFiles);
  EXPECT_TRUE(form->Settings().MarkSmallerFileSizes);
}

TEST_F(GridTest, ManualOperationsAskWhenTheyMayUndoManualChecks) {
  auto form = FormWithResults();
  auto& boxes = test::RecordedBoxes();
  QTableView& grid = form->Results().View();
  const auto select = [&](std::initializer_list<int> rows) {
    grid.clearSelection();
    for (int row : rows)
      grid.selectionModel()->select(form->Results().Model().index(row, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
  };
  const auto menu = [&](const QString& caption) {
    for (QAction* a : grid.actions())
      if (a->text() == caption) a->trigger();
  };
  select({0, 1});
  menu("Check Selected");
  EXPECT_EQ(States(*form), (std::vector<int>{2, 2, 0, 0, 0, 0, 0}));
  select({1, 2});
  menu("Invert Selected");  // a manual check among them: asked, Yes
  EXPECT_EQ(States(*form), (std::vector<int>{2, 0, 2, 0, 0, 0, 0}));
  boxes.Answers = {TBoxAnswer::No};
  select({0});
  menu("Uncheck Selected");
  EXPECT_EQ(States(*form), (std::vector<int>{2, 0, 2, 0, 0, 0, 0}));
  ASSERT_EQ(boxes.Shown.size(), 2u);
  EXPECT_TRUE(boxes.Shown[1].Text.endsWith("uncheck the selected files?"));
  form->Settings().SetExcludeExt("*.ogg");
  select({1});
  boxes.Clear();
  menu("Check All Except Excluded");  // no manual check among the selection: no question
  EXPECT_TRUE(boxes.Shown.empty());
  EXPECT_EQ(States(*form), (std::vector<int>{2, 2, 2, 2, 2, 2, 0}));
  form->findChild<QPushButton*>("UncheckAllButton")->click();
  EXPECT_EQ(boxes.Texts(), std::vector<QString>{"You have checked some files manually.\r\nAre "
                                                "you sure you want to uncheck all files?"});
  EXPECT_EQ(States(*form), (std::vector<int>(7, 0)));
}

TEST_F(GridTest, ExclusionDialogStoresOnOkOnly) {
  auto form = FormWithResults();
  auto& boxes = test::RecordedBoxes();
  boxes.OnDialog = [](QDialog& d) {
    auto& exclude = dynamic_cast<TExcludeForm&>(d);
    exclude.Extensions().item(17)->setCheckState(Qt::Checked);  // *.mp3
    exclude.Extensions().item(0)->setCheckState(Qt::Checked);   // *.aac
    exclude.WordsBox().setChecked(true);
    exclude.Words().setText("  live|remix ");
    exclude.accept();
    return int(QDialog::Accepted);
  };
  form->AutoCheck().AdvancedButtonClick();
  EXPECT_EQ(form->Settings().ExcludeExt, "*.aac|*.mp3");
  EXPECT_EQ(form->Settings().ExcludeFileNameWords, "live|remix");
  EXPECT_TRUE(form->findChild<QPushButton*>("AdvancedButton")->isChecked());
  boxes.OnDialog = [](QDialog& d) {
    auto& exclude = dynamic_cast<TExcludeForm&>(d);
    exclude.Extensions().item(11)->setCheckState(Qt::Unchecked);
    exclude.WordsBox().setChecked(false);  // stored at once
    exclude.reject();
    return int(QDialog::Rejected);
  };
  form->AutoCheck().AdvancedButtonClick();
  EXPECT_EQ(form->Settings().ExcludeExt, "*.aac|*.mp3");  // the list only by OK
  EXPECT_FALSE(form->Settings().Exclusions.WordsOn);
}

// Clicks on a header, as a user makes them: the first sorts up, the next on the same header
// reverses, and the header shows the direction; either sort marks the project changed.
TEST_F(GridTest, HeaderClicksSortAndReverse) {
  auto form = FormWithResults();
  auto* grid = form->findChild<QTableView*>("DupGrid");
  QHeaderView* header = grid->horizontalHeader();
  const auto click = [&](int column) {
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(column) + 10, header->height() / 2));
  };
  for (const bool preserve : {true, false}) {
    SCOPED_TRACE(preserve ? "groups kept" : "rows alone");
    form->Settings().PreserveGroupOrder = preserve;
    click(rcFileSize);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    const QString first = Cell(*form, 0, rcFileName);
    click(rcFileSize);
    EXPECT_EQ(header->sortIndicatorSection(), int(rcFileSize));
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_NE(Cell(*form, 0, rcFileName), first);
    click(rcFileSize);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    EXPECT_EQ(Cell(*form, 0, rcFileName), first);
    EXPECT_TRUE(form->windowTitle().endsWith("*"));
    click(rcBitRate);  // another column starts upwards again
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
  }
}

// A stored date a DOS stamp cannot hold (before 1980: -1) protects nothing, so it must not show
// as a date rule that is on; and the fields take only dates a stamp can hold.
TEST_F(GridTest, DateRulesOnlyHoldStorableDates) {
  auto form = FormWithResults();
  auto& boxes = test::RecordedBoxes();
  form->Settings().Exclusions.OlderOn = true;
  form->Settings().Exclusions.Older = -1;
  bool shownOn = true;
  QDateTime minimum, typed;
  boxes.OnDialog = [&](QDialog& d) {
    for (auto* box : d.findChildren<QCheckBox*>())
      if (box->text() == "Files older than:") shownOn = box->isChecked();
    for (auto* picker : d.findChildren<QDateTimeEdit*>())
      if (picker->accessibleName() == "Files older than:") {
        minimum = picker->minimumDateTime();
        picker->setDateTime(QDateTime(QDate(1966, 5, 1), QTime(12, 0)));
        typed = picker->dateTime();
      }
    return int(QDialog::Rejected);
  };
  form->AutoCheck().AdvancedButtonClick();
  EXPECT_FALSE(shownOn);
  EXPECT_FALSE(form->Settings().Exclusions.OlderOn);
  EXPECT_EQ(minimum.date(), QDate(1980, 1, 1));
  EXPECT_EQ(typed.date(), QDate(1980, 1, 1));
  EXPECT_NE(form->Settings().Exclusions.Older, -1);
}

TEST_F(GridTest, QuickCheckDialog) {
  auto form = FormWithResults();
  auto& boxes = test::RecordedBoxes();
  boxes.OnDialog = [](QDialog& d) {
    auto& quick = dynamic_cast<TQuickCheckForm&>(d);
    EXPECT_FALSE(quick.AddExtension("mp3"));  // refused silently
    EXPECT_TRUE(quick.AddExtension(" *.ogg "));
    EXPECT_FALSE(quick.AddExtension("*.OGG"));
    for (QPushButton* b : quick.findChildren<QPushButton*>())
      if (b->text() == "Check") b->click();
    for (QPushButton* b : quick.findChildren<QPushButton*>())
      if (b->text() == "Check All Except First in Group") b->click();
    quick.reject();
    return int(QDialog::Rejected);
  };
  form->Results().QuickCheckButtonClick();
  EXPECT_EQ(form->Settings().QuickCheckExt, "*.ogg");
  EXPECT_EQ(States(*form), (std::vector<int>{0, 2, 0, 2, 0, 2, 2}));
}

// Enter in the extension field adds the extension and does nothing else (no folder browser).
TEST_F(GridTest, QuickCheckEnterDoesTheFieldsWorkOnly) {
  auto form = FormWithResults();
  auto& boxes = test::RecordedBoxes();
  std::vector<QString> opened;
  boxes.OnDialog = [&](QDialog& d) {
    opened.push_back(d.objectName());
    auto* quick = qobject_cast<TQuickCheckForm*>(&d);
    if (quick == nullptr) return int(QDialog::Rejected);  // the folder browser
    quick->show();
    quick->ExtensionEdit().setFocus();
    quick->ExtensionEdit().setText("*.wav");
    QTest::keyClick(&quick->ExtensionEdit(), Qt::Key_Return);
    EXPECT_TRUE(quick->isVisible());  // Enter did not close it either
    quick->reject();
    return int(QDialog::Rejected);
  };
  form->Results().QuickCheckButtonClick();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(form->Settings().QuickCheckExt, "*.wav");
}

TEST_F(GridTest, ColumnSettingsAndLayoutAreKept) {
  {
    auto form = FormWithResults();
    form->Settings().Columns = 0x7FFFFFFF & ~(1 << rcSampleRate);
    form->Results().ApplyColumnSettings();
    EXPECT_TRUE(form->Results().View().isColumnHidden(rcSampleRate));
    EXPECT_FALSE(form->Results().View().isColumnHidden(rcCheckBox));
    form->Results().View().horizontalHeader()->moveSection(rcGroup, 1);
    // A width the user chose is kept; the others fit their contents.
    form->Results().View().horizontalHeader()->resizeSection(rcFolder, 333);
    form->Results().Fill(TResultsPanel::TFill::None);
    EXPECT_EQ(form->Results().View().columnWidth(rcFolder), 333);
    form->close();
  }
  auto form = FormWithResults();
  EXPECT_EQ(form->Results().View().columnWidth(rcFolder), 333);
  EXPECT_EQ(form->Results().View().horizontalHeader()->visualIndex(rcGroup), 1);
  EXPECT_TRUE(form->Results().View().isColumnHidden(rcSampleRate));
  form->close();
  // A layout saved before the Quality column existed (one section fewer) still applies, and
  // the new column shows.
  {
    QStandardItemModel older(0, rcColumnCount - 1);
    QTableView view;
    view.setModel(&older);
    view.horizontalHeader()->moveSection(rcGroup, 1);
    const QByteArray state = view.horizontalHeader()->saveState();
    registry_.Write(RegistryRoot() + "Grid", "Layout",
                    platform::TRegValue::Binary({state.begin(), state.end()}));
  }
  form = std::make_unique<TMainForm>(registry_);
  QHeaderView& header = *form->Results().View().horizontalHeader();
  EXPECT_EQ(header.count(), int(rcColumnCount));
  EXPECT_EQ(header.visualIndex(rcGroup), 1);
  EXPECT_FALSE(header.isSectionHidden(rcQuality));
  EXPECT_GT(header.sectionSize(rcQuality), 0);
}

// The texts that do not fit in the window's widgets at its size, as "class 'text'" entries.
std::vector<std::string> ClippedTexts(QWidget& window, bool columnsInView) {
  std::vector<std::string> clipped;
  const auto check = [&](QWidget* w, QString text, int needed) {
    text.remove('&');
    if (!text.trimmed().isEmpty() && w->isVisibleTo(&window) && w->width() < needed)
      clipped.push_back(std::string(w->metaObject()->className()) + " '" +
                        text.trimmed().toStdString() + "' " + std::to_string(w->width()) + "<" +
                        std::to_string(needed));
  };
  for (auto* label : window.findChildren<QLabel*>())
    if (!label->wordWrap() && label->pixmap().isNull())
      check(label, label->text(), label->minimumSizeHint().width());
  for (auto* label : window.findChildren<QLabel*>())
    if (label->wordWrap() && label->isVisibleTo(&window) &&
        label->height() < label->heightForWidth(label->width()))
      clipped.push_back("QLabel '" + label->text().toStdString() + "' lines cut");
  // Every entry of a box, not only the one chosen now.
  for (auto* box : window.findChildren<QComboBox*>()) {
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.editable = box->isEditable();
    const int field =
        box->style()
            ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box)
            .width();
    for (int i = 0; i < box->count(); ++i)
      check(box, box->itemText(i),
            box->width() - field + box->fontMetrics().horizontalAdvance(box->itemText(i)) + 4);
  }
  for (auto* box : window.findChildren<QCheckBox*>())
    check(box, box->text(), box->sizeHint().width());
  for (auto* button : window.findChildren<QPushButton*>())
    check(button, button->text(),
          button->fontMetrics().horizontalAdvance(QString(button->text()).remove('&')) +
              (button->icon().isNull() ? 0 : button->iconSize().width()) + 8);
  for (auto* group : window.findChildren<QGroupBox*>())
    check(group, group->title(), group->fontMetrics().horizontalAdvance(group->title()) + 8);
  for (auto* header : window.findChildren<QHeaderView*>()) {
    if (header->orientation() != Qt::Horizontal || !header->isVisibleTo(&window)) continue;
    // A table that cannot scroll sideways shows every column in view at any size.
    auto* table = qobject_cast<QAbstractScrollArea*>(header->parentWidget());
    const bool inView = columnsInView || (table != nullptr && table->horizontalScrollBarPolicy() ==
                                                                  Qt::ScrollBarAlwaysOff);
    for (int section = 0; section < header->count(); ++section) {
      const QString text = header->model()->headerData(section, Qt::Horizontal).toString();
      if (header->isSectionHidden(section) || text.isEmpty()) continue;
      const int end = header->sectionViewportPosition(section) + header->sectionSize(section);
      if (header->sectionSize(section) < header->fontMetrics().horizontalAdvance(text) + 4 ||
          (inView && end > header->viewport()->width()))
        clipped.push_back(
            "header '" + text.toStdString() + "' " + std::to_string(header->sectionSize(section)) +
            " to " + std::to_string(end) + " of " + std::to_string(header->viewport()->width()));
    }
  }
  // The cells in view, as their delegates would draw them whole; paths (elided in the middle)
  // may be shortened.
  for (auto* table : window.findChildren<QTableView*>()) {
    if (!table->isVisibleTo(&window) || table->model() == nullptr) continue;
    const QAbstractItemModel& model = *table->model();
    const int last = table->rowAt(table->viewport()->height() - 1);
    QStyleOptionViewItem option;
    option.initFrom(table);
    option.font = table->font();
    option.fontMetrics = table->fontMetrics();
    option.features = QStyleOptionViewItem::HasDisplay;
    for (int row = std::max(0, table->rowAt(0));
         row <= (last < 0 ? model.rowCount() - 1 : last) && row < model.rowCount(); ++row)
      for (int column = 0; column < model.columnCount(); ++column) {
        if (table->isColumnHidden(column)) continue;
        const QModelIndex index = model.index(row, column);
        const QString text = index.data().toString();
        if (text.isEmpty() || (table->textElideMode() == Qt::ElideMiddle && text.contains('/')))
          continue;
        const int needed = table->itemDelegateForIndex(index)->sizeHint(option, index).width();
        if (table->columnWidth(column) < needed)
          clipped.push_back("cell '" + text.toStdString() + "' " +
                            std::to_string(table->columnWidth(column)) + "<" +
                            std::to_string(needed));
      }
  }
  // A spectrogram's title keeps the whole verdict, within the picture's width.
  for (auto* view : window.findChildren<TSpectrogramView*>()) {
    if (!view->isVisibleTo(&window)) continue;
    if (view->width() < view->minimumSizeHint().width() ||
        view->height() < view->minimumSizeHint().height())
      clipped.push_back("spectrogram " + std::to_string(view->width()) + "x" +
                        std::to_string(view->height()));
    const QString shown = view->ShownTitle();
    if (!view->Title().isEmpty() && (!shown.endsWith(view->Detail()) ||
                                     view->fontMetrics().horizontalAdvance(shown) > view->width()))
      clipped.push_back("spectrogram title '" + shown.toStdString() + "'");
  }
  for (auto* bar : window.findChildren<QToolBar*>()) {
    // Buttons that do not fit go behind the bar's extension button.
    auto* more = bar->findChild<QToolButton*>("qt_toolbar_ext_button");
    if (more != nullptr && more->isVisible()) clipped.push_back("tool bar");
  }
  return clipped;
}

// At the smallest size and filling a 1600 x 900 screen every text fits (both bottom pages), and
// the toolbar's icons are of one size, so that their captions line up.
TEST_F(GridTest, EveryTextFitsAtTheSmallestAndALargeSize) {
  auto form = FormWithResults();
  // Names and verdicts as long as real ones, and two spectrograms with their titles.
  const std::string music = tmp_ / "music/";
  AddGroup(form->Finder(), music,
           {{"07 The Long Way Home (Harbour Live).flac", 1411, 40000},
            {"07 The Long Way Home (Harbour Live).mp3", 320, 9000, 0.97f}});
  for (auto& record : form->Finder().Files())
    record->Quality = {22050, TQualityVerdict::LossyOrigin, 16, true};
  form->Finder().NumberGroups();
  form->Results().Fill(TResultsPanel::TFill::None);
  TSpectrogram picture{.SampleRate = 44100, .Columns = 4, .Rows = 4, .Db = {}};
  picture.Db.assign(16, -60.0f);
  auto* quality = form->findChild<TQualityPanel*>();
  ASSERT_NE(quality, nullptr);
  for (int i = 0; i < 2; ++i)
    quality->View(i).ShowPicture("07 The Long Way Home (Live at the Harbour, 2019 Remaster).flac",
                                 "22.1 kHz, lossy origin, mono as stereo", picture,
                                 form->Finder().Files().back()->Quality);
  quality->View(1).show();  // as for two files of one group
  // Which side the After-scan box shows must not matter: each entry fits.
  auto* pages = form->findChild<QTabWidget*>("BottomPageControl");
  form->showNormal();
  for (const QSize size : {QSize(940, 640), QSize(1600, 860)}) {
    form->resize(size);
    for (int page = 0; page < 2; ++page) {
      pages->setCurrentIndex(page);
      QCoreApplication::processEvents();
      ASSERT_EQ(form->size(), size);
      // The grid may scroll sideways at the smallest size, not on a large screen.
      auto* tags = form->findChild<QTableWidget*>("TagsGrid");
      const std::string where = std::to_string(size.width()) + "x" + std::to_string(size.height());
      if (page == 0) {
        EXPECT_EQ(ClippedTexts(*form, size.width() > 940), std::vector<std::string>{})
            << where << ", page 0";
        continue;
      }
      // Where the spectrogram and the tags share a place, each in its turn.
      auto* side = form->findChild<QTabWidget*>("PreviewSideTabs");
      const int turns = side != nullptr && side->isVisibleTo(form.get()) ? side->count() : 1;
      bool pictured = false;
      for (int turn = 0; turn < turns; ++turn) {
        if (turns > 1) side->setCurrentIndex(turn);
        QCoreApplication::processEvents();
        if (tags->isVisibleTo(form.get())) {  // the common tags are all in view, none cut
          EXPECT_GE(tags->viewport()->height(), tags->rowCount() * tags->rowHeight(0)) << where;
          EXPECT_GE(tags->columnWidth(1), 120) << where;
        }
        pictured = pictured || quality->View(1).isVisibleTo(form.get());
        EXPECT_EQ(ClippedTexts(*form, size.width() > 940), std::vector<std::string>{})
            << where << ", preview turn " << turn;
      }
      EXPECT_TRUE(pictured) << where;
    }
  }
  auto* bar = form->findChild<QToolBar*>("ToolBar");
  std::set<int> iconHeights, captionTops;
  for (QAction* action : bar->actions())
    if (auto* tool = qobject_cast<QToolButton*>(bar->widgetForAction(action))) {
      iconHeights.insert(action->icon().actualSize(bar->iconSize()).height());
      captionTops.insert(tool->sizeHint().height());
    }
  EXPECT_EQ(iconHeights, std::set<int>{bar->iconSize().height()});
  EXPECT_EQ(captionTops.size(), 1u);
}

// A verdict measured after the rows were filled widens its column when it arrives.
TEST_F(GridTest, TheQualityColumnFollowsVerdictsThatArriveLater) {
  auto form = FormWithResults();
  form->resize(1600, 860);
  QCoreApplication::processEvents();
  QTableView& grid = form->Results().View();
  const int before = grid.columnWidth(rcQuality);
  for (auto& record : form->Finder().Files())
    record->Quality = {22050, TQualityVerdict::LossyOrigin, 16, true};
  auto* quality = form->findChild<TQualityPanel*>();
  emit quality->QualityChanged(form->Finder().Files().front().get());
  const QString text = "22.1 kHz, lossy origin, mono as stereo";
  EXPECT_TRUE(test::WaitUntil([&] {
    return grid.columnWidth(rcQuality) > grid.fontMetrics().horizontalAdvance(text);
  })) << before
      << " -> " << grid.columnWidth(rcQuality);
}

// Scrolling computes only what is in view: the model stores no cell data.
TEST_F(GridTest, ScrollingComputesOnlyTheRowsInView) {
  auto form = std::make_unique<TMainForm>(registry_);
  form->resize(1200, 800);
  form->show();
  TDFinder& finder = form->Finder();
  for (int g = 0; g < 25000; ++g) {
    std::vector<test::TResultFile> files;
    for (int m = 0; m < 4; ++m)
      files.push_back({.Path = "/gone/" + std::to_string(g) + "_" + std::to_string(m) + ".mp3",
                       .Similarity = 0.9f});
    test::AddResultGroup(finder, files);
  }
  form->Results().Fill(TResultsPanel::TFill::None);
  ASSERT_EQ(form->Results().Model().rowCount(), 100000);
  QTableView& grid = form->Results().View();
  QCoreApplication::processEvents();
  grid.viewport()->repaint();
  const int visibleRows =
      grid.viewport()->height() / grid.verticalHeader()->defaultSectionSize() + 2;
  const quint64 before = form->Results().Model().DataCalls();
  grid.verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
  grid.viewport()->repaint();
  const quint64 calls = form->Results().Model().DataCalls() - before;
  EXPECT_GT(calls, 0u);
  std::printf("data calls for one page of %d rows: %llu\n", visibleRows,
              static_cast<unsigned long long>(calls));
  // Every role of every cell of two screens at most; nothing near the 100 000 rows.
  EXPECT_LT(calls, quint64(2 * visibleRows * rcColumnCount * 16)) << calls;
}

class ResultActionsTest : public GridTest {
 protected:
  void Select(TMainForm& form, std::initializer_list<int> rows) {
    QTableView& grid = form.Results().View();
    grid.selectionModel()->setCurrentIndex(form.Results().Model().index(*rows.begin(), rcFileName),
                                           QItemSelectionModel::NoUpdate);
    grid.clearSelection();
    for (int row : rows)
      grid.selectionModel()->select(form.Results().Model().index(row, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  std::vector<QString> Names(TMainForm& form) {
    std::vector<QString> names;
    for (int row = 0; row < form.Results().Model().rowCount(); ++row)
      names.push_back(Cell(form, row, rcFileName));
    return names;
  }
  test::TScopedEnv trashHome_{"XDG_DATA_HOME", tmp_ / "data"};
};

TEST_F(ResultActionsTest, RemovingRowsAndGroupsKeepsTheFiles) {
  auto form = FormWithResults();
  auto& boxes = test::RecordedBoxes();
  form->Settings().RemoveSingleFileGroups = true;
  Select(*form, {1});
  boxes.Answers = {TBoxAnswer::No};
  form->Actions().RemoveFromList();
  EXPECT_EQ(form->Results().Model().rowCount(), 7);
  form->Actions().RemoveFromList();
  EXPECT_EQ(boxes.Texts().back(),
            "Do you want to remove the selected items from the list (no files will be deleted)?");
  // The last file of its pair: the group goes with it.
  EXPECT_EQ(Names(*form), (std::vector<QString>{"c.mp3", "d.flac", "e.mp3", "f.mp3", "g.ogg"}));
  EXPECT_TRUE(fs::exists(tmp_ / "music/b.mp3"));
  EXPECT_EQ(form->Results().View().currentIndex().row(), 1);  // the same row index

  Select(*form, {0, 3});
  form->Actions().RemoveGroupFromList();
  EXPECT_EQ(boxes.Texts().back(),
            "Do you want to remove the selected item's group from the list "
            "(no files will be deleted)?");
  EXPECT_EQ(form->Results().Model().rowCount(), 0);
  EXPECT_EQ(form->Finder().Files().size(), 0u);
  EXPECT_TRUE(fs::exists(tmp_ / "music/g.ogg"));
}

TEST_F(ResultActionsTest, DeleteToTheTrashAndRename) {
  auto form = FormWithResults();
  auto& boxes = test::RecordedBoxes();
  Select(*form, {0});
  form->Actions().DeleteSelected();
  EXPECT_EQ(boxes.Texts(),
            std::vector<QString>{"Do you want to move the selected file to the trash?"});
  EXPECT_FALSE(fs::exists(tmp_ / "music/a.mp3"));
  EXPECT_TRUE(fs::exists(tmp_ / "data/Trash/files/a.mp3"));
  EXPECT_TRUE(fs::exists(tmp_ / "data/Trash/info/a.mp3.trashinfo"));
  EXPECT_EQ(Cell(*form, 0, rcFileName), "b.mp3");  // the row left the list

  boxes.Clear();
  boxes.OnDialog = [](QDialog& d) {
    auto& rename = dynamic_cast<TRenameFileForm&>(d);
    EXPECT_EQ(rename.NewName().text(), "b");
    EXPECT_EQ(rename.NewExtension().text(), ".mp3");
    rename.NewName().setText("b renamed");
    rename.accept();
    return rename.result();
  };
  Select(*form, {0});
  form->Actions().RenameSelected();
  EXPECT_TRUE(fs::exists(tmp_ / "music/b renamed.mp3"));
  EXPECT_EQ(Cell(*form, 0, rcFileName), "b renamed.mp3");
  // A name that is taken: an error, and nothing changes.
  boxes.OnDialog = [](QDialog& d) {
    auto& rename = dynamic_cast<TRenameFileForm&>(d);
    rename.NewName().setText("c");
    rename.accept();
    return rename.result();
  };
  form->Actions().RenameSelected();
  EXPECT_TRUE(
      boxes.Texts().back().startsWith("Cannot rename the file: A file named c.mp3 "
                                      "already exists."));
  EXPECT_EQ(test::ReadFile(tmp_ / "music/c.mp3"), std::string(5000, 'x'));
  EXPECT_TRUE(fs::exists(tmp_ / "music/b renamed.mp3"));
  EXPECT_EQ(Cell(*form, 0, rcFileName), "b renamed.mp3");
  Select(*form, {0, 1});
  boxes.Dialogs.clear();
  form->Actions().RenameSelected();  // two rows: nothing
  EXPECT_TRUE(boxes.Dialogs.empty());
}

TEST_F(ResultActionsTest, PerformMovesWithItsWarnings) {
  auto form = FormWithResults();
  auto& boxes = test::RecordedBoxes();
  form->Actions().Perform();
  EXPECT_EQ(boxes.Texts(), std::vector<QString>{"There are no checked files."});

  form->Settings().PerformAction = TPerformAction::Move;
  form->findChild<QLineEdit*>("MoveToFolder")->setText(QString::fromStdString(tmp_ / "keep"));
  form->Settings().KeepFolderStructure = false;
  for (int row : {0, 2, 3})
    form->Results().Model().RecordAt(row)->CheckState = 1;  // a, and c and d
  std::vector<QString> warnings;
  boxes.Clear();
  boxes.OnDialog = [&](QDialog& d) {
    auto& box = dynamic_cast<QMessageBox&>(d);
    warnings.push_back(box.text());
    box.checkBox()->setChecked(true);  // do not show again
    return int(QMessageBox::Yes);
  };
  form->Actions().Perform();
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_TRUE(warnings[0].startsWith("The 3 checked files will be moved to:"));
  EXPECT_TRUE(warnings[1].startsWith("Every file is checked in these groups: 2."));
  EXPECT_FALSE(form->Settings().ShowMoveWarning);
  EXPECT_FALSE(form->Settings().ShowDelWholeGroupWarning);
  for (const char* name : {"a.mp3", "c.mp3", "d.flac"}) {
    EXPECT_TRUE(fs::exists(tmp_ / ("keep/" + std::string(name)))) << name;
    EXPECT_FALSE(fs::exists(tmp_ / ("music/" + std::string(name)))) << name;
  }
  EXPECT_EQ(Names(*form), (std::vector<QString>{"b.mp3", "e.mp3", "f.mp3", "g.ogg"}));
  EXPECT_TRUE(boxes.Shown.empty());  // no failure to report

  // Copying over a name that is taken keeps both files.
  form->Settings().PerformAction = TPerformAction::Copy;
  form->Results().Model().RecordAt(0)->CheckState = 2;
  test::WriteFile(tmp_ / "keep/b.mp3", "another b");
  form->Actions().Perform();
  EXPECT_EQ(test::ReadFile(tmp_ / "keep/b.mp3"), "another b");
  EXPECT_EQ(test::ReadFile(tmp_ / "keep/b (2).mp3"), std::string(9000, 'x'));
  EXPECT_TRUE(fs::exists(tmp_ / "music/b.mp3"));
  EXPECT_EQ(form->Results().Model().rowCount(), 4);  // copies stay in the list
}

// Edit > Undo Perform takes the last Perform back: the trashed file comes back, byte for byte,
// and its trash entry goes; with nothing left to undo it says so.
TEST_F(ResultActionsTest, UndoPerformBringsTheFilesBack) {
  auto form = FormWithResults();
  auto& boxes = test::RecordedBoxes();
  form->Settings().PerformAction = TPerformAction::Trash;
  form->Settings().ShowDelWholeGroupWarning = false;
  const std::string bytes = test::ReadFile(tmp_ / "music/d.flac");
  const std::string list = tmp_ / "music/list.m3u8", listed = "#EXTM3U\nd.flac\nc.mp3\n";
  test::WriteFile(list, listed);
  form->Finder().FolderList = {{tmp_ / "music/", 0}};   // where the playlists are looked for
  form->Results().Model().RecordAt(3)->CheckState = 1;  // d.flac
  form->Actions().Perform();
  ASSERT_FALSE(fs::exists(tmp_ / "music/d.flac"));
  // The summary named the playlist before, and the report after; its entry plays.
  ASSERT_EQ(boxes.Shown.size(), 2u);
  EXPECT_EQ(boxes.Shown[0].Text,
            "Perform will also change 1 playlist (1 entry) so that they name "
            "the files that stay:\r\n" +
                QString::fromStdString(list) + "\r\n\r\nDo you want to continue?");
  EXPECT_TRUE(boxes.Shown[1].Text.contains("Playlists re-pointed:\r\n" +
                                           QString::fromStdString(list) + " (1 entry)"))
      << boxes.Shown[1].Text.toStdString();
  const std::string now = test::ReadFile(list);
  const std::string entry = now.substr(8, now.find('\n', 8) - 8);
  EXPECT_NE(entry, "d.flac");
  EXPECT_TRUE(fs::is_regular_file(fs::path(tmp_ / "music") / entry)) << entry;
  boxes.Clear();
  QAction* undo = form->findChild<QAction*>("ActionUndoPerform");
  ASSERT_NE(undo, nullptr);
  EXPECT_EQ(undo->shortcut(), QKeySequence(QKeySequence::Undo));
  undo->trigger();
  ASSERT_EQ(boxes.Shown.size(), 1u);
  EXPECT_EQ(boxes.Shown[0].Text,
            "1 file taken back. 1 playlist as before. Scan again to see them among the results.");
  EXPECT_EQ(test::ReadFile(tmp_ / "music/d.flac"), bytes);
  EXPECT_EQ(test::ReadFile(list), listed);
  EXPECT_FALSE(fs::exists(tmp_ / "data/Trash/info/d.flac.trashinfo"));
  boxes.Clear();
  undo->trigger();
  ASSERT_EQ(boxes.Shown.size(), 1u);
  EXPECT_EQ(boxes.Shown[0].Text, "There is no Perform to undo.");
}

// A rename and a delete in the window are taken back like a Perform. The rename re-points the
// playlists of the scanned folders and of the added playlist folders; its undo gives the file,
// its row and the playlists their old names, and waits while another file holds the name.
TEST_F(ResultActionsTest, RenameAndDeleteAreTakenBackToo) {
  auto form = FormWithResults();
  auto& boxes = test::RecordedBoxes();
  const std::string inside = tmp_ / "music/inside.m3u", insideText = "b.mp3\r\nc.mp3\r\n";
  const std::string outside = tmp_ / "lists/outside.pls";
  const std::string outsideText =
      "[playlist]\nFile1=" + std::string(tmp_ / "music/b.mp3") + "\nNumberOfEntries=1\nVersion=2\n";
  test::WriteFile(inside, insideText);
  fs::create_directories(tmp_ / "lists");
  test::WriteFile(outside, outsideText);
  form->Settings().PlaylistFolders = {tmp_ / "lists/"};
  const auto renameTo = [&](const QString& name) {
    boxes.OnDialog = [name](QDialog& d) {
      auto& rename = dynamic_cast<TRenameFileForm&>(d);
      rename.NewName().setText(name);
      rename.accept();
      return rename.result();
    };
    Select(*form, {1});
    form->Actions().RenameSelected();
  };
  renameTo("b renamed");
  EXPECT_TRUE(boxes.Shown.empty());
  ASSERT_TRUE(fs::exists(tmp_ / "music/b renamed.mp3"));
  EXPECT_EQ(test::ReadFile(inside), "b renamed.mp3\r\nc.mp3\r\n");
  EXPECT_EQ(test::ReadFile(outside),
            "[playlist]\nFile1=" + std::string(tmp_ / "music/b renamed.mp3") +
                "\nNumberOfEntries=1\nVersion=2\n");
  QAction* undo = form->findChild<QAction*>("ActionUndoPerform");
  // A new b.mp3 holds the old name: the undo leaves the file alone and says so.
  test::WriteFile(tmp_ / "music/b.mp3", "newer");
  boxes.Clear();
  undo->trigger();
  ASSERT_EQ(boxes.Shown.size(), 1u);
  EXPECT_EQ(boxes.Shown[0].Kind, TBoxKind::Error);
  EXPECT_TRUE(boxes.Shown[0].Text.contains("another file now stands at its place"))
      << boxes.Shown[0].Text.toStdString();
  EXPECT_EQ(test::ReadFile(tmp_ / "music/b.mp3"), "newer");
  EXPECT_EQ(Cell(*form, 1, rcFileName), "b renamed.mp3");
  // Once the name is free again the next undo completes it.
  fs::remove(tmp_ / "music/b.mp3");
  boxes.Clear();
  undo->trigger();
  ASSERT_EQ(boxes.Shown.size(), 1u);
  EXPECT_EQ(boxes.Shown[0].Text, "1 file taken back.");
  EXPECT_EQ(test::ReadFile(tmp_ / "music/b.mp3"), std::string(9000, 'x'));
  EXPECT_FALSE(fs::exists(tmp_ / "music/b renamed.mp3"));
  EXPECT_EQ(Cell(*form, 1, rcFileName), "b.mp3");
  EXPECT_EQ(test::ReadFile(inside), insideText);
  EXPECT_EQ(test::ReadFile(outside), outsideText);

  // Delete... to the trash, then Undo: the file is back and its trash entry gone.
  boxes.Clear();
  boxes.OnDialog = nullptr;
  Select(*form, {0});
  form->Actions().DeleteSelected();
  ASSERT_FALSE(fs::exists(tmp_ / "music/a.mp3"));
  boxes.Clear();
  undo->trigger();
  ASSERT_EQ(boxes.Shown.size(), 1u);
  EXPECT_EQ(boxes.Shown[0].Text, "1 file taken back. Scan again to see them among the results.");
  EXPECT_EQ(test::ReadFile(tmp_ / "music/a.mp3"), std::string(4000, 'x'));
  EXPECT_FALSE(fs::exists(tmp_ / "data/Trash/info/a.mp3.trashinfo"));
}

// In the window too, a file that changed since the scan is left alone by Perform, a rename and
// a delete, and the user is told which and why; a group's last copy is never trashed.
TEST_F(ResultActionsTest, ActionsLeaveChangedFilesAndLastCopiesAlone) {
  auto form = FormWithResults();
  auto& boxes = test::RecordedBoxes();
  form->Settings().PerformAction = TPerformAction::Trash;
  form->Settings().ShowDelWholeGroupWarning = false;
  form->Results().Model().RecordAt(0)->CheckState = 1;  // a.mp3, replaced below
  form->Results().Model().RecordAt(3)->CheckState = 1;  // d.flac, as it was
  test::WriteFile(tmp_ / "music/a.mp3", "another recording");
  form->Actions().Perform();
  ASSERT_EQ(boxes.Shown.size(), 1u);
  EXPECT_EQ(boxes.Shown[0].Kind, TBoxKind::Error);
  EXPECT_TRUE(boxes.Shown[0].Text.contains("These files were left as they were:\r\n" +
                                           QString::fromStdString(tmp_ / "music/a.mp3") +
                                           ": It changed since the scan"))
      << boxes.Shown[0].Text.toStdString();
  EXPECT_EQ(test::ReadFile(tmp_ / "music/a.mp3"), "another recording");
  EXPECT_FALSE(fs::exists(tmp_ / "music/d.flac"));  // the other file went
  EXPECT_EQ(Names(*form),
            (std::vector<QString>{"a.mp3", "b.mp3", "c.mp3", "e.mp3", "f.mp3", "g.ogg"}));

  // A rename of a file touched since the scan.
  boxes.Clear();
  fs::last_write_time(tmp_ / "music/b.mp3",
                      fs::last_write_time(tmp_ / "music/b.mp3") + std::chrono::hours(1));
  boxes.OnDialog = [](QDialog& d) {
    auto& rename = dynamic_cast<TRenameFileForm&>(d);
    rename.NewName().setText("b renamed");
    rename.accept();
    return rename.result();
  };
  Select(*form, {1});
  form->Actions().RenameSelected();
  EXPECT_TRUE(boxes.Texts().back().startsWith("Cannot rename the file: It changed since the scan"))
      << boxes.Texts().back().toStdString();
  EXPECT_TRUE(fs::exists(tmp_ / "music/b.mp3"));
  EXPECT_EQ(Cell(*form, 1, rcFileName), "b.mp3");

  // Trashing every file of a group keeps them all; the user learns why.
  boxes.Clear();
  boxes.OnDialog = nullptr;
  Select(*form, {3, 4, 5});
  form->Actions().DeleteSelected();
  ASSERT_FALSE(boxes.Texts().empty());
  EXPECT_TRUE(boxes.Texts().back().contains("It is the last copy of group 3"))
      << boxes.Texts().back().toStdString();
  for (const char* name : {"e.mp3", "f.mp3", "g.ogg"})
    EXPECT_TRUE(fs::exists(tmp_ / ("music/" + std::string(name)))) << name;
  EXPECT_EQ(form->Results().Model().rowCount(), 6);
}

// The question before deleting for good has No as its default: Enter must not delete.
TEST_F(ResultActionsTest, PermanentDeleteAsksWithNoAsDefault) {
  auto form = FormWithResults();
  auto& boxes = test::RecordedBoxes();
  form->Settings().PerformAction = TPerformAction::Delete;
  form->Settings().ShowDelWholeGroupWarning = false;
  form->Results().Model().RecordAt(0)->CheckState = 1;
  const std::string name = form->Results().Model().RecordAt(0)->FileName;
  boxes.Clear();
  boxes.Answers = {TBoxAnswer::No};
  form->Actions().Perform();
  ASSERT_EQ(boxes.Shown.size(), 1u);
  EXPECT_EQ(boxes.Shown[0].Kind, TBoxKind::ConfirmDefaultNo);
  EXPECT_TRUE(boxes.Shown[0].Text.startsWith("Do you want to permanently delete the 1 checked"));
  EXPECT_TRUE(fs::exists(tmp_ / ("music/" + name)));
}

TEST_F(ResultActionsTest, PerformNeedsAFullPathAndReportsCopiesThatStayed) {
  auto form = FormWithResults();
  auto& boxes = test::RecordedBoxes();
  form->Settings().PerformAction = TPerformAction::Move;
  form->Settings().ShowMoveWarning = false;
  form->Settings().ShowDelWholeGroupWarning = false;
  form->Settings().KeepFolderStructure = false;
  form->Results().Model().RecordAt(0)->CheckState = 1;
  const std::string name = form->Results().Model().RecordAt(0)->FileName;
  auto* destination = form->findChild<QLineEdit*>("MoveToFolder");
  destination->setText("dups");
  boxes.Clear();
  form->Actions().Perform();
  EXPECT_EQ(boxes.Texts(), std::vector<QString>{"The destination folder must be a full path "
                                                "starting with / (not \"dups\")."});
  EXPECT_TRUE(fs::exists(tmp_ / ("music/" + name)));
  EXPECT_FALSE(fs::exists("dups"));

  // A move to another file system from a folder that is read-only: the copy is made, said
  // where it is, and its row unchecked, so that Perform again makes no second copy.
  std::string why;
  const auto target = test::TScopedMount::Mount(test::TScopedMount::TKind::Tmpfs, 4 << 20, why);
  if (!target) GTEST_SKIP() << why;
  const auto readOnly = test::TScopedMount::ReadOnly(tmp_ / "music", why);
  if (!readOnly) GTEST_SKIP() << why;
  destination->setText(QString::fromStdString(target->Path()));
  boxes.Clear();
  form->Actions().Perform();
  ASSERT_EQ(boxes.Shown.size(), 1u);
  const QString report = boxes.Shown[0].Text;
  EXPECT_TRUE(report.startsWith("0 of 1 files moved. 1 files were copied but not moved."))
      << report.toStdString();
  EXPECT_TRUE(
      report.contains("These files were copied, not moved (the originals stay, now "
                      "unchecked):\r\n" +
                      QString::fromStdString(tmp_ / ("music/" + name)) + ": Copied to " +
                      QString::fromStdString(*target / name)))
      << report.toStdString();
  EXPECT_FALSE(report.contains("left as they were"));
  EXPECT_EQ(form->Results().Model().RecordAt(0)->CheckState, 0);
  boxes.Clear();
  form->Actions().Perform();
  EXPECT_EQ(boxes.Texts(), std::vector<QString>{"There are no checked files."});
  EXPECT_EQ(test::NamesIn(target->Path()), std::vector<std::string>{name});
}

// The file calls of a Perform, holding the first write of a copy until released (or 10 s).
class THeldCalls : public platform::TFileCalls {
 public:
  int WriteAll(int fd, std::span<const uint8_t> data) override {
    std::unique_lock lock(mutex_);
    writing_ = true;
    released_.wait_for(lock, std::chrono::seconds(10), [this] { return release_; });
    return TFileCalls::WriteAll(fd, data);
  }
  bool Writing() {
    std::lock_guard lock(mutex_);
    return writing_;
  }
  void Release() {
    {
      std::lock_guard lock(mutex_);
      release_ = true;
    }
    released_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  bool writing_ = false, release_ = false;
};

// A copy runs on a worker: while it is held in the middle of a file the window answers, its box
// names the file, nothing else can start, and Cancel stops inside the file.
TEST_F(ResultActionsTest, PerformRunsOnAWorkerAndCancelsInsideAFile) {
  auto form = FormWithResults();
  auto& boxes = test::RecordedBoxes();
  form->Settings().PerformAction = TPerformAction::Copy;
  form->findChild<QLineEdit*>("MoveToFolder")->setText(QString::fromStdString(tmp_ / "copies"));
  form->Results().Model().RecordAt(0)->CheckState = 1;
  const std::string name = form->Results().Model().RecordAt(0)->FileName;
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancelled" : "done");
    THeldCalls calls;
    form->Actions().SetFileCalls(calls);
    bool windowAnswered = false, scanStarted = true;
    QString label;
    QTimer::singleShot(0, [&] {  // on the window thread, while Perform runs
      windowAnswered = test::WaitUntil([&] { return calls.Writing(); });
      if (auto* box = form->findChild<QProgressDialog*>("PerformProgress")) {
        test::WaitUntil([&] { return box->labelText().contains(QString::fromStdString(name)); });
        label = box->labelText();
        if (cancel) {
          for (auto* button : box->findChildren<QPushButton*>())
            if (button->text() == "Cancel") button->click();
        }
      }
      form->ActionStartScanExecute();
      scanStarted = form->Scanning();
      form->Actions().Perform();         // a second Perform does not start
      form->Actions().DeleteSelected();  // nor a deletion
      calls.Release();
    });
    boxes.Clear();
    form->Actions().Perform();
    EXPECT_TRUE(windowAnswered);
    EXPECT_EQ(label, "Copying files...\n" + QString::fromStdString(name));
    EXPECT_FALSE(scanStarted);
    EXPECT_FALSE(form->Actions().Performing());
    EXPECT_TRUE(fs::exists(tmp_ / ("music/" + name)));
    const std::string copies = tmp_ / "copies" + tmp_.Path() + "/music";
    EXPECT_EQ(fs::exists(copies + "/" + name), !cancel);
    if (cancel) {
      EXPECT_TRUE(!fs::exists(copies) || fs::is_empty(copies));  // no part of it either
    }
    if (cancel) {
      ASSERT_EQ(boxes.Shown.size(), 1u);
      EXPECT_TRUE(boxes.Shown[0].Text.endsWith(": Cancelled."))
          << boxes.Shown[0].Text.toStdString();
    } else {
      EXPECT_TRUE(boxes.Shown.empty());
    }
    form->Actions().SetFileCalls(platform::TFileCalls::System());
    fs::remove_all(tmp_ / "copies");
  }
}

TEST_F(ResultActionsTest, ExportOpenLocateAndProperties) {
  auto form = FormWithResults();
  auto& boxes = test::RecordedBoxes();
  const std::string out = tmp_ / "results.json";
  boxes.OnDialog = [&](QDialog& d) {
    dynamic_cast<QFileDialog&>(d).selectFile(QString::fromStdString(out));
    return int(QDialog::Accepted);
  };
  form->Actions().ExportResults();
  QFile file(QString::fromStdString(out));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QJsonDocument json = QJsonDocument::fromJson(file.readAll());
  ASSERT_TRUE(json.isObject());
  EXPECT_EQ(json["groups"].toArray().size(), 3);
  EXPECT_EQ(json["groups"][2]["files"].toArray().size(), 3);

  test::TRecordingTools tools;
  SetPlatformTools(&tools);
  Select(*form, {1});
  form->Actions().OpenSelected();
  form->Actions().LocateSelected();
  boxes.Clear();
  form->Actions().ShowSelectedProperties();
  SetPlatformTools(nullptr);
  const QString b = QString::fromStdString(tmp_ / "music/b.mp3");
  EXPECT_EQ(tools.Calls, (QStringList{"open " + b, "locate " + b, "properties " + b}));
  ASSERT_EQ(boxes.Shown.size(), 1u);  // our own properties
  EXPECT_EQ(boxes.Shown[0].Caption, "Properties");
  EXPECT_TRUE(boxes.Shown[0].Text.contains("Bit rate: 320 kbit/s"));
}

}  // namespace
}  // namespace sonvera::ui
