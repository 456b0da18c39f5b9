#pragma once

#include <QMainWindow>

#include <array>
#include <map>
#include <memory>
#include <unordered_set>
#include <vector>

#include "persist/TMostRecentFiles.h"
#include "persist/TSettings.h"
#include "scan/TCacheSelection.h"
#include "scan/TDFinder.h"
#include "scan/TFindFile.h"
#include "scan/TPauseGate.h"
#include "scan/TProject.h"
#include "ui/TQuickCheckForm.h"

class QAbstractButton;
class QAction;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QSlider;
class QSplitter;
class QTableView;
class QTableWidget;
class QTabWidget;

namespace sonvera {
class TDFinderThread;
namespace platform {
class TFileCalls;
class TRegistry;
}  // namespace platform
}  // namespace sonvera

namespace sonvera::ui {

class TDupGridModel;
class TPreviewPlayer;
class TSimilarityDelegate;
class TSimpleTimer;

// The main window: it owns the settings, the duplicate finder, the file finder and the current
// project; it starts, pauses, stops and finishes scans and shows their progress; it keeps the
// folder list and the cache selection. The scan runs on its own thread and reaches the window
// only through queued calls; the window polls the finder's counters every 100 ms.
class TMainForm : public QMainWindow, private IQuickCheckActions {
  Q_OBJECT

 public:
  explicit TMainForm(platform::TRegistry& registry, QWidget* parent = nullptr);
  ~TMainForm() override;

  // Scan control.
  void ActionStartScanExecute();
  void ActionStopScanExecute();
  void PauseToolButtonClick();
  bool Scanning() const { return scanThread_ != nullptr; }
  bool Paused() const { return paused_; }

  // Projects.
  void ActionNewScanExecute();
  void ActionOpenProjectExecute();
  // Opens a project file; an error box says why when it cannot be read.
  bool OpenProjectFile(const QString& path);
  // A project to open once the window is shown (instead of the last one, "LoadLastProject").
  void OpenAtStart(const QString& path) { startupProject_ = path; }
  const TMostRecentFiles& RecentProjects() const { return *recent_; }
  void ActionSaveProjectExecute();
  void ActionSaveAsProjectExecute();
  // Before results or marks not saved would be lost: "Save changes to ...?" Save (then saves),
  // Discard or Cancel; false when the user cancelled or the save failed.
  bool MaySaveChanges();
  const TProject& Project() const { return project_; }

  // The folder list.
  void AddFolderButtonClick();
  void RemoveFolderButtonClick();
  // Adds one folder (unless listed) and selects its row; answers whether it was added.
  bool AddFolderToList(const QString& path);
  void FoldersGridHeaderClick(int column);
  // Folders dropped on the window: existing folders are added, anything else is ignored; nothing
  // is added while a scan runs (the scan reads the list).
  void DropPaths(const QStringList& paths);

  // The cache selector.
  void FillCacheList();
  void DeleteCacheButtonClick();

  // The results grid. Who asks for a fill: nobody (keep the check states), the finished scan
  // or an Auto Check button (both run auto check first).
  enum class TFillSender { None, Scan, Button };
  void DoAutoSelect2(TFillSender sender);
  void UpdateCheckedInfo();
  void ApplyColumnSettings();
  // A header click: sorts by the column, keeping groups together when the setting says so.
  void SortGrid(int column, Qt::SortOrder order);
  // The manual check operations on the selected rows (the grid's context menu).
  void CheckSelected();
  void UncheckSelected();
  void InvertSelected();
  void CheckAllExceptExcluded();
  // "U": unchecks the run of rows of the selected row's group around it.
  void UncheckGroupRun();
  void AdvancedButtonClick();

  // The preview player and the tag panel.
  void PlayRow(int row);  // double-click, Enter, "Play"
  void PlayButtonClick();
  void StopPlayer();
  void GridRowSelected(int row);
  void PositionTimerTick();
  void CopyTags();
  void PasteTags();
  void SaveTags();
  void ClearTagValues();
  TPreviewPlayer& Player() { return *player_; }

  // The result list actions.
  void RemoveFromList();       // "Remove from List..." (Del)
  void RemoveGroupFromList();  // "Remove Group from List..."
  void DeleteSelected();       // "Delete..." (Shift+Del): to the trash
  void RenameSelected();       // "Rename..." (F2)
  void OpenSelected();
  void LocateSelected();
  void ShowSelectedProperties();
  // "Perform": the checked files to the trash, deleted, moved or copied.
  void PerformActionButtonClick();
  void ChooseDestination();
  // "Export...": the results as CSV or JSON.
  void ExportResults();
  void QuickCheckButtonClick();
  TDupGridModel& Grid() { return *dupModel_; }
  QTableView& GridView() { return *dupGrid_; }

  void EnableControls(bool idle);
  void ApplyCompareMethod(bool store);
  void UpdateCaption(bool modified);
  void ShowProgress();

  TDFinder& Finder() { return finder_; }
  TSettings& Settings() { return *settings_; }
  TPauseGate& PauseGate() { return gate_; }
  // The file-system calls of the file actions (tests make them fail or wait).
  void SetFileCalls(platform::TFileCalls& calls) { fileCalls_ = &calls; }
  bool Performing() const { return performing_; }

 signals:
  // After every progress display (the responsiveness benchmark counts them).
  void ProgressShown();
  // After a scan or a project load has been completed.
  void ScanCompleted();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class TScanReports;
  class TCacheDialogs;

  void CreateActions();
  void CreateMenus();
  void CreateToolBar();
  QWidget* CreateResultsPanel();
  QWidget* CreateFoldersPanel();
  QWidget* CreateScanPanel();
  void CreateStatusBar();
  QWidget* CreatePreviewPage();
  void SetPlayerButtons(bool playing);
  void CopySettingsIntoControls();
  void ConnectControls();

  void ScanFinished(bool sender);
  void BindStartControls(bool toStop);
  void SetStatusText(const QString& text);
  void ShowCacheItems();
  void RebuildFolderGrid();
  void SelectFolderRow(int row);
  void FoldersGridAfterEdit(int row, int column, bool checked);
  void FormClose();
  void CheckAll() override;
  void CheckAllExceptFirstInGroup() override;
  void UncheckAll(QWidget* owner) override;
  void QuickCheck(bool check) override;
  void RuleBoxToggled(int rule, bool on);
  void UpdateAdvancedButton();
  void GridChecksChanged(bool modified);
  bool GridKeyPress(QKeyEvent* event);
  void ShowGridMenu(const QPoint& at);
  std::vector<TDImage*> SelectedRecords() const;
  std::vector<TDImage*> AllRecords() const;
  void SelectGridRow(int row);
  void SaveGridLayout();
  // Takes the files out of the list, keeps the selection at its row index (else row 0), drops
  // the groups left with one file when the setting says so, and marks the project modified.
  void RemoveFromGrid(const std::unordered_set<const TDImage*>& records);
  void LoadGridLayout();
  void StopScanAndWait();
  void FirstShown();
  void RebuildReopenMenu();
  void RecentListChanged();
  void ReopenEntry(size_t index);

  platform::TRegistry& registry_;
  std::unique_ptr<TSettings> settings_;
  TDFinder finder_;
  TFindFile findFile_;
  TProject project_;
  std::unique_ptr<TMostRecentFiles> recent_;
  QString startupProject_;
  std::unique_ptr<TCacheDialogs> cacheDialogs_;
  std::unique_ptr<TCacheSelection> cacheSelection_;
  TPauseGate gate_;
  std::unique_ptr<TScanReports> reports_;
  std::unique_ptr<TDFinderThread> scanThread_;
  TSimpleTimer* progressTimer_ = nullptr;
  TDupGridModel* dupModel_ = nullptr;
  TSimilarityDelegate* similarityDelegate_ = nullptr;
  bool paused_ = false;
  bool shown_ = false;
  bool closed_ = false;
  bool performing_ = false;  // a Perform's files are being acted on
  QMenu* scanMenu_ = nullptr;
  platform::TFileCalls* fileCalls_;
  // The grid's sort: a column (-1 before the first) and its direction.
  int sortColumn_ = -1;
  Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
  bool fillingFolders_ = false;

  QAction* actionNewScan_ = nullptr;
  QAction* actionOpenProject_ = nullptr;
  QAction* actionSaveProject_ = nullptr;
  QAction* actionSaveAsProject_ = nullptr;
  QAction* actionAddFolder_ = nullptr;
  QAction* actionFilter_ = nullptr;
  QAction* actionStartScan_ = nullptr;
  QAction* actionStopScan_ = nullptr;
  QAction* startStopTool_ = nullptr;  // the toolbar's start button, bound to start or stop
  QAction* actionPause_ = nullptr;
  QAction* actionAutoCheck_ = nullptr;
  QAction* actionQuickCheck_ = nullptr;
  QAction* actionOptions_ = nullptr;
  QAction* actionHelp_ = nullptr;
  QMenu* reopenMenu_ = nullptr;

  QSplitter* mainPanel_ = nullptr;
  QWidget* leftPanel_ = nullptr;
  QWidget* foldersPanel_ = nullptr;
  QWidget* scanPanel_ = nullptr;
  QTableView* dupGrid_ = nullptr;
  QLabel* dupCaption_ = nullptr;
  QTabWidget* bottomPages_ = nullptr;
  QPushButton* performButton_ = nullptr;
  QCheckBox* markOlderFiles_ = nullptr;
  // The auto-check rule boxes: lower bit rate, shorter duration, smaller sizes, older, newer.
  std::array<QCheckBox*, 5> ruleBoxes_{};
  QPushButton* advancedButton_ = nullptr;
  QList<QAction*> gridMenuActions_;
  QComboBox* performAction_ = nullptr;
  QLineEdit* moveToFolder_ = nullptr;
  // The "Preview" tab.
  TPreviewPlayer* player_ = nullptr;
  TSimpleTimer* positionTimer_ = nullptr;
  QPushButton* playButton_ = nullptr;
  QPushButton* pauseButton_ = nullptr;
  QPushButton* stopButton_ = nullptr;
  QPushButton* rewindButton_ = nullptr;
  QPushButton* forwardButton_ = nullptr;
  QSlider* posTrackBar_ = nullptr;
  QSlider* volTrackBar_ = nullptr;
  QLabel* posLabel_ = nullptr;
  QLabel* totalLabel_ = nullptr;
  QCheckBox* contPlayback_ = nullptr;
  bool seekDragging_ = false;
  QTableWidget* tagsGrid_ = nullptr;
  std::map<std::string, std::string> tagClipboard_;
  bool tagsRead_ = false;  // the last read found tags
  QAction* actionCopyTags_ = nullptr;
  QAction* actionPasteTags_ = nullptr;
  QAction* actionSaveTags_ = nullptr;
  // Check boxes that show one setting each.
  struct TSettingBox {
    QCheckBox* Box;
    bool TSettings::*Setting;
  };
  std::vector<TSettingBox> settingBoxes_;
  QTableWidget* foldersGrid_ = nullptr;
  QCheckBox* scanSubFolders_ = nullptr;
  QComboBox* compareMethod_ = nullptr;
  QDoubleSpinBox* similarity_ = nullptr;
  QComboBox* cacheBox_ = nullptr;
  QAbstractButton* deleteCache_ = nullptr;
  QComboBox* afterScan_ = nullptr;
  QPushButton* scanButton_ = nullptr;
  QLabel* statusText_ = nullptr;
  QProgressBar* progressBar_ = nullptr;
};

}  // namespace sonvera::ui
