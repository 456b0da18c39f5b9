#pragma once

#include <QMainWindow>

#include <memory>

#include "session/TSession.h"

class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QSplitter;
class QTabWidget;

namespace sonvera {
class TPauseGate;
class TSettings;
namespace platform {
class TRegistry;
}  // namespace platform
}  // namespace sonvera

namespace sonvera::ui {

class TAfterScan;
class TAutoCheckPage;
class TCacheQuestionBoxes;
class TFileActions;
class TFolderPanel;
class TPreviewPanel;
class TQualityPanel;
class TProjectFiles;
class TResultsPanel;
class TScanController;
class TScanSettingsPanel;
class TTray;

// The main window: a frame that places the panels (results, "Auto Check" and "Preview" below
// them, folders and scan settings on the right), holds the actions, menus, toolbar and status
// bar, takes dropped folders, keeps its placement, and wires the panels to the session (the
// finder, the project, the recent list) and to the scan controller.
class TMainForm : public QMainWindow {
  Q_OBJECT

 public:
  // The least size, where the screen has room for it.
  static constexpr QSize kLeastSize{940, 640};

  explicit TMainForm(platform::TRegistry& registry, QWidget* parent = nullptr);
  ~TMainForm() override;

  // Scan control.
  void ActionStartScanExecute();
  void ActionStopScanExecute();
  void PauseToolButtonClick();
  bool Scanning() const;
  bool Paused() const;

  // Projects.
  void ActionNewScanExecute();
  void ActionOpenProjectExecute();
  // Opens a project file; an error box says why when it cannot be read.
  bool OpenProjectFile(const QString& path);
  // A project to open once the window is shown (instead of the last one, "LoadLastProject").
  void OpenAtStart(const QString& path) { startupProject_ = path; }
  const TMostRecentFiles& RecentProjects() const { return session_->Recent(); }
  void ActionSaveProjectExecute();
  void ActionSaveAsProjectExecute();
  // Before results or marks not saved would be lost: "Save changes to ...?" Save (then saves),
  // Discard or Cancel; false when the user cancelled or the save failed.
  bool MaySaveChanges();
  const TProject& Project() const { return session_->Project(); }

  // Folders dropped on the window: existing folders are added, anything else is ignored; nothing
  // is added while a scan or a Perform runs.
  void DropPaths(const QStringList& paths);
  // Plays a row of the results (Enter, a double-click, "Play").
  void PlayRow(int row);

  // "Options...": the settings dialog; on OK the grid's columns and the cache list follow it.
  void ShowOptions();
  // "Compare Folders...": on OK its folders become the scan's, and the scan starts.
  void CompareFoldersClick();
  // The toolbar's "Filter" toggled: on opens the filter's criteria, whose Cancel turns it off.
  void FilterClick(bool on);

  // The length of the after-scan countdown's seconds (tests shorten it).
  void SetCountdownTick(int ms);

  void EnableControls(bool idle);
  void UpdateCaption(bool modified);

  TDFinder& Finder() { return session_->Finder(); }
  TSettings& Settings() { return *settings_; }
  TPauseGate& PauseGate();

  // The panels.
  TResultsPanel& Results() { return *results_; }
  TAutoCheckPage& AutoCheck() { return *autoCheck_; }
  TPreviewPanel& Preview() { return *preview_; }
  TFolderPanel& Folders() { return *folders_; }
  TScanSettingsPanel& ScanSettings() { return *scanSettings_; }
  TFileActions& Actions() { return *actions_; }
  TTray& Tray() { return *tray_; }

 signals:
  // After every progress display (the responsiveness benchmark counts them).
  void ProgressShown();
  // After a scan or a project load has been completed.
  void ScanCompleted();

 protected:
  void showEvent(QShowEvent* event) override;
  // The least size, within the screen's room; a window larger than the room shrinks into it.
  void FitToScreen();
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void CreateActions();
  void CreateMenus();
  void CreateToolBar();
  void CreatePanels();
  void CreateGridMenu();
  void CreateStatusBar();
  void Wire();

  // The end of a scan (scanEnded) or of a project load: the results are shown.
  void ScanFinished(bool scanEnded);
  void ShowPaused(bool paused);
  void BindStartControls(bool toStop);
  void SetStatusText(const QString& text);
  void FormClose();
  void FirstShown();

  platform::TRegistry& registry_;
  std::unique_ptr<TSettings> settings_;
  std::unique_ptr<TCacheQuestionBoxes> cacheQuestions_;
  std::unique_ptr<TSession> session_;
  QString startupProject_;
  bool shown_ = false;
  bool closed_ = false;

  TResultsPanel* results_ = nullptr;
  TAutoCheckPage* autoCheck_ = nullptr;
  TPreviewPanel* preview_ = nullptr;
  TQualityPanel* quality_ = nullptr;
  TFolderPanel* folders_ = nullptr;
  TScanSettingsPanel* scanSettings_ = nullptr;
  TFileActions* actions_ = nullptr;
  TScanController* scan_ = nullptr;
  TProjectFiles* projectFiles_ = nullptr;
  TAfterScan* afterScan_ = nullptr;
  TTray* tray_ = nullptr;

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
  QMenu* scanMenu_ = nullptr;

  QSplitter* mainPanel_ = nullptr;
  QWidget* leftPanel_ = nullptr;
  QTabWidget* bottomPages_ = nullptr;
  QLabel* statusText_ = nullptr;
  QProgressBar* progressBar_ = nullptr;
};

}  // namespace sonvera::ui
