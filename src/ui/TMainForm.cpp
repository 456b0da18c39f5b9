/*
 * Builds the main window from its parts and routes every interaction between the panels and
 * helpers through itself. The constructor creates actions, menus, toolbar, status bar and panels,
 * then the helpers that borrow them (scan controller, file actions, project files, tray,
 * after-scan), and Wire connects their signals. A scan runs from ActionStartScanExecute to the
 * controller's Finished signal, which calls ScanFinished(true); opening a project reuses
 * ScanFinished(false) to show loaded results. EnableControls switches the whole window between
 * idle and scanning. Closing stops any scan, asks about unsaved changes, and persists layout and
 * settings once through FormClose.
 */
#include "ui/TMainForm.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QWindow>

#include "audio/MediaInfo.h"
#include "base/ProgramValues.h"
#include "engine/TFolderWalker.h"
#include "persist/TCompareMethod.h"
#include "persist/TSettings.h"
#include "platform/FileCalls.h"
#include "results/FolderListEdits.h"
#include "results/ResultColumns.h"
#include "results/TDFinder.h"
#include "session/ScanFlow.h"
#include "ui/FormPlacement.h"
#include "ui/MessageBoxes.h"
#include "ui/PlatformTools.h"
#include "ui/TAfterScan.h"
#include "ui/TAutoCheckPage.h"
#include "ui/TCacheQuestionBoxes.h"
#include "ui/TCompareFoldersForm.h"
#include "ui/TDupGridModel.h"
#include "ui/TFileActions.h"
#include "ui/TFilterForm.h"
#include "ui/TFolderPanel.h"
#include "ui/THelpWindow.h"
#include "ui/TOptionsForm.h"
#include "ui/TPreviewPanel.h"
#include "ui/TProjectFiles.h"
#include "ui/TQualityPanel.h"
#include "ui/TResultsPanel.h"
#include "ui/TScanController.h"
#include "ui/TScanSettingsPanel.h"
#include "ui/TScanSummaryForm.h"
#include "ui/TTray.h"
#include "ui/WindowParts.h"

namespace sonvera::ui {

// The session is built from the settings and cache question boxes created just before it in the
// initializer list.
TMainForm::TMainForm(platform::TRegistry& registry, QWidget* parent)
    : QMainWindow(parent),
      registry_(registry),
      settings_(std::make_unique<TSettings>(registry)),
      cacheQuestions_(std::make_unique<TCacheQuestionBoxes>(*this)),
      session_(std::make_unique<TSession>(registry, *settings_, *cacheQuestions_)) {
  setObjectName("MainForm");
  setMinimumSize(kLeastSize);
  setAcceptDrops(true);
  // The order matters: menus and toolbar use the actions, the scan controller needs the progress
  // bar from the status bar, and the file actions need the results panel.
  CreateActions();
  CreateMenus();
  CreateToolBar();
  CreateStatusBar();
  CreatePanels();
  scan_ = new TScanController(Finder(), *settings_, *progressBar_, *this);
  actions_ =
      new TFileActions(*results_, *settings_, Finder(), platform::TFileCalls::System(), *this);
  // The project files helper needs the Reopen submenu that CreateMenus made.
  projectFiles_ = new TProjectFiles(*session_, *reopenMenu_, *this);
  tray_ = new TTray(*this, *startStopTool_, *actionPause_);
  // The after-scan text is read through the lambda each time it is needed, so later edits in the
  // scan panel count.
  afterScan_ = new TAfterScan(
      *session_, *settings_, [this] { return scanSettings_->AfterScanText(); }, *this);
  // Built once the file actions and preview exist, because the grid menu calls the former and
  // copies the latter's tag actions.
  CreateGridMenu();
  Wire();

  // setChecked does not emit triggered, so restoring the stored filter state does not open the
  // filter dialog.
  actionFilter_->setChecked(settings_->EnableFilter);
  scanSettings_->FillCacheList();
  UpdateCaption(true);
  scanSettings_->ApplyCompareMethod(false);
  projectFiles_->RebuildReopenMenu();
  // ".m4p"/".m4r" are measured through MediaInfo; without the library only they are skipped.
  audio::LoadMediaInfoLibrary();
  // The window is fitted to the screen both before and after the saved placement is loaded, so a
  // placement saved on a larger screen is also clamped to this one.
  resize(1100, 720);
  FitToScreen();
  // Before the window is first shown, so that the desktop maps it where it was.
  LoadFormPlacement(*this, registry_, "MainForm", "MainForm", true);
  FitToScreen();
}

// The scan is stopped and waited for before the owned session and settings are destroyed after
// this body.
TMainForm::~TMainForm() {
  scan_->StopAndWait();
}

bool TMainForm::Scanning() const {
  return scan_->Running();
}

bool TMainForm::Paused() const {
  return scan_->Paused();
}

void TMainForm::SetCountdownTick(int ms) {
  afterScan_->SetCountdownTick(ms);
}

TPauseGate& TMainForm::PauseGate() {
  return scan_->Gate();
}

// ---- The frame: actions, menus, toolbar, panels, status bar ----

void TMainForm::CreateActions() {
  // Keys are set only when given, so actions made without keys keep an empty shortcut.
  const auto make = [this](const QString& text, const QIcon& icon, const QKeySequence& keys = {}) {
    auto* action = new QAction(icon, text, this);
    if (!keys.isEmpty()) action->setShortcut(keys);
    return action;
  };
  actionNewScan_ =
      make("New Project", Icon("document-new", QStyle::SP_FileIcon), QKeySequence("Ctrl+N"));
  actionOpenProject_ = make("Open Project", Icon("document-open", QStyle::SP_DialogOpenButton),
                            QKeySequence("Ctrl+O"));
  actionSaveProject_ = make("Save Project", Icon("document-save", QStyle::SP_DialogSaveButton),
                            QKeySequence("Ctrl+S"));
  actionSaveAsProject_ = make("Save As", Icon("document-save-as", QStyle::SP_DialogSaveButton));
  actionAddFolder_ = make("Add Folder", Icon("folder-new", QStyle::SP_FileDialogNewFolder));
  actionFilter_ = make("Filter", Icon("view-filter", QStyle::SP_FileDialogContentsView));
  actionFilter_->setCheckable(true);
  actionStartScan_ = make("Start Scan", StartIcon());
  actionStopScan_ = make("Stop Scan", StopIcon());
  actionStopScan_->setEnabled(false);
  // A separate toolbar action whose text and icon BindStartControls swaps between Start and Stop;
  // Wire makes it trigger whichever of the two applies.
  startStopTool_ = make("Start Scan", StartIcon());
  startStopTool_->setObjectName("StartScanToolButton");
  actionPause_ = make("Pause", PauseIcon());
  actionPause_->setObjectName("PauseToolButton");
  actionPause_->setEnabled(false);  // only while a scan runs
  actionAutoCheck_ = make("Auto Check", Icon("checkbox", QStyle::SP_DialogApplyButton));
  actionQuickCheck_ = make("Quick Check", Icon("edit-select-all", QStyle::SP_DialogYesButton));
  actionOptions_ = make("Options...", Icon("preferences-system", QStyle::SP_ComputerIcon));
  actionHelp_ =
      make("Help", Icon("help-contents", QStyle::SP_DialogHelpButton), QKeySequence("F1"));
  // Keys for the scan, anywhere in the window (Esc stops a running scan); the "Scan" menu shows
  // them, and they work from the window itself while the menus are greyed during a scan.
  actionStartScan_->setShortcut(QKeySequence(Qt::Key_F5));
  actionStopScan_->setShortcut(QKeySequence(Qt::Key_Escape));
  actionPause_->setShortcut(QKeySequence(Qt::Key_F6));
  for (QAction* a : {actionStartScan_, actionStopScan_, actionPause_}) {
    a->setShortcutContext(Qt::WindowShortcut);
    addAction(a);
  }
}

void TMainForm::CreateMenus() {
  QMenu* file = menuBar()->addMenu("&File");
  file->addAction(actionNewScan_);
  // The menu entry gets an ellipsis; the toolbar proxy made later keeps its own "Open" caption.
  actionOpenProject_->setText("Open Project...");
  file->addAction(actionOpenProject_);
  reopenMenu_ = file->addMenu("&Reopen");
  reopenMenu_->setObjectName("MenuFileReopen");
  file->addAction(actionSaveProject_);
  // Triggering the action runs the same slot Wire connects to it, so the menu entry and the action
  // cannot drift apart.
  file->addAction("Save Project As...", this, [this] { actionSaveAsProject_->trigger(); });
  file->addSeparator();
  file->addAction("Compare Folders...", this, &TMainForm::CompareFoldersClick);
  file->addAction("Export...", this, [this] { actions_->ExportResults(); });
  file->addAction(actionOptions_);
  file->addSeparator();
  // The desktop's own quit keys (Ctrl+X is its Cut); closing asks about unsaved results.
  QAction* exit = file->addAction("E&xit", this, &QWidget::close);
  exit->setObjectName("ActionExit");
  exit->setShortcuts(QKeySequence::Quit);
  QMenu* edit = menuBar()->addMenu("&Edit");
  edit->setObjectName("MenuEdit");
  QAction* undo = edit->addAction("&Undo Perform", this, [this] { actions_->UndoPerform(); });
  undo->setObjectName("ActionUndoPerform");
  // The desktop's standard Undo key starts Undo Perform.
  undo->setShortcut(QKeySequence::Undo);
  scanMenu_ = menuBar()->addMenu("&Scan");
  scanMenu_->setObjectName("MenuScan");
  // The same start, stop and pause actions appear here; this menu is the one top-level menu
  // EnableControls leaves enabled during a scan.
  for (QAction* a : {actionStartScan_, actionStopScan_, actionPause_}) scanMenu_->addAction(a);
  QMenu* help = menuBar()->addMenu("&Help");
  help->addAction(actionHelp_);
  help->addAction("Go To Homepage", this,
                  [] { PlatformTools().OpenUrl(QString::fromStdString(HomepageUrl())); });
  help->addAction("About", this, [this] {
    MessageBoxes().Show(this, TBoxKind::Information, "About",
                        QString::fromStdString(AppTitle()) +
                            "\n\nFinds audio files that sound the same, whatever their format, "
                            "bit rate or volume.");
  });
}

void TMainForm::CreateToolBar() {
  QToolBar* bar = addToolBar("ToolBar");
  bar->setObjectName("ToolBar");
  bar->setMovable(false);
  bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  bar->setIconSize(QSize(32, 32));
  // A toolbar copy of an action: it has its own short caption, triggers the target, and follows
  // the target's enabled state from the moment it is made.
  const auto proxy = [this](QAction* target, const QString& caption) {
    auto* tool = new QAction(target->icon(), caption, this);
    connect(tool, &QAction::triggered, target, &QAction::trigger);
    connect(target, &QAction::enabledChanged, tool, &QAction::setEnabled);
    tool->setEnabled(target->isEnabled());
    return tool;
  };
  QAction* open = proxy(actionOpenProject_, "Open");
  open->setObjectName("OpenToolButton");
  QAction* save = proxy(actionSaveProject_, "Save");
  save->setObjectName("SaveToolButton");
  QAction* options = proxy(actionOptions_, "Options");
  // New Project goes on the toolbar directly rather than through a proxy, so its button shows "New
  // Project".
  actionNewScan_->setObjectName("NewScanToolButton");
  for (QAction* a : {actionNewScan_, open, save}) bar->addAction(a);
  bar->addSeparator();
  for (QAction* a : {actionAddFolder_, actionFilter_}) bar->addAction(a);
  bar->addSeparator();
  for (QAction* a : {startStopTool_, actionPause_}) bar->addAction(a);
  bar->addSeparator();
  for (QAction* a : {actionAutoCheck_, actionQuickCheck_}) bar->addAction(a);
  bar->addSeparator();
  for (QAction* a : {options, actionHelp_}) bar->addAction(a);
  // Every tool button is at least 70 pixels wide and gets its action's text as its accessible
  // name; separators are skipped.
  for (QAction* a : bar->actions())
    if (QWidget* w = bar->widgetForAction(a); w != nullptr && !a->isSeparator()) {
      w->setMinimumWidth(70);
      w->setAccessibleName(a->text());
    }
}

void TMainForm::CreatePanels() {
  TDFinder& finder = Finder();
  results_ = new TResultsPanel(finder, *settings_, registry_);
  autoCheck_ = new TAutoCheckPage(*settings_);
  preview_ = new TPreviewPanel(*settings_);
  // The quality panel becomes a box inside the preview and is also kept in quality_ for Wire.
  preview_->AddBox(quality_ = new TQualityPanel);
  folders_ = new TFolderPanel(finder, *settings_, registry_);
  scanSettings_ = new TScanSettingsPanel(*settings_, *session_);

  bottomPages_ = new QTabWidget;
  bottomPages_->setObjectName("BottomPageControl");
  bottomPages_->addTab(autoCheck_, "Auto Check");
  bottomPages_->addTab(preview_, "Preview");
  // As high as the pages need, which changes as the Preview tab rearranges itself to the width.
  bottomPages_->setMinimumHeight(0);
  auto* left = new QSplitter(Qt::Vertical);
  left->setObjectName("LeftPanel");
  results_->setMinimumHeight(
      180);  // the bottom panel grows until the window keeps 300 for the rest
  left->addWidget(results_);
  left->addWidget(bottomPages_);
  // Extra height goes to the results, which start at 430 pixels against 200 for the bottom pages.
  left->setStretchFactor(0, 1);
  left->setSizes({430, 200});
  left->setChildrenCollapsible(false);
  left->setMinimumWidth(650);  // the right panel grows until 660 are left for this side
  leftPanel_ = left;

  auto* right = new QSplitter(Qt::Vertical);
  right->setObjectName("RightPanel");
  QWidget* foldersPanel = CaptionedPanel("Folders", folders_, "FoldersPanel");
  QWidget* scanPanel = CaptionedPanel("Scan", scanSettings_, "ScanPanel");
  right->addWidget(foldersPanel);
  right->addWidget(scanPanel);
  right->setStretchFactor(0, 1);
  right->setChildrenCollapsible(false);
  foldersPanel->setMinimumHeight(250);
  scanPanel->setMinimumHeight(240);

  mainPanel_ = new QSplitter(Qt::Horizontal);
  mainPanel_->setObjectName("MainPanel");
  mainPanel_->addWidget(left);
  mainPanel_->addWidget(right);
  mainPanel_->setStretchFactor(0, 1);
  // Extra width goes to the left side, which starts at 660 pixels against 300 for the right side.
  mainPanel_->setSizes({660, 300});
  mainPanel_->setChildrenCollapsible(false);
  right->setMinimumWidth(280);
  // On a screen smaller than the window's least size the panels scroll, so that nothing of the
  // window lies past the screen's edges.
  auto* scroll = new QScrollArea;
  scroll->setObjectName("MainScroll");
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setFocusPolicy(Qt::NoFocus);  // Tab goes through the panels, not the frame
  // The panels fill the scroll area when there is room; scroll bars appear only when the window is
  // smaller than the panels' minimum size.
  scroll->setWidgetResizable(true);
  scroll->setWidget(mainPanel_);
  setCentralWidget(scroll);
}

// Room is the screen's available area minus the frame margins. For example, a 1280x700 area with
// the assumed margins 4,30,4,4 leaves 1272x666, so a 1100x720 window is resized to 1100x666, and
// the minimum size is bounded the same way.
void TMainForm::FitToScreen() {
  const QScreen* on = screen();
  if (on == nullptr) return;
  QMargins frame = windowHandle() != nullptr ? windowHandle()->frameMargins() : QMargins();
  if (frame.isNull()) frame = QMargins(4, 30, 4, 4);  // not known before the desktop frames it
  const QSize room = on->availableGeometry().size() -
                     QSize(frame.left() + frame.right(), frame.top() + frame.bottom());
  setMinimumSize(kLeastSize.boundedTo(room));
  // A maximized or full-screen window is left to the desktop, and an empty bounded size is never
  // applied.
  if (!isMaximized() && !isFullScreen() && !size().boundedTo(room).isEmpty() &&
      size() != size().boundedTo(room))
    resize(size().boundedTo(room));
}

void TMainForm::CreateGridMenu() {
  TResultsPanel& r = *results_;
  // Play does nothing without a selection; otherwise it plays the current row and shows the
  // Preview page, the second tab.
  r.AddMenuItem("Play", QKeySequence(Qt::Key_F8), [this] {
    if (!results_->AnySelected()) return;
    PlayRow(results_->View().currentIndex().row());
    bottomPages_->setCurrentIndex(1);
  });
  r.AddMenuItem("Open with Associated Program", {}, [this] { actions_->OpenSelected(); });
  r.AddMenuSeparator();
  r.AddMenuItem("Rename...", QKeySequence(Qt::Key_F2), [this] { actions_->RenameSelected(); });
  r.AddMenuItem("Remove from List...", QKeySequence(Qt::Key_Delete),
                [this] { actions_->RemoveFromList(); });
  r.AddMenuItem("Remove Group from List...", {}, [this] { actions_->RemoveGroupFromList(); });
  r.AddMenuItem("Delete...", QKeySequence("Shift+Del"), [this] { actions_->DeleteSelected(); });
  r.AddMenuSeparator();
  // The preview's tag actions are shared with the grid menu rather than copied, so both places run
  // the same handlers.
  for (QAction* tagAction : preview_->TagActions()) r.AddMenuAction(tagAction);
  r.AddMenuSeparator();
  r.AddMenuItem("Show in File Manager", {}, [this] { actions_->LocateSelected(); });
  r.AddMenuSeparator();
  r.AddMenuItem("Check All Except Excluded", QKeySequence("Ctrl+E"),
                [this] { results_->CheckAllExceptExcluded(); });
  r.AddMenuItem("Check Selected", QKeySequence("Ctrl+K"), [this] { results_->CheckSelected(); });
  r.AddMenuItem("Uncheck Selected", QKeySequence("Ctrl+U"),
                [this] { results_->UncheckSelected(); });
  r.AddMenuItem("Invert Selected", QKeySequence("Ctrl+I"), [this] { results_->InvertSelected(); });
  r.AddMenuSeparator();
  r.AddMenuItem("Properties", {}, [this] { actions_->ShowSelectedProperties(); });
}

void TMainForm::CreateStatusBar() {
  statusText_ = new QLabel;
  statusText_->setObjectName("StatusText");
  statusText_->setAccessibleName("Status");  // the message itself is its description
  // Keeps at least 500 pixels for the status message; the progress area beside it has a fixed
  // width of 380.
  statusText_->setMinimumWidth(500);
  statusBar()->addWidget(statusText_, 1);
  auto* progress = new QWidget;
  auto* layout = new QHBoxLayout(progress);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new QLabel("Progress:"));
  progressBar_ = new QProgressBar;
  progressBar_->setObjectName("ProgressBar");
  progressBar_->setAccessibleName("Progress");
  progressBar_->setTextVisible(false);
  progressBar_->setValue(0);
  layout->addWidget(progressBar_, 1);
  progress->setFixedWidth(380);
  statusBar()->addPermanentWidget(progress);
}

// The panels talk to each other only through here.
void TMainForm::Wire() {
  // Any change to the results marks the project as modified in the title.
  connect(results_, &TResultsPanel::Modified, this, [this] { UpdateCaption(true); });
  connect(results_, &TResultsPanel::StatusText, this, &TMainForm::SetStatusText);
  // A 0..0 range makes the bar show an indeterminate busy state; when the work ends, the scan
  // controller restores the bar's normal range.
  connect(results_, &TResultsPanel::Busy, this, [this](bool busy) {
    if (busy)
      progressBar_->setRange(0, 0);
    else
      scan_->ResetBar();
  });
  connect(results_, &TResultsPanel::RowsChanged, this, [this] {
    // Perform stays available only while no scan runs and the grid holds rows.
    autoCheck_->SetPerformEnabled(!Scanning() && results_->Model().rowCount() > 0);
  });
  connect(results_, &TResultsPanel::PlayRequested, this, &TMainForm::PlayRow);
  connect(results_, &TResultsPanel::StopRequested, preview_, &TPreviewPanel::Stop);
  connect(results_, &TResultsPanel::CurrentChanged, preview_, &TPreviewPanel::RecordSelected);
  // The lambdas are read at each use, so a cache switch or a changed quality option applies
  // without wiring again.
  quality_->Follow(
      *results_, [this] { return session_->CacheIndex(); },
      [this] { return settings_->MeasureTrueQuality; });
  preview_->SetSelection([this] { return results_->CurrentRecord(); },
                         [this] { return results_->AnySelected(); });
  connect(preview_, &TPreviewPanel::StatusText, this, &TMainForm::SetStatusText);
  // Tag actions work as window-wide keys, not only when the grid menu is open.
  for (QAction* a : preview_->TagActions()) {
    a->setShortcutContext(Qt::WindowShortcut);
    addAction(a);
  }
  connect(autoCheck_, &TAutoCheckPage::AutoCheckClicked, this,
          [this] { results_->Fill(TResultsPanel::TFill::Button); });
  connect(autoCheck_, &TAutoCheckPage::UncheckAllClicked, this,
          [this](QWidget* owner) { results_->UncheckAll(owner); });
  connect(autoCheck_, &TAutoCheckPage::PerformClicked, this, [this] { actions_->Perform(); });
  // The scan panel's button goes through the toolbar's start/stop action, so it starts or stops
  // just as that action does.
  connect(scanSettings_, &TScanSettingsPanel::ScanButtonClicked, startStopTool_, &QAction::trigger);
  connect(scanSettings_, &TScanSettingsPanel::DateRuleNeeded, autoCheck_,
          &TAutoCheckPage::TurnOnOlderFiles);
  connect(scanSettings_, &TScanSettingsPanel::RulesRestored, autoCheck_,
          &TAutoCheckPage::ShowRules);
  connect(actions_, &TFileActions::StatusText, this, &TMainForm::SetStatusText);
  connect(actions_, &TFileActions::Modified, this, [this] { UpdateCaption(true); });
  connect(scan_, &TScanController::StatusText, this, &TMainForm::SetStatusText);
  connect(scan_, &TScanController::Caption, this, &QWidget::setWindowTitle);
  connect(scan_, &TScanController::Error, this,
          [this](const QString& text) { ErrorBox(text, this); });
  connect(scan_, &TScanController::PausedChanged, this, &TMainForm::ShowPaused);
  connect(scan_, &TScanController::Finished, this, [this] { ScanFinished(true); });
  connect(scan_, &TScanController::ProgressShown, this, [this] {
    statusBar()->update();
    // The tray shows a percentage, for example 30 of 120 gives 25; it gets -1 when the bar has no
    // maximum, as in the busy state.
    tray_->Progress(
        progressBar_->maximum() > 0 ? progressBar_->value() * 100 / progressBar_->maximum() : -1);
    emit ProgressShown();
  });
  connect(tray_, &TTray::ExitRequested, this, &QWidget::close);

  connect(actionAutoCheck_, &QAction::triggered, this,
          [this] { results_->Fill(TResultsPanel::TFill::Button); });
  connect(actionQuickCheck_, &QAction::triggered, results_, &TResultsPanel::QuickCheckButtonClick);
  connect(actionNewScan_, &QAction::triggered, this, &TMainForm::ActionNewScanExecute);
  connect(actionOpenProject_, &QAction::triggered, this, &TMainForm::ActionOpenProjectExecute);
  connect(actionSaveProject_, &QAction::triggered, projectFiles_, &TProjectFiles::Save);
  connect(actionSaveAsProject_, &QAction::triggered, projectFiles_, &TProjectFiles::SaveAs);
  connect(projectFiles_, &TProjectFiles::Saved, this, [this] { UpdateCaption(false); });
  connect(afterScan_, &TAfterScan::RecentChanged, projectFiles_, &TProjectFiles::RebuildReopenMenu);
  // Queued, so the close runs after the after-scan handler that asked for it has returned.
  connect(afterScan_, &TAfterScan::CloseRequested, this, &QWidget::close, Qt::QueuedConnection);
  connect(projectFiles_, &TProjectFiles::OpenRequested, this, &TMainForm::OpenProjectFile);
  connect(actionAddFolder_, &QAction::triggered, folders_, &TFolderPanel::AddFolderButtonClick);
  connect(actionStartScan_, &QAction::triggered, this, &TMainForm::ActionStartScanExecute);
  connect(actionStopScan_, &QAction::triggered, this, &TMainForm::ActionStopScanExecute);
  // The stop action is enabled only while a scan runs, so this one action starts when idle and
  // stops when busy.
  connect(startStopTool_, &QAction::triggered, this, [this] {
    (actionStopScan_->isEnabled() ? actionStopScan_ : actionStartScan_)->trigger();
  });
  connect(actionPause_, &QAction::triggered, this, &TMainForm::PauseToolButtonClick);
  connect(actionOptions_, &QAction::triggered, this, &TMainForm::ShowOptions);
  connect(actionHelp_, &QAction::triggered, this,
          [this] { THelpWindow::Open(kHelpContents, this); });
  connect(actionFilter_, &QAction::triggered, this, &TMainForm::FilterClick);
}

// Cancel changes nothing here. OK re-applies the grid columns, repaints the grid, points the
// caches at the chosen folder and refills the cache list.
void TMainForm::ShowOptions() {
  TOptionsForm options(*settings_, registry_, this);
  if (ExecDialog(options) != QDialog::Accepted) return;
  results_->ApplyColumnSettings();
  results_->View().viewport()->update();
  session_->Caches().SetFolder(settings_->CacheFolder);
  scanSettings_->FillCacheList();
}

void TMainForm::CompareFoldersClick() {
  if (Scanning()) return;
  TCompareFoldersForm compare(registry_, this);
  if (ExecDialog(compare) != QDialog::Accepted) return;
  // The folder list is replaced by the source and target folders; the first entry is taken as the
  // compare source.
  Finder().FolderList = CompareFolderList(compare.SourceFolder(), compare.TargetFolders());
  Finder().CompareSource = Finder().FolderList.front().Path;
  folders_->Rebuild();
  ActionStartScanExecute();  // with its checks and questions
}

// Called from triggered with the new checked state; turning the filter off only clears the
// setting.
void TMainForm::FilterClick(bool on) {
  settings_->EnableFilter = on;
  if (!on) return;
  // Switched on: the criteria are edited at once; Cancel switches it off again.
  TFilterForm filter(*settings_, registry_, this);
  if (ExecDialog(filter) == QDialog::Accepted) return;
  // Cancel on the dialog undoes the switch in both the setting and the toolbar button.
  settings_->EnableFilter = false;
  actionFilter_->setChecked(false);
}

// ---- Scans ----

void TMainForm::ActionStartScanExecute() {
  // Nothing starts while a scan or a Perform runs; pending events are handled before the checks
  // below.
  if (Scanning() || actions_->Performing()) return;
  QCoreApplication::processEvents();
  preview_->ClearTagValues();
  TDFinder& finder = Finder();
  if (finder.FolderList.empty()) {
    ErrorBox("Please add at least one folder to scan.", this);
    return;
  }
  if (!afterScan_->AllowedToStart()) return;
  // The user is asked to confirm only when there are results that would be cleared.
  if (results_->Model().rowCount() > 0 &&
      !Confirm("Starting a new scan will clear the current results.\r\nDo you want to continue?",
               this))
    return;
  // The finder is reset and the compare method and similarity applied before the session prepares,
  // with the audio flag chosen by the find mode.
  finder.Reset();
  scanSettings_->ApplyCompareMethod(true);
  results_->ApplySimilarity();
  const bool ready = session_->PrepareScan(settings_->FindMode == cmAudio);
  scanSettings_->ShowCacheItems();  // a new cache may have been made
  // If preparing fails, the old results stay in the grid, because they are cleared only after this
  // point.
  if (!ready) return;
  results_->Clear();

  mainPanel_->setCursor(Qt::BusyCursor);
  actionStartScan_->setEnabled(false);
  // EnableControls(false) greys the window and enables stop and pause; the start action was greyed
  // just before it.
  EnableControls(false);
  preview_->Stop();
  scan_->Start(session_->Project().CacheName);
  tray_->ScanStarted();
  actionPause_->setEnabled(true);
  // The toolbar and the scan panel's button switch to Stop once the scan has started.
  BindStartControls(true);
  actionStopScan_->setEnabled(true);
}

void TMainForm::ActionStopScanExecute() {
  // Stop is only requested here. The stop and pause actions are greyed only if the controller
  // already reports the scan as aborted.
  scan_->RequestStop();
  if (!scan_->Aborted()) return;
  actionStopScan_->setEnabled(false);
  actionPause_->setEnabled(false);
}

void TMainForm::PauseToolButtonClick() {
  if (!Scanning()) return;
  // Pause is greyed while PauseOrResume runs and enabled again only if the scan still runs and was
  // not aborted.
  actionPause_->setEnabled(false);
  scan_->PauseOrResume();
  actionPause_->setEnabled(Scanning() && !scan_->Aborted());
}

void TMainForm::ShowPaused(bool paused) {
  tray_->SetPaused(paused);
  actionPause_->setText(paused ? "Resume" : "Pause");
  actionPause_->setIcon(paused ? StartIcon() : PauseIcon());
  // The busy cursor is shown only while a scan runs and is not paused.
  if (paused)
    mainPanel_->unsetCursor();
  else if (Scanning())
    mainPanel_->setCursor(Qt::BusyCursor);
}

// scanEnded is true when a scan finished and false when a project was opened. Both paths fill the
// grid, restore the idle controls and emit ScanCompleted, but only a finished scan settles and
// sorts the results.
void TMainForm::ScanFinished(bool scanEnded) {
  TDFinder& finder = Finder();
  actionFilter_->setChecked(settings_->EnableFilter);
  actionPause_->setEnabled(false);
  ShowPaused(false);
  scan_->ResetBar();
  const bool aborted = scan_->Aborted();
  try {
    if (!aborted) {
      scan_->ShowProgress();
      // A loaded project without group numbers gets them here, before its results are shown.
      if (!scanEnded && !finder.HasGroupNumbers()) finder.NumberGroups();
      finder.Phase = spFinished;
      scan_->ShowProgress();
    }
    // A window hidden in the tray comes back when results are ready.
    if (isHidden()) show();
    if (scanEnded) QApplication::alert(this);
    if (!aborted) {
      // Sorted by the grid's sort column, else by file name, before the auto check: among equal
      // files the one kept is then the first in that order, not the first loaded.
      const int column = results_->SortColumn() >= 0 ? results_->SortColumn() : int(rcFileName);
      const Qt::SortOrder order =
          results_->SortColumn() >= 0 ? results_->SortOrder() : Qt::AscendingOrder;
      // Only a finished scan is settled; a loaded project keeps the state it was saved with. The
      // last argument is true only for descending order.
      if (scanEnded) SettleResults(finder, *settings_, column, order == Qt::DescendingOrder);
      // TFill::None fills the grid without running the auto check.
      results_->Fill(TResultsPanel::TFill::None);
      if (scanEnded) {
        results_->SortGrid(column, order);  // the rows (check states stay)
        QString text = "Scan finished.";
        // The status line is "Scan finished." followed by the skipped files, the unscanned folders
        // and each finder note, each joined by a space and left out when empty.
        if (const QString skipped =
                TScanSummaryForm::SkippedLine(finder.Skipped, finder.ShortFiles);
            !skipped.isEmpty())
          text += " " + skipped;
        if (const std::string line = TFolderWalker::UnscannedLine(finder.Unscanned); !line.empty())
          text += " " + QString::fromStdString(line);
        for (const std::string& note : finder.Notes) text += " " + QString::fromStdString(note);
        SetStatusText(text);
        bottomPages_->setCurrentIndex(0);
        afterScan_->ScanFinished();
      }
    }
    if (aborted && scanEnded) SetStatusText("Aborted by user.");
    // A loaded project brought its own folder list, so the folder panel is redrawn.
    if (!scanEnded) folders_->Rebuild();
  } catch (const std::exception& e) {
    ErrorBox(QString::fromStdString(e.what()), this);
  }
  statusBar()->update();
  mainPanel_->unsetCursor();
  // The caption is marked modified here; OpenProjectFile resets it to unmodified afterwards.
  UpdateCaption(true);
  EnableControls(true);
  // Focus and the first row are set only when the window is on screen.
  if (isVisible()) {
    results_->View().setFocus();
    results_->SelectRow(0);
  }
  preview_->Stop();
  BindStartControls(false);
  scan_->Done();
  tray_->ScanEnded();
  emit ScanCompleted();
}

// Copies the text and icon of the Stop or Start action onto the toolbar button and the scan
// panel's button.
void TMainForm::BindStartControls(bool toStop) {
  QAction* bound = toStop ? actionStopScan_ : actionStartScan_;
  startStopTool_->setText(bound->text());
  startStopTool_->setIcon(bound->icon());
  scanSettings_->ShowStartStop(bound->text(), bound->icon());
}

// true means idle: editing actions, panels and the start action are enabled and stop/pause greyed;
// false reverses every one of these.
void TMainForm::EnableControls(bool idle) {
  actionStartScan_->setEnabled(idle);
  for (QAction* a : {actionNewScan_, actionOpenProject_, actionSaveProject_, actionSaveAsProject_,
                     actionAddFolder_, actionFilter_, actionAutoCheck_, actionQuickCheck_})
    a->setEnabled(idle);
  for (QAction* a : menuBar()->actions())
    a->setEnabled(idle || a == scanMenu_->menuAction());  // Stop and Pause stay reachable
  leftPanel_->setEnabled(idle);
  folders_->SetIdle(idle);
  scanSettings_->SetIdle(idle);
  actions_->SetScanning(!idle);
  // Perform additionally needs rows in the grid.
  autoCheck_->SetPerformEnabled(idle && results_->Model().rowCount() > 0);
  actionStopScan_->setEnabled(!idle);
  actionPause_->setEnabled(actionStopScan_->isEnabled());
}

// The session records the modified flag and builds the title text from it.
void TMainForm::UpdateCaption(bool modified) {
  session_->SetModified(modified);
  setWindowTitle(QString::fromStdString(session_->Caption()));
}

void TMainForm::SetStatusText(const QString& text) {
  statusText_->setText(text);
  // A screen reader reads the label's text only when it is its name or description.
  statusText_->setAccessibleDescription(text);
  // With no text the name is just "Status"; otherwise it is "Status: " followed by the message.
  statusText_->setAccessibleName(text.isEmpty() ? QString("Status") : "Status: " + text);
}

void TMainForm::PlayRow(int row) {
  preview_->Play(results_->Model().RecordAt(row));
}

// ---- Projects ----

bool TMainForm::MaySaveChanges() {
  return projectFiles_->MaySaveChanges();
}

void TMainForm::ActionSaveProjectExecute() {
  projectFiles_->Save();
}

void TMainForm::ActionSaveAsProjectExecute() {
  projectFiles_->SaveAs();
}

// Blocked during a scan or when the user cancels the save question. Afterwards the cache is
// selected for the new project and the folder browser opens at once.
void TMainForm::ActionNewScanExecute() {
  if (Scanning() || !MaySaveChanges()) return;
  results_->Clear();
  session_->New();
  folders_->Rebuild();
  preview_->Stop();
  preview_->ClearTagValues();
  UpdateCaption(true);
  session_->Caches().Select(session_->Caches().Selected(), settings_->CacheName,
                            session_->Project().CacheName);
  folders_->AddFolderButtonClick();
}

void TMainForm::ActionOpenProjectExecute() {
  if (Scanning()) return;
  const QString path = projectFiles_->ChooseToOpen();
  if (!path.isEmpty()) OpenProjectFile(path);
}

// If the file fails to load, the grid is refilled and the previous modified state restored, so the
// project already open stays as it was. On success the loaded results go through
// ScanFinished(false).
bool TMainForm::OpenProjectFile(const QString& path) {
  if (Scanning() || !MaySaveChanges()) return false;
  const bool wasModified = session_->Modified();
  try {
    session_->Open(path.toStdString());
  } catch (const std::exception& e) {
    results_->Fill(TResultsPanel::TFill::None);
    UpdateCaption(wasModified);  // what was open stays as it was
    ErrorBox(QString::fromStdString(e.what()), this);
    return false;
  }
  ScanFinished(false);
  // Must follow ScanFinished, which marks the caption as modified.
  UpdateCaption(false);  // as read from disk
  session_->Caches().ShowProjectCache(session_->Project().CacheName);
  scanSettings_->ShowCacheItems();
  // A load warning is shown after the project is already open.
  if (!session_->Project().LoadWarning.empty())
    MessageBoxes().Show(this, TBoxKind::Warning, "Warning",
                        QString::fromStdString(session_->Project().LoadWarning));
  return true;
}

// ---- Dropped folders ----

void TMainForm::DropPaths(const QStringList& paths) {
  // Only folders are added, one at a time through the folder panel, so already listed ones are
  // skipped.
  if (Scanning() || actions_->Performing()) return;
  for (const QString& path : paths)
    if (QFileInfo(path).isDir()) folders_->AddFolderToList(path);
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
  // Drags are accepted only while idle and only when they carry URLs.
  if (!Scanning() && !actions_->Performing() && event->mimeData()->hasUrls())
    event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent* event) {
  QStringList paths;
  // Only local files are kept; other URLs are dropped.
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) paths.push_back(url.toLocalFile());
  DropPaths(paths);
  event->acceptProposedAction();
}

// ---- Window life ----

void TMainForm::showEvent(QShowEvent* event) {
  // The window is fitted to the screen on every show. Only the first show follows screen changes
  // and schedules FirstShown, which the zero timer runs after this event has returned.
  QMainWindow::showEvent(event);
  FitToScreen();
  if (shown_) return;
  shown_ = true;
  connect(windowHandle(), &QWindow::screenChanged, this, &TMainForm::FitToScreen);
  // The project to open, once the window is on screen.
  QTimer::singleShot(0, this, &TMainForm::FirstShown);
}

void TMainForm::FirstShown() {
  // The session decides which project to open at start, given startupProject_; nothing opens when
  // it returns no path.
  if (const auto path = session_->ProjectAtStart(startupProject_.toStdString()))
    OpenProjectFile(QString::fromStdString(*path));
}

void TMainForm::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // Minimized with "MinimizeToTray": into the notification area, once the state has settled.
  if (event->type() == QEvent::WindowStateChange && isMinimized() && settings_->MinimizeToTray) {
    // The flag notes whether the window was maximized before or is maximized now, presumably so
    // the tray can restore it that way.
    const bool maximized =
        static_cast<QWindowStateChangeEvent*>(event)->oldState().testFlag(Qt::WindowMaximized) ||
        windowState().testFlag(Qt::WindowMaximized);
    // Deferred through a zero timer so the window is hidden only after the state change has been
    // handled.
    QTimer::singleShot(0, tray_, [this, maximized] { tray_->HideWindow(maximized); });
  }
}

// Closing asks first about a running scan and then about unsaved changes; refusing either keeps
// the window open.
void TMainForm::closeEvent(QCloseEvent* event) {
  if (Scanning()) {
    if (!Confirm("Do you want to stop the current operation?", this)) {
      event->ignore();
      return;
    }
    // The scan may have ended while the question was open (its completion ran then).
    if (Scanning()) {
      // This repeats what ScanFinished would do to bring the controls back to idle after stopping
      // the scan.
      scan_->StopAndWait();
      SetStatusText("Aborted by user...");
      scan_->ResetBar();
      EnableControls(true);
      BindStartControls(false);
      scan_->Done();
    }
  }
  if (!MaySaveChanges()) {
    event->ignore();
    return;
  }
  FormClose();
  event->accept();
}

void TMainForm::FormClose() {
  // closed_ makes the saving below run once even if FormClose is called again.
  if (closed_) return;
  closed_ = true;
  results_->SaveLayout();
  // The placement is saved only if the window was ever shown, so a window that never appeared does
  // not overwrite the stored one.
  if (shown_) SaveFormPlacement(*this, registry_, "MainForm", "MainForm");
  settings_->Save();
  session_->SaveRecent();  // as it is now (its length may have changed)
}

}  // namespace sonvera::ui
