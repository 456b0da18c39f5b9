#include "ui/TMainForm.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QProgressDialog>
#include <QProxyStyle>
#include <QPushButton>
#include <QShortcut>
#include <QSlider>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <atomic>
#include <unordered_map>

#include "audio/MediaInfo.h"
#include "audio/TAudioStream.h"
#include "base/ByteSize.h"
#include "base/DosDateTime.h"
#include "base/PathParts.h"
#include "base/ProgramValues.h"
#include "persist/TCompareMethod.h"
#include "persist/TSettings.h"
#include "platform/AtomicFile.h"
#include "platform/FileCalls.h"
#include "platform/Files.h"
#include "platform/KnownFolders.h"
#include "platform/Registry.h"
#include "scan/AutoCheck.h"
#include "scan/CheckOperations.h"
#include "scan/ExportWriters.h"
#include "scan/FileOperations.h"
#include "scan/FolderListEdits.h"
#include "scan/IScanReports.h"
#include "scan/PerformReport.h"
#include "scan/ResultColumns.h"
#include "scan/TDFinderThread.h"
#include "scan/TProgressView.h"
#include "ui/FormPlacement.h"
#include "ui/GridDelegates.h"
#include "ui/MessageBoxes.h"
#include "ui/PathText.h"
#include "ui/PlatformTools.h"
#include "ui/TBrowseForFoldersForm.h"
#include "ui/TDupGridModel.h"
#include "ui/TExcludeForm.h"
#include "ui/TPerformRun.h"
#include "ui/TPreviewPlayer.h"
#include "ui/TRenameFileForm.h"
#include "ui/TScanSummaryForm.h"
#include "ui/TSimpleTimer.h"

namespace sonvera::ui {
namespace {

// The style of a position track: the left button sets the position where it is pressed.
class TClickToPositionStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returned) const override {
    if (hint == QStyle::SH_Slider_AbsoluteSetButtons) return Qt::LeftButton | Qt::MiddleButton;
    return QProxyStyle::styleHint(hint, option, widget, returned);
  }
};

constexpr const char* kAutoSaveName = "Sonvera_AutoSave.svpf";

QString Text(std::string_view text) {
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}
constexpr const char* kStopQuestion = "Do you want to stop the current operation?";

// A theme icon where the desktop has one, else the style's own.
QIcon Icon(const char* themeName, QStyle::StandardPixmap fallback) {
  const QIcon icon = QIcon::fromTheme(themeName, QApplication::style()->standardIcon(fallback));
  // Themes and styles ship some icons only small or a little short of their size (16 or 29
  // pixels for 32): drawn as they are, the toolbar's icons differ in size and its captions stand
  // at uneven heights. Each size is therefore made to fill its square.
  QIcon filled;
  for (const int side : {16, 24, 32, 48, 64}) {
    const QPixmap pixmap = icon.pixmap(QSize(side, side), 1.0);
    if (pixmap.isNull()) return icon;
    if (pixmap.size() == QSize(side, side)) {
      filled.addPixmap(pixmap);
      continue;
    }
    // Scaled to the square's longer side and centred on a clear square.
    const QPixmap scaled = pixmap.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPixmap square(side, side);
    square.fill(Qt::transparent);
    QPainter(&square).drawPixmap((side - scaled.width()) / 2, (side - scaled.height()) / 2, scaled);
    filled.addPixmap(square);
  }
  return filled;
}

QIcon StartIcon() {
  return Icon("media-playback-start", QStyle::SP_MediaPlay);
}
QIcon StopIcon() {
  return Icon("media-playback-stop", QStyle::SP_MediaStop);
}
QIcon PauseIcon() {
  return Icon("media-playback-pause", QStyle::SP_MediaPause);
}

// Lets the boxes grow with the window but shrink below their longest entry when it is narrow
// (a long entry is then cut short while shown), so that the labels beside them keep their words.
void ShrinkableComboBoxes(std::initializer_list<QComboBox*> boxes) {
  for (QComboBox* box : boxes) {
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(12);
    box->setSizePolicy(QSizePolicy::Expanding, box->sizePolicy().verticalPolicy());
  }
}

// A panel with a caption bar above its content, as the window's panels have.
QWidget* CaptionedPanel(const QString& caption, QWidget* content, const QString& name,
                        QLabel** captionLabel = nullptr) {
  auto* panel = new QWidget;
  panel->setObjectName(name);
  panel->setAccessibleName(caption);
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* title = new QLabel(caption);
  title->setObjectName(name + "Caption");
  title->setStyleSheet(
      "QLabel { font-weight: bold; padding: 4px 6px; color: palette(highlighted-text);"
      " background: palette(highlight); }");
  layout->addWidget(title);
  layout->addWidget(content, 1);
  if (captionLabel != nullptr) *captionLabel = title;
  return panel;
}

// Enables a container and every widget in it.
void EnableTree(QWidget* root, bool enabled, const QWidget* except = nullptr) {
  for (QWidget* child : root->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (child == except) continue;
    if (except != nullptr && child->isAncestorOf(except)) {
      EnableTree(child, enabled, except);
      continue;
    }
    child->setEnabled(enabled);
  }
}

}  // namespace

// The scan's reports, carried over to the window's thread. Detached when the window closes
// during a scan, so that the end of the scan no longer reaches it.
class TMainForm::TScanReports : public IScanReports {
 public:
  explicit TScanReports(TMainForm& form) : form_(&form) {}
  void Detach() { detached_ = true; }

  void ProgressRange(int maximum, int position) override {
    QMetaObject::invokeMethod(
        form_,
        [f = form_, maximum, position] {
          f->progressBar_->setRange(0, std::max(maximum, 0));
          f->progressBar_->setValue(position);
        },
        Qt::QueuedConnection);
  }
  void StatusText(const std::string& text) override {
    QMetaObject::invokeMethod(
        form_, [f = form_, t = QString::fromStdString(text)] { f->SetStatusText(t); },
        Qt::QueuedConnection);
  }
  void ErrorBox(const std::string& message) override {
    QMetaObject::invokeMethod(
        form_, [f = form_, t = QString::fromStdString(message)] { ui::ErrorBox(t, f); },
        Qt::QueuedConnection);
  }
  void Terminated() override {
    if (detached_) return;
    QMetaObject::invokeMethod(
        form_, [f = form_] { f->ScanFinished(true); }, Qt::QueuedConnection);
  }

 private:
  TMainForm* form_;
  std::atomic<bool> detached_{false};
};

// The cache selector's questions, as the window's boxes.
class TMainForm::TCacheDialogs : public ICacheQuestions {
 public:
  explicit TCacheDialogs(TMainForm& form) : form_(form) {}
  void Error(const std::string& text) override {
    ui::ErrorBox(QString::fromStdString(text), &form_);
  }
  bool Confirm(const std::string& text) override {
    return ui::Confirm(QString::fromStdString(text), &form_);
  }
  std::optional<std::string> AskCacheName() override {
    QInputDialog input(&form_);
    input.setObjectName("CacheNameInput");
    input.setWindowTitle("Enter Cache Name");
    input.setLabelText("Cache Name");
    input.setInputMode(QInputDialog::TextInput);
    if (ExecDialog(input) != QDialog::Accepted) return std::nullopt;
    return input.textValue().toStdString();
  }

 private:
  TMainForm& form_;
};

TMainForm::TMainForm(platform::TRegistry& registry, QWidget* parent)
    : QMainWindow(parent), registry_(registry), fileCalls_(&platform::TFileCalls::System()) {
  setObjectName("MainForm");
  setMinimumSize(940, 640);
  setAcceptDrops(true);
  CreateActions();
  CreateMenus();
  CreateToolBar();

  auto* right = new QSplitter(Qt::Vertical);
  right->setObjectName("RightPanel");
  foldersPanel_ = CaptionedPanel("Folders", CreateFoldersPanel(), "FoldersPanel");
  scanPanel_ = CaptionedPanel("Scan", CreateScanPanel(), "ScanPanel");
  right->addWidget(foldersPanel_);
  right->addWidget(scanPanel_);
  right->setStretchFactor(0, 1);
  right->setChildrenCollapsible(false);
  foldersPanel_->setMinimumHeight(250);
  scanPanel_->setMinimumHeight(240);

  mainPanel_ = new QSplitter(Qt::Horizontal);
  mainPanel_->setObjectName("MainPanel");
  mainPanel_->addWidget(CreateResultsPanel());
  mainPanel_->addWidget(right);
  mainPanel_->setStretchFactor(0, 1);
  mainPanel_->setSizes({660, 300});
  mainPanel_->setChildrenCollapsible(false);
  right->setMinimumWidth(280);
  setCentralWidget(mainPanel_);
  CreateStatusBar();

  progressTimer_ = new TSimpleTimer(
      100, [this](TSimpleTimer&) { ShowProgress(); }, this);
  positionTimer_ = new TSimpleTimer(
      500, [this](TSimpleTimer&) { PositionTimerTick(); }, this);
  player_ = new TPreviewPlayer(MakeAudioOutput(), this);
  settings_ = std::make_unique<TSettings>(registry_);
  recent_ = std::make_unique<TMostRecentFiles>(registry_, RegistryRoot());
  recent_->SetMaxFiles(5);
  recent_->Load();
  RebuildReopenMenu();
  reports_ = std::make_unique<TScanReports>(*this);
  cacheDialogs_ = std::make_unique<TCacheDialogs>(*this);
  cacheSelection_ = std::make_unique<TCacheSelection>(settings_->CacheFolder, *cacheDialogs_);
  dupModel_ = new TDupGridModel(finder_, *settings_, this);
  dupGrid_->setModel(dupModel_);
  similarityDelegate_ = new TSimilarityDelegate(dupGrid_);
  dupGrid_->setItemDelegateForColumn(rcSimilarity, similarityDelegate_);
  dupGrid_->setItemDelegateForColumn(
      rcFileName, new TFileNameDelegate(
                      *dupGrid_, [this] { return finder_.FileList.size(); },
                      [this] { return settings_->ShowUserCheckedColor; }, dupGrid_));
  QHeaderView* header = dupGrid_->horizontalHeader();
  const std::pair<int, int> widths[] = {
      {rcCheckBox, 32}, {rcFileName, 260},  {rcFolder, 240},        {rcDuration, 70},
      {rcBitRate, 70},  {rcSampleRate, 95}, {rcBitResolution, 115}, {rcFileSize, 80},
      {rcDate, 150},    {rcSimilarity, 80}, {rcGroup, 55}};
  for (const auto& [column, width] : widths) dupGrid_->setColumnWidth(column, width);
  header->setSectionResizeMode(rcCheckBox, QHeaderView::Fixed);
  connect(header, &QHeaderView::sectionClicked, this, [this](int column) {
    // A click sorts by the column; another click on it reverses the direction. The sort is
    // our own record: the header flips its indicator by itself before it tells of the click.
    const bool again = sortColumn_ == column;
    SortGrid(column,
             again && sortOrder_ == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder);
  });
  connect(dupModel_, &TDupGridModel::UserChecked, this, [this] { GridChecksChanged(true); });
  connect(dupGrid_, &QWidget::customContextMenuRequested, this, &TMainForm::ShowGridMenu);
  connect(dupGrid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) { GridRowSelected(current.row()); });
  connect(dupGrid_, &QAbstractItemView::doubleClicked, this,
          [this](const QModelIndex& index) { PlayRow(index.row()); });
  // The grid's menu: data() says whether the item works yet (the file actions, the player and
  // the tags come with their own parts of the window).
  const auto item = [this](const QString& caption, const QKeySequence& keys,
                           const std::function<void()>& run) {
    auto* action = new QAction(caption, dupGrid_);
    if (!keys.isEmpty()) {
      action->setShortcut(keys);
      action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
      dupGrid_->addAction(action);
    }
    action->setData(bool(run));
    if (run) connect(action, &QAction::triggered, this, run);
    gridMenuActions_.push_back(action);
    return action;
  };
  const auto separator = [this] {
    auto* line = new QAction(dupGrid_);
    line->setSeparator(true);
    gridMenuActions_.push_back(line);
  };
  item("Play", QKeySequence(Qt::Key_F8), [this] {
    if (dupGrid_->selectionModel()->selectedRows().empty()) return;
    PlayRow(dupGrid_->currentIndex().row());
    bottomPages_->setCurrentIndex(1);
  });
  item("Open with Associated Program", {}, [this] { OpenSelected(); });
  separator();
  item("Rename...", QKeySequence(Qt::Key_F2), [this] { RenameSelected(); });
  item("Remove from List...", QKeySequence(Qt::Key_Delete), [this] { RemoveFromList(); });
  item("Remove Group from List...", {}, [this] { RemoveGroupFromList(); });
  item("Delete...", QKeySequence("Shift+Del"), [this] { DeleteSelected(); });
  separator();
  for (QAction* tagAction : {actionCopyTags_, actionPasteTags_, actionSaveTags_}) {
    tagAction->setData(true);
    gridMenuActions_.push_back(tagAction);
  }
  separator();
  item("Locate in Explorer", {}, [this] { LocateSelected(); });
  separator();
  item("Check All Except Excluded", QKeySequence("Ctrl+E"), [this] { CheckAllExceptExcluded(); });
  item("Check Selected", QKeySequence("Ctrl+K"), [this] { CheckSelected(); });
  item("Uncheck Selected", QKeySequence("Ctrl+U"), [this] { UncheckSelected(); });
  item("Invert Selected", QKeySequence("Ctrl+I"), [this] { InvertSelected(); });
  separator();
  item("Properties", {}, [this] { ShowSelectedProperties(); });
  dupGrid_->setAccessibleDescription("One row for each file of each duplicate group");
  project_ = TProject{};
  CopySettingsIntoControls();
  FillCacheList();
  UpdateCaption(true);
  {
    const QSignalBlocker block(similarity_);
    similarity_->setRange(0, 100);
    similarity_->setValue(settings_->Similarity);
    similarity_->setMinimum(30);
    compareMethod_->setCurrentIndex(settings_->FindMode <= cmAlbum ? settings_->FindMode : 0);
  }
  ApplyCompareMethod(false);
  ConnectControls();
  LoadGridLayout();
  ApplyColumnSettings();
  UpdateAdvancedButton();
  if (settings_->Similarity + 1 < 100)
    similarityDelegate_->SetLowBound(int(settings_->Similarity + 1));
  // ".m4p"/".m4r" are measured through MediaInfo; without the library only they are skipped.
  audio::LoadMediaInfoLibrary();
  resize(1100, 720);
  // Before the window is first shown, so that the desktop maps it where it was.
  LoadFormPlacement(*this, registry_, "MainForm", "MainForm", true);
}

TMainForm::~TMainForm() {
  if (scanThread_) StopScanAndWait();
  // The grid's rows point into the finder, which goes before the widgets do.
  dupModel_->Clear();
}

void TMainForm::CreateActions() {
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
  actionCopyTags_ = make("Copy Tags", QIcon(), QKeySequence("Ctrl+Shift+C"));
  actionPasteTags_ = make("Paste Tags", QIcon(), QKeySequence("Ctrl+Shift+V"));
  actionSaveTags_ = make("Save File", QIcon(), QKeySequence("Ctrl+Shift+W"));
  for (QAction* a : {actionCopyTags_, actionPasteTags_, actionSaveTags_}) {
    a->setEnabled(false);
    a->setShortcutContext(Qt::WindowShortcut);
    addAction(a);
  }
  connect(actionCopyTags_, &QAction::triggered, this, &TMainForm::CopyTags);
  connect(actionPasteTags_, &QAction::triggered, this, &TMainForm::PasteTags);
  connect(actionSaveTags_, &QAction::triggered, this, &TMainForm::SaveTags);
  // Their dialogs and pages come later; until then they are shown greyed.
  for (QAction* later : {actionOptions_, actionHelp_}) later->setEnabled(false);
  connect(actionAutoCheck_, &QAction::triggered, this,
          [this] { DoAutoSelect2(TFillSender::Button); });
  connect(actionQuickCheck_, &QAction::triggered, this, &TMainForm::QuickCheckButtonClick);

  connect(actionNewScan_, &QAction::triggered, this, &TMainForm::ActionNewScanExecute);
  connect(actionOpenProject_, &QAction::triggered, this, &TMainForm::ActionOpenProjectExecute);
  connect(actionSaveProject_, &QAction::triggered, this, &TMainForm::ActionSaveProjectExecute);
  connect(actionSaveAsProject_, &QAction::triggered, this, &TMainForm::ActionSaveAsProjectExecute);
  connect(actionAddFolder_, &QAction::triggered, this, &TMainForm::AddFolderButtonClick);
  connect(actionStartScan_, &QAction::triggered, this, &TMainForm::ActionStartScanExecute);
  connect(actionStopScan_, &QAction::triggered, this, &TMainForm::ActionStopScanExecute);
  connect(startStopTool_, &QAction::triggered, this, [this] {
    (actionStopScan_->isEnabled() ? actionStopScan_ : actionStartScan_)->trigger();
  });
  connect(actionPause_, &QAction::triggered, this, &TMainForm::PauseToolButtonClick);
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
  QMenu* file = menuBar()->addMenu("File");
  file->addAction(actionNewScan_);
  actionOpenProject_->setText("Open Project...");
  file->addAction(actionOpenProject_);
  reopenMenu_ = file->addMenu("Reopen");
  reopenMenu_->setObjectName("MenuFileReopen");
  file->addAction(actionSaveProject_);
  file->addAction("Save Project As...", this, [this] { actionSaveAsProject_->trigger(); });
  file->addSeparator();
  // Entries whose dialogs are not built yet stay disabled rather than do nothing.
  file->addAction("Compare Folders...")->setEnabled(false);
  file->addAction("Export...", this, &TMainForm::ExportResults);
  file->addAction(actionOptions_);
  file->addSeparator();
  file->addAction("Exit", QKeySequence("Ctrl+X"), this, &QWidget::close);
  scanMenu_ = menuBar()->addMenu("Scan");
  scanMenu_->setObjectName("MenuScan");
  for (QAction* a : {actionStartScan_, actionStopScan_, actionPause_}) scanMenu_->addAction(a);
  QMenu* help = menuBar()->addMenu("Help");
  help->addAction(actionHelp_);
  help->addAction("Go To Homepage")->setEnabled(false);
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
  const auto proxy = [this](QAction* target, const QString& caption) {
    auto* tool = new QAction(target->icon(), caption, this);
    connect(tool, &QAction::triggered, target, &QAction::trigger);
    connect(target, &QAction::enabledChanged, tool, &QAction::setEnabled);
    return tool;
  };
  QAction* open = proxy(actionOpenProject_, "Open");
  open->setObjectName("OpenToolButton");
  QAction* save = proxy(actionSaveProject_, "Save");
  save->setObjectName("SaveToolButton");
  QAction* options = proxy(actionOptions_, "Options");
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
  for (QAction* a : bar->actions())
    if (QWidget* w = bar->widgetForAction(a); w != nullptr && !a->isSeparator()) {
      w->setMinimumWidth(70);
      w->setAccessibleName(a->text());
    }
}

QWidget* TMainForm::CreateResultsPanel() {
  dupGrid_ = new QTableView;
  dupGrid_->setObjectName("DupGrid");
  dupGrid_->setAccessibleName("Duplicates");
  dupGrid_->setWordWrap(false);
  dupGrid_->setTextElideMode(Qt::ElideMiddle);
  dupGrid_->verticalHeader()->setDefaultSectionSize(dupGrid_->fontMetrics().height() + 6);
  dupGrid_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  dupGrid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  dupGrid_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  dupGrid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  dupGrid_->setTabKeyNavigation(false);  // Tab leaves the grid; the arrows move inside it
  dupGrid_->verticalHeader()->hide();
  dupGrid_->horizontalHeader()->setSectionsMovable(true);
  dupGrid_->horizontalHeader()->setSectionsClickable(true);
  dupGrid_->horizontalHeader()->setSortIndicatorShown(false);
  dupGrid_->setContextMenuPolicy(Qt::CustomContextMenu);
  dupGrid_->installEventFilter(this);
  dupGrid_->viewport()->installEventFilter(this);

  bottomPages_ = new QTabWidget;
  bottomPages_->setObjectName("BottomPageControl");
  auto* autoCheck = new QWidget;
  auto* autoLayout = new QHBoxLayout(autoCheck);
  auto* rules = new QGroupBox(" Auto Check - Will keep one file unchecked from each group ");
  auto* rulesLayout = new QVBoxLayout(rules);
  const char* const captions[] = {"Files with lower bitrate",
                                  "Files with shorter duration if bitrates are equal",
                                  "Files with smaller file sizes regardless of duration",
                                  "Files with older file dates", "Files with newer file dates"};
  const char* const names[] = {"MarkLowerBitrateFiles", "MarkShorterDurEqualBitrate",
                               "MarkSmallerFileSizes", "MarkOlderFiles", "MarkNewerFiles"};
  for (int i = 0; i < 5; ++i) {
    ruleBoxes_[size_t(i)] = new QCheckBox(captions[i]);
    ruleBoxes_[size_t(i)]->setObjectName(names[i]);
    rulesLayout->addWidget(ruleBoxes_[size_t(i)]);
    connect(ruleBoxes_[size_t(i)], &QCheckBox::toggled, this,
            [this, i](bool on) { RuleBoxToggled(i, on); });
  }
  markOlderFiles_ = ruleBoxes_[3];
  rulesLayout->addStretch();
  auto* ruleButtons = new QHBoxLayout;
  auto* autoCheckButton = new QPushButton("Auto Check");
  autoCheckButton->setObjectName("AutoCheckButton");
  autoCheckButton->setToolTip("Auto Check Duplicates");
  connect(autoCheckButton, &QPushButton::clicked, this,
          [this] { DoAutoSelect2(TFillSender::Button); });
  auto* uncheckAll = new QPushButton("Uncheck All");
  uncheckAll->setObjectName("UncheckAllButton");
  connect(uncheckAll, &QPushButton::clicked, this, [this, uncheckAll] { UncheckAll(uncheckAll); });
  advancedButton_ = new QPushButton("Advanced...");
  advancedButton_->setObjectName("AdvancedButton");
  advancedButton_->setCheckable(true);  // shown pressed while an exclusion is active
  connect(advancedButton_, &QPushButton::clicked, this, &TMainForm::AdvancedButtonClick);
  ruleButtons->addWidget(autoCheckButton);
  ruleButtons->addWidget(uncheckAll);
  ruleButtons->addWidget(advancedButton_);
  ruleButtons->addStretch();
  rulesLayout->addLayout(ruleButtons);
  auto* perform = new QGroupBox(" Delete, Move or Copy Files ");
  auto* performLayout = new QFormLayout(perform);
  performAction_ = new QComboBox;
  performAction_->setObjectName("PerformActionComboBox");
  performAction_->setAccessibleName("Action");
  performAction_->addItems({"Delete Checked Files To Trash", "Delete Checked Files",
                            "Move Checked Files", "Copy Checked Files"});
  ShrinkableComboBoxes({performAction_});
  performLayout->addRow(performAction_);
  auto* destinationLabel = new QLabel("Destination folder to move or copy the checked files:");
  // Two lines in a narrow window: room for them is kept, so that the pane does not squeeze them.
  destinationLabel->setWordWrap(true);
  destinationLabel->setMinimumHeight(2 * destinationLabel->fontMetrics().lineSpacing());
  performLayout->addRow(destinationLabel);
  auto* destinationRow = new QHBoxLayout;
  moveToFolder_ = new QLineEdit;
  moveToFolder_->setObjectName("MoveToFolder");
  moveToFolder_->setAccessibleName("Destination folder to move or copy the checked files");
  auto* browse = new QToolButton;
  browse->setText("...");
  browse->setToolTip("Select target folder");
  browse->setAccessibleName("Select target folder");
  connect(browse, &QToolButton::clicked, this, &TMainForm::ChooseDestination);
  destinationRow->addWidget(moveToFolder_, 1);
  destinationRow->addWidget(browse);
  performLayout->addRow(destinationRow);
  auto* keep = new QCheckBox("Keep folder structure");
  keep->setObjectName("KeepFolderStructure");
  settingBoxes_.push_back({keep, &TSettings::KeepFolderStructure});
  performLayout->addRow(keep);
  auto* deleteEmpty = new QCheckBox("Delete empty folders");
  deleteEmpty->setObjectName("DeleteEmptyFolders");
  settingBoxes_.push_back({deleteEmpty, &TSettings::DeleteEmptyFolders});
  performLayout->addRow(deleteEmpty);
  performButton_ = new QPushButton("Perform");
  performButton_->setObjectName("PerformActionButton");
  performButton_->setEnabled(false);  // no results yet
  connect(performButton_, &QPushButton::clicked, this, &TMainForm::PerformActionButtonClick);
  performLayout->addRow(performButton_);
  autoLayout->addWidget(rules, 1);
  autoLayout->addWidget(perform, 1);
  bottomPages_->addTab(autoCheck, "Auto Check");
  bottomPages_->addTab(CreatePreviewPage(), "Preview");
  // At least 170 high, and as high as the pages need.
  bottomPages_->setMinimumHeight(std::max(170, bottomPages_->minimumSizeHint().height()));

  auto* left = new QSplitter(Qt::Vertical);
  left->setObjectName("LeftPanel");
  QWidget* dupList = CaptionedPanel("Duplicates", dupGrid_, "DupListPanel", &dupCaption_);
  dupList->setMinimumHeight(180);  // the bottom panel grows until the window keeps 300 for the rest
  left->addWidget(dupList);
  left->addWidget(bottomPages_);
  left->setStretchFactor(0, 1);
  left->setSizes({430, 200});
  left->setChildrenCollapsible(false);
  left->setMinimumWidth(650);  // the right panel grows until 660 are left for this side
  leftPanel_ = left;
  return left;
}

QWidget* TMainForm::CreateFoldersPanel() {
  auto* panel = new QWidget;
  auto* layout = new QVBoxLayout(panel);
  foldersGrid_ = new QTableWidget(0, 3);
  foldersGrid_->setTabKeyNavigation(false);  // Tab leaves the list; the arrows move inside it
  foldersGrid_->setObjectName("FoldersGrid");
  foldersGrid_->setAccessibleName("Folders");
  foldersGrid_->setHorizontalHeaderLabels({"", "", " Folder (Drag&Drop Folders Here)"});
  foldersGrid_->horizontalHeaderItem(0)->setIcon(
      Icon("emblem-important", QStyle::SP_DialogNoButton));
  foldersGrid_->horizontalHeaderItem(0)->setToolTip(
      "Exclude from \"Auto-check\"\nItems in this folder will not be marked\nwhen \"Auto-check\" "
      "feature is used.");
  foldersGrid_->horizontalHeaderItem(0)->setData(Qt::AccessibleTextRole,
                                                 "Exclude from \"Auto-check\"");
  foldersGrid_->horizontalHeaderItem(1)->setIcon(Icon("view-refresh", QStyle::SP_BrowserReload));
  foldersGrid_->horizontalHeaderItem(1)->setToolTip(
      "Disable \"Self-scan\"\nDo not compare the items inside this folder with each other.\n"
      "Compare them only with those in other folders.");
  foldersGrid_->horizontalHeaderItem(1)->setData(Qt::AccessibleTextRole, "Disable \"Self-scan\"");
  foldersGrid_->horizontalHeaderItem(2)->setToolTip("List of folders to be scanned.");
  foldersGrid_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
  foldersGrid_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Fixed);
  foldersGrid_->horizontalHeader()->setStretchLastSection(true);
  foldersGrid_->horizontalHeader()->setSectionsClickable(true);
  foldersGrid_->setColumnWidth(0, 28);
  foldersGrid_->setColumnWidth(1, 28);
  foldersGrid_->verticalHeader()->hide();
  foldersGrid_->verticalHeader()->setDefaultSectionSize(foldersGrid_->fontMetrics().height() + 6);
  foldersGrid_->setWordWrap(false);
  foldersGrid_->setTextElideMode(Qt::ElideMiddle);
  foldersGrid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  foldersGrid_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  foldersGrid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  foldersGrid_->installEventFilter(this);
  layout->addWidget(foldersGrid_, 1);
  auto* buttons = new QHBoxLayout;
  auto* add = new QPushButton("Add");
  add->setObjectName("AddFolderButton");
  connect(add, &QPushButton::clicked, actionAddFolder_, &QAction::trigger);
  buttons->addWidget(add);
  auto* remove = new QPushButton("Remove");
  remove->setObjectName("RemoveFolderButton");
  connect(remove, &QPushButton::clicked, this, &TMainForm::RemoveFolderButtonClick);
  buttons->addWidget(remove);
  // As wide as their words need (the style's 80 pixels would leave "Scan subfolders" no room).
  for (QPushButton* button : {add, remove})
    button->setMinimumWidth(button->fontMetrics().horizontalAdvance(button->text()) + 24);
  buttons->addStretch();
  scanSubFolders_ = new QCheckBox("Scan subfolders");
  scanSubFolders_->setObjectName("ScanSubFolders");
  buttons->addWidget(scanSubFolders_);
  layout->addLayout(buttons);
  return panel;
}

QWidget* TMainForm::CreateScanPanel() {
  auto* panel = new QWidget;
  auto* form = new QFormLayout(panel);
  compareMethod_ = new QComboBox;
  compareMethod_->setObjectName("CompareMethod");
  compareMethod_->setAccessibleName("Method");
  compareMethod_->addItems({"Audio Compare", "100% Identical Files", "File Size (equal file sizes)",
                            "ID3 Title", "ID3 Artist", "ID3 Album"});
  form->addRow("Method:", compareMethod_);
  auto* similarityRow = new QHBoxLayout;
  similarity_ = new QDoubleSpinBox;
  similarity_->setObjectName("SimilaritySpinEdit");
  similarity_->setAccessibleName("Similarity");
  similarity_->setDecimals(1);
  similarity_->setRange(30, 100);
  similarity_->setSingleStep(0.1);
  similarityRow->addWidget(similarity_);
  similarityRow->addWidget(new QLabel("% (or above)"));
  similarityRow->addStretch();
  form->addRow("Similarity:", similarityRow);
  auto* cacheRow = new QHBoxLayout;
  cacheBox_ = new QComboBox;
  cacheBox_->setObjectName("DBComboBox");
  cacheBox_->setAccessibleName("Cache");
  cacheRow->addWidget(cacheBox_, 1);
  auto* deleteCache = new QToolButton;
  deleteCache->setObjectName("DeleteCacheButton");
  deleteCache->setIcon(Icon("edit-delete", QStyle::SP_TrashIcon));
  deleteCache->setToolTip("Delete cache file");
  deleteCache->setAccessibleName("Delete cache file");
  deleteCache_ = deleteCache;
  cacheRow->addWidget(deleteCache);
  form->addRow("Cache: ", cacheRow);
  afterScan_ = new QComboBox;
  afterScan_->setObjectName("AfterScan");
  afterScan_->setAccessibleName("After scan");
  afterScan_->addItems({"Display Results", "Save project and display results",
                        "Save project and close application", "Save project and Logoff Computer",
                        "Save project and Stand-by Computer", "Save project and Hibernate Computer",
                        "Save project and Shutdown Computer"});
  form->addRow("After scan:", afterScan_);
  ShrinkableComboBoxes({compareMethod_, cacheBox_, afterScan_});
  scanButton_ = new QPushButton(actionStartScan_->icon(), "Start Scan");
  scanButton_->setObjectName("ScanButton");
  scanButton_->setIconSize(QSize(32, 32));
  scanButton_->setMinimumHeight(52);
  scanButton_->setCursor(Qt::PointingHandCursor);
  QFont bold = scanButton_->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() * 1.2);
  scanButton_->setFont(bold);
  connect(scanButton_, &QPushButton::clicked, startStopTool_, &QAction::trigger);
  form->addRow(scanButton_);
  return panel;
}

void TMainForm::CreateStatusBar() {
  statusText_ = new QLabel;
  statusText_->setObjectName("StatusText");
  statusText_->setAccessibleName("Status");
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

void TMainForm::CopySettingsIntoControls() {
  scanSubFolders_->setChecked(settings_->Recurse);
  afterScan_->setCurrentIndex(settings_->AfterScan < afterScan_->count() ? settings_->AfterScan
                                                                         : 0);
  actionFilter_->setChecked(settings_->EnableFilter);
  for (const TSettingBox& b : settingBoxes_) b.Box->setChecked((*settings_).*b.Setting);
  moveToFolder_->setText(QString::fromStdString(settings_->MoveToFolder));
  // The setting stores the attenuation (0: full volume); the slider shows the loudness.
  if (settings_->Volume >= 0 && settings_->Volume <= 100)
    volTrackBar_->setValue(100 - settings_->Volume);
  contPlayback_->setChecked(settings_->ContPlayback);
  // In the order of the settings; each box that changes runs its handler, so a stored
  // combination that conflicts is settled there (a date rule set later clears the others).
  const bool stored[] = {settings_->MarkLowerBitrateFiles, settings_->MarkShorterDurEqualBitrate,
                         settings_->MarkSmallerFileSizes, settings_->MarkOlderFiles,
                         settings_->MarkNewerFiles};
  for (size_t i = 0; i < ruleBoxes_.size(); ++i) ruleBoxes_[i]->setChecked(stored[i]);
  performAction_->setCurrentIndex(
      settings_->PerformAction < performAction_->count() ? settings_->PerformAction : 0);
}

void TMainForm::ConnectControls() {
  connect(compareMethod_, &QComboBox::currentIndexChanged, this,
          [this] { ApplyCompareMethod(false); });
  connect(similarity_, &QDoubleSpinBox::valueChanged, this,
          [this](double value) { settings_->Similarity = float(value); });
  connect(cacheBox_, &QComboBox::currentIndexChanged, this, [this](int index) {
    cacheSelection_->Select(index, settings_->CacheName, project_.CacheName);
  });
  connect(deleteCache_, &QAbstractButton::clicked, this, &TMainForm::DeleteCacheButtonClick);
  connect(afterScan_, &QComboBox::currentIndexChanged, this,
          [this](int index) { settings_->AfterScan = uint8_t(std::max(index, 0)); });
  connect(scanSubFolders_, &QCheckBox::toggled, this, [this](bool on) { settings_->Recurse = on; });
  for (const TSettingBox& b : settingBoxes_)
    connect(b.Box, &QCheckBox::toggled, this,
            [this, setting = b.Setting](bool on) { (*settings_).*setting = on; });
  connect(contPlayback_, &QCheckBox::toggled, this,
          [this](bool on) { settings_->ContPlayback = on; });
  connect(volTrackBar_, &QSlider::valueChanged, this, [this](int loudness) {
    if (player_->Playing()) player_->SetVolume(float(loudness) / 100.0f);
    settings_->Volume = 100 - loudness;
  });
  connect(moveToFolder_, &QLineEdit::textChanged, this,
          [this](const QString& text) { settings_->MoveToFolder = text.toStdString(); });
  connect(performAction_, &QComboBox::currentIndexChanged, this,
          [this](int index) { settings_->PerformAction = uint8_t(std::max(index, 0)); });
  connect(actionFilter_, &QAction::toggled, this,
          [this](bool on) { settings_->EnableFilter = on; });
  connect(foldersGrid_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    if (!fillingFolders_ && item->column() < 2)
      FoldersGridAfterEdit(item->row(), item->column(), item->checkState() == Qt::Checked);
  });
  connect(foldersGrid_->horizontalHeader(), &QHeaderView::sectionClicked, this,
          &TMainForm::FoldersGridHeaderClick);
}

// ---- Scan control ----

void TMainForm::ActionStartScanExecute() {
  if (scanThread_ || performing_) return;
  QCoreApplication::processEvents();
  ClearTagValues();
  if (finder_.FolderList.empty()) {
    ErrorBox("Please add at least one folder to scan.", this);
    return;
  }
  if (dupModel_->rowCount() > 0 &&
      !Confirm("Starting a new scan will clear the current results.\r\nDo you want to continue?",
               this))
    return;
  dupModel_->Clear();
  finder_.Reset();
  ApplyCompareMethod(true);
  if (settings_->Similarity + 1 < 100)
    similarityDelegate_->SetLowBound(int(settings_->Similarity + 1));
  const bool audio = settings_->FindMode == cmAudio;
  if (audio) {
    const bool ready =
        cacheSelection_->CheckFolder() && cacheSelection_->PrepareNewCache(project_.CacheName);
    ShowCacheItems();
    if (!ready) return;
  }
  dupCaption_->setText("Duplicates");
  settings_->CacheName = project_.CacheName;
  if (!settings_->CacheName.empty() && audio && !cacheSelection_->CheckAccess(settings_->CacheName))
    return;

  mainPanel_->setCursor(Qt::BusyCursor);
  actionStartScan_->setEnabled(false);
  EnableControls(false);
  StopPlayer();
  progressBar_->setRange(0, 100);
  progressBar_->setValue(0);

  findFile_.Recurse = settings_->Recurse;
  settings_->FillExtensionMasks(findFile_.Filters);
  paused_ = false;
  program::AbortFlag = false;
  finder_.Phase = spListing;  // no tick may show the last scan's end
  scanThread_ = std::make_unique<TDFinderThread>(finder_, *settings_, findFile_, project_.CacheName,
                                                 *reports_, gate_);
  scanThread_->Start();
  progressTimer_->SetEnabled(true);

  actionPause_->setEnabled(true);
  BindStartControls(true);
  actionStopScan_->setEnabled(true);
}

void TMainForm::ActionStopScanExecute() {
  if (!scanThread_ || program::AbortFlag) return;
  if (!Confirm(kStopQuestion, this)) return;
  if (!scanThread_) return;  // it ended while the question was open
  actionStopScan_->setEnabled(false);
  actionPause_->setEnabled(false);
  program::AbortFlag = true;
  if (paused_) gate_.Resume();
  SetStatusText("Aborted by user...");
}

void TMainForm::PauseToolButtonClick() {
  if (!scanThread_) return;
  actionPause_->setEnabled(false);
  if (!paused_) {
    gate_.Pause();
    progressTimer_->SetEnabled(false);
    // Wait (the window still working) until the scan really holds at the gate, or has ended.
    while (scanThread_ && gate_.Holding() == 0)
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    if (scanThread_) {
      paused_ = true;
      actionPause_->setText("Resume");
      actionPause_->setIcon(StartIcon());
      mainPanel_->unsetCursor();
    }
  } else {
    paused_ = false;
    gate_.Resume();
    progressTimer_->SetEnabled(true);
    actionPause_->setText("Pause");
    actionPause_->setIcon(PauseIcon());
    mainPanel_->setCursor(Qt::BusyCursor);
  }
  actionPause_->setEnabled(scanThread_ != nullptr && !program::AbortFlag);
}

void TMainForm::ShowProgress() {
  TProgressView::TInput in;
  in.Aborted = program::AbortFlag;
  in.Phase = finder_.Phase;
  in.Progress = finder_.Progress;
  in.FileCount = finder_.FileCount;
  in.ListedFiles = size_t(std::max(finder_.ListedFiles.load(), 0));
  in.BarMaximum = progressBar_->maximum();
  const TProgressView view = TProgressView::For(in, AppTitle());
  if (view.BarMaximum) progressBar_->setRange(0, *view.BarMaximum);
  if (view.BarPosition) progressBar_->setValue(*view.BarPosition);
  if (view.StatusText) SetStatusText(QString::fromStdString(*view.StatusText));
  if (view.Caption) setWindowTitle(QString::fromStdString(*view.Caption));
  statusBar()->update();
  emit ProgressShown();
}

void TMainForm::ScanFinished(bool sender) {
  if (sender && !scanThread_) return;  // a scan whose window stopped waiting for it
  progressTimer_->SetEnabled(false);
  actionFilter_->setChecked(settings_->EnableFilter);
  actionPause_->setEnabled(false);
  actionPause_->setText("Pause");
  actionPause_->setIcon(PauseIcon());
  paused_ = false;
  gate_.Resume();
  progressBar_->setRange(0, 100);
  progressBar_->setValue(0);
  if (sender) {
    scanThread_->Join();  // its last act was to report the end
    scanThread_.reset();
  }
  const bool aborted = program::AbortFlag;
  try {
    if (!aborted) {
      ShowProgress();
      if (sender) finder_.GroupNumbers.clear();
      if (finder_.GroupNumbers.empty()) finder_.NumberGroups();
      finder_.Phase = spFinished;
      ShowProgress();
    }
    if (isHidden()) show();
    if (sender) QApplication::alert(this);
    if (!aborted) {
      // Sorted by the grid's sort column, else by file name, before the auto check: among equal
      // files the one kept is then the first in that order, not the first loaded.
      const int column = sortColumn_ >= 0 ? sortColumn_ : int(rcFileName);
      const Qt::SortOrder order = sortColumn_ >= 0 ? sortOrder_ : Qt::AscendingOrder;
      if (sender && column >= rcFileName && column <= rcSimilarity)
        finder_.SortGroups(column, order == Qt::DescendingOrder);
      DoAutoSelect2(sender ? TFillSender::Scan : TFillSender::None);
      if (sender) {
        SortGrid(column, order);  // the rows (check states stay)
        const QString skipped = TScanSummaryForm::SkippedLine(finder_.Skipped);
        SetStatusText(skipped.isEmpty() ? "Scan finished." : "Scan finished. " + skipped);
        bottomPages_->setCurrentIndex(0);
        if (settings_->AfterScan != 0) {
          const std::string path = platform::DocumentsFolder() + kAutoSaveName;
          try {
            project_.SaveAs(path, finder_);
            recent_->AddFile(path);
            RecentListChanged();
          } catch (const std::exception& e) {
            ErrorBox(QString::fromStdString(e.what()), this);
          }
        }
        int files = 0;
        for (const auto& group : finder_.GroupList) files += int(group->size());
        TScanSummaryForm summary(int(finder_.GroupList.size()), files, finder_.Skipped, this);
        ExecDialog(summary);
      }
    }
    if (aborted && sender) SetStatusText("Aborted by user.");
    if (!sender) RebuildFolderGrid();
  } catch (const std::exception& e) {
    ErrorBox(QString::fromStdString(e.what()), this);
  }
  statusBar()->update();
  mainPanel_->unsetCursor();
  UpdateCaption(true);
  findFile_.Abort = false;
  EnableControls(true);
  if (isVisible()) {
    dupGrid_->setFocus();
    SelectGridRow(0);
  }
  StopPlayer();
  BindStartControls(false);
  program::AbortFlag = false;
  emit ScanCompleted();
}

void TMainForm::BindStartControls(bool toStop) {
  QAction* bound = toStop ? actionStopScan_ : actionStartScan_;
  startStopTool_->setText(bound->text());
  startStopTool_->setIcon(bound->icon());
  scanButton_->setText(bound->text());
  scanButton_->setIcon(bound->icon());
}

void TMainForm::EnableControls(bool idle) {
  actionStartScan_->setEnabled(idle);
  for (QAction* a : {actionNewScan_, actionOpenProject_, actionSaveProject_, actionSaveAsProject_,
                     actionAddFolder_, actionFilter_, actionAutoCheck_, actionQuickCheck_})
    a->setEnabled(idle);
  for (QAction* a : menuBar()->actions())
    a->setEnabled(idle || a == scanMenu_->menuAction());  // Stop and Pause stay reachable
  leftPanel_->setEnabled(idle);
  EnableTree(foldersPanel_, idle);
  EnableTree(scanPanel_, idle, scanButton_);
  scanButton_->setEnabled(true);
  performButton_->setEnabled(idle && dupModel_->rowCount() > 0);
  actionStopScan_->setEnabled(!idle);
  actionPause_->setEnabled(actionStopScan_->isEnabled());
  if (idle) ApplyCompareMethod(false);
}

void TMainForm::ApplyCompareMethod(bool store) {
  const int index = compareMethod_->currentIndex();
  if (index < cmAudio || index > cmAlbum) return;
  if (store) settings_->FindMode = uint8_t(index);
  cacheBox_->setEnabled(index == cmAudio);
  deleteCache_->setEnabled(index == cmAudio);
  similarity_->setEnabled(index == cmAudio || index == cmTitle || index == cmArtist ||
                          index == cmAlbum);
  if (index == cmIdentical && !settings_->MarkOlderFiles && !settings_->MarkNewerFiles) {
    markOlderFiles_->setChecked(true);
    settings_->MarkOlderFiles = true;
  }
}

void TMainForm::UpdateCaption(bool modified) {
  const QString title = QString::fromStdString(AppTitle());
  const QString name = QString::fromStdString(project_.ProjectPath);
  setWindowTitle(modified ? QString("%1 - [%2] *").arg(title, name)
                          : QString("%1 - [%2]").arg(title, name));
  project_.Modified = modified;
}

void TMainForm::SetStatusText(const QString& text) {
  statusText_->setText(text);
}

void TMainForm::StopScanAndWait() {
  reports_->Detach();
  program::AbortFlag = true;
  gate_.Resume();
  scanThread_->Join();
  scanThread_.reset();
  paused_ = false;
  progressTimer_->SetEnabled(false);
}

// ---- Results grid ----

void TMainForm::DoAutoSelect2(TFillSender sender) {
  const bool autoCheck = sender != TFillSender::None;
  if (autoCheck) {
    if (finder_.HasUserChecked() && !Confirm(Text(TAutoCheck::kUserCheckedQuestion), this)) return;
    if (sender == TFillSender::Button && TAutoCheck::AllFoldersExempt(finder_)) {
      ErrorBox(Text(TAutoCheck::kNothingToSelect), this);
      return;
    }
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const TCompareMethod method = finder_.Method;  // the results', not the box's
  UpdateCaption(true);
  if (autoCheck) {
    const TAutoCheck rules(*settings_, finder_, TodayPackedDate());
    dupModel_->Fill(method, [&rules](TDGroup& group) { rules.Group(group); });
  } else {
    dupModel_->Fill(method);
  }
  dupModel_->PruneSingleFileGroups(settings_->RemoveSingleFileGroups);
  QApplication::restoreOverrideCursor();
  UpdateCheckedInfo();
  performButton_->setEnabled(!Scanning() && dupModel_->rowCount() > 0);
}

void TMainForm::UpdateCheckedInfo() {
  dupCaption_->setText(QString("Check the files you want to delete - %1 files checked (%2)")
                           .arg(finder_.CheckedCount())
                           .arg(QString::fromStdString(FormatByteSize(finder_.CheckedSize()))));
}

void TMainForm::GridChecksChanged(bool modified) {
  dupModel_->ChecksChanged();
  if (modified) UpdateCaption(true);
  UpdateCheckedInfo();
}

void TMainForm::ApplyColumnSettings() {
  QHeaderView* header = dupGrid_->horizontalHeader();
  for (int column = 1; column < rcColumnCount; ++column)
    dupGrid_->setColumnHidden(column, (uint32_t(settings_->Columns) >> column & 1u) == 0);
  for (int column = rcColumnCount - 1; column >= 1; --column) {
    const bool autoSize = (uint32_t(settings_->ColumnsAutoSize) >> column & 1u) != 0;
    header->setSectionResizeMode(
        column, autoSize ? QHeaderView::ResizeToContents : QHeaderView::Interactive);
  }
  header->setStretchLastSection(false);
}

void TMainForm::SortGrid(int column, Qt::SortOrder order) {
  if (column < 0 || column >= rcColumnCount) return;
  const bool preserve = settings_->PreserveGroupOrder;
  if (preserve && column == rcCheckBox) return;  // groups kept: the check boxes sort nothing
  TDImage* current = dupModel_->RecordAt(dupGrid_->currentIndex().row());
  SetStatusText("Preparing results...");
  progressBar_->setRange(0, 0);  // busy
  QApplication::setOverrideCursor(Qt::WaitCursor);
  dupModel_->SortBy(column, order, preserve);
  QApplication::restoreOverrideCursor();
  SetStatusText("");
  progressBar_->setRange(0, 100);
  progressBar_->setValue(0);
  sortColumn_ = column;
  sortOrder_ = order;
  QHeaderView* header = dupGrid_->horizontalHeader();
  header->setSortIndicatorShown(true);
  header->setSortIndicator(column, order);
  // Either sort changes what a save writes (the order of groups or of rows).
  if (dupModel_->rowCount() > 0) UpdateCaption(true);
  // The row that was current stays current.
  for (int row = 0; row < dupModel_->rowCount(); ++row)
    if (dupModel_->RecordAt(row) == current && current != nullptr) {
      SelectGridRow(row);
      break;
    }
}

std::vector<TDImage*> TMainForm::SelectedRecords() const {
  std::vector<TDImage*> records;
  for (const QModelIndex& index : dupGrid_->selectionModel()->selectedRows())
    if (TDImage* r = dupModel_->RecordAt(index.row())) records.push_back(r);
  return records;
}

std::vector<TDImage*> TMainForm::AllRecords() const {
  std::vector<TDImage*> records;
  for (const TResultRow& row : dupModel_->Results().Rows()) records.push_back(row.Record);
  return records;
}

void TMainForm::SelectGridRow(int row) {
  if (row < 0 || row >= dupModel_->rowCount()) return;
  dupGrid_->selectionModel()->setCurrentIndex(
      dupModel_->index(row, rcFileName),
      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  dupGrid_->scrollTo(dupModel_->index(row, rcFileName));
}

void TMainForm::CheckSelected() {
  GridChecksChanged(checks::Check(SelectedRecords()));
}

void TMainForm::UncheckSelected() {
  const std::vector<TDImage*> files = SelectedRecords();
  if (checks::AnyUserChecked(files) && !Confirm(Text(checks::kUncheckSelectedQuestion), this))
    return;
  GridChecksChanged(checks::Uncheck(files));
}

void TMainForm::InvertSelected() {
  const std::vector<TDImage*> files = SelectedRecords();
  if (checks::AnyUserChecked(files) && !Confirm(Text(checks::kInvertSelectedQuestion), this))
    return;
  GridChecksChanged(checks::Invert(files));
}

void TMainForm::CheckAllExceptExcluded() {
  if (checks::AnyUserChecked(SelectedRecords()) &&
      !Confirm(Text(checks::kCheckAllExceptExcludedQuestion), this))
    return;
  GridChecksChanged(checks::CheckAllExceptExcluded(AllRecords(), *settings_, finder_));
}

void TMainForm::CheckAll() {
  GridChecksChanged(checks::Check(AllRecords()));
}

void TMainForm::CheckAllExceptFirstInGroup() {
  checks::CheckAllExceptFirstInGroup(finder_);
  DoAutoSelect2(TFillSender::None);
}

void TMainForm::UncheckAll(QWidget* owner) {
  if (finder_.HasUserChecked() && !Confirm(Text(checks::kUncheckAllQuestion), owner)) return;
  checks::Uncheck(AllRecords());
  GridChecksChanged(true);
}

void TMainForm::QuickCheck(bool check) {
  GridChecksChanged(checks::QuickCheck(AllRecords(), *settings_, check));
}

void TMainForm::UncheckGroupRun() {
  const int row = dupGrid_->currentIndex().row();
  if (row < 0 || row >= dupModel_->rowCount() || dupGrid_->selectionModel()->selectedRows().empty())
    return;
  const auto [first, last] = dupModel_->Results().GroupRun(size_t(row));
  std::vector<TDImage*> run;
  for (size_t r = first; r <= last; ++r) run.push_back(dupModel_->RecordAt(int(r)));
  checks::Uncheck(run);
  GridChecksChanged(true);
}

bool TMainForm::GridKeyPress(QKeyEvent* event) {
  const int row = dupGrid_->currentIndex().row();
  const bool selected = row >= 0 && !dupGrid_->selectionModel()->selectedRows().empty();
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (selected) PlayRow(row);
      return selected;
    case Qt::Key_Space:
      if (!selected || dupGrid_->currentIndex().column() == rcCheckBox) return false;
      dupModel_->setData(dupModel_->index(row, rcCheckBox),
                         dupModel_->RecordAt(row)->CheckState == 0 ? Qt::Checked : Qt::Unchecked,
                         Qt::CheckStateRole);
      return true;
    case Qt::Key_Left:
    case Qt::Key_B:
      if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
      if (selected)
        if (const auto to = dupModel_->Results().PreviousBlock(size_t(row)))
          SelectGridRow(int(*to));
      return true;
    case Qt::Key_Right:
    case Qt::Key_F:
      if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
      if (selected)
        if (const auto to = dupModel_->Results().NextBlock(size_t(row))) SelectGridRow(int(*to));
      return true;
    case Qt::Key_U:
      if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
      UncheckGroupRun();
      return true;
    default:
      return false;
  }
}

void TMainForm::ShowGridMenu(const QPoint& at) {
  const bool selected = !dupGrid_->selectionModel()->selectedRows().empty();
  for (QAction* action : gridMenuActions_) action->setEnabled(selected && action->data().toBool());
  QMenu menu(this);
  menu.addActions(gridMenuActions_);
  menu.exec(dupGrid_->viewport()->mapToGlobal(at));
}

void TMainForm::RuleBoxToggled(int rule, bool on) {
  if (!settings_) return;
  bool TSettings::*const settingOf[] = {
      &TSettings::MarkLowerBitrateFiles, &TSettings::MarkShorterDurEqualBitrate,
      &TSettings::MarkSmallerFileSizes, &TSettings::MarkOlderFiles, &TSettings::MarkNewerFiles};
  enum { kLower, kShorter, kSmaller, kOlder, kNewer };
  (*settings_).*settingOf[rule] = on;
  if (!on) return;
  const auto clear = [this](std::initializer_list<int> boxes) {
    for (int b : boxes) ruleBoxes_[size_t(b)]->setChecked(false);  // each stores its false
  };
  switch (rule) {
    case kLower:
    case kShorter:
      clear({kOlder, kNewer, kSmaller});
      break;
    case kSmaller:
      clear({kOlder, kNewer, kShorter, kLower});
      break;
    case kOlder:
      clear({kNewer, kLower, kSmaller, kShorter});
      break;
    case kNewer:
      clear({kOlder, kLower, kSmaller, kShorter});
      break;
    default:
      break;
  }
}

void TMainForm::UpdateAdvancedButton() {
  const TSettings& s = *settings_;
  advancedButton_->setChecked(!s.ExcludeExt.empty() ||
                              (s.DoNotMarkFileNames && !s.ExcludeFileNameWords.empty()) ||
                              s.DoNotMarkSmallerFileSize || s.DoNotMarkBiggerFileSize ||
                              s.DoNotMarkOlderFiles || s.DoNotMarkNewerFiles);
}

void TMainForm::AdvancedButtonClick() {
  TExcludeForm exclude(*settings_, this);
  ExecDialog(exclude);
  UpdateAdvancedButton();
}

void TMainForm::QuickCheckButtonClick() {
  TQuickCheckForm quick(*settings_, registry_, *this, this);
  ExecDialog(quick);
}

void TMainForm::SaveGridLayout() {
  const QByteArray state = dupGrid_->horizontalHeader()->saveState();
  registry_.Write(RegistryRoot() + "Grid", "Layout",
                  platform::TRegValue::Binary({state.begin(), state.end()}));
}

void TMainForm::LoadGridLayout() {
  const auto value = registry_.Read(RegistryRoot() + "Grid", "Layout");
  if (!value || value->Type != platform::REG_BINARY) return;
  const QByteArray state(reinterpret_cast<const char*>(value->Data.data()),
                         qsizetype(value->Data.size()));
  dupGrid_->horizontalHeader()->restoreState(state);
}

// ---- Preview player and tags ----

namespace {

constexpr const char* kCannotPlay =
    "Cannot play file. Either the file is corrupt or the decoder library not found.";

}  // namespace

QWidget* TMainForm::CreatePreviewPage() {
  auto* page = new QWidget;
  auto* layout = new QHBoxLayout(page);
  auto* playerBox = new QGroupBox(" Player ");
  auto* playerLayout = new QGridLayout(playerBox);
  const auto button = [&](const char* caption, const char* name) {
    auto* b = new QPushButton(caption);
    b->setObjectName(name);
    b->setEnabled(false);  // all start disabled
    return b;
  };
  playButton_ = button("Play", "PlayButton");
  pauseButton_ = button("Pause", "PauseButton");
  stopButton_ = button("Stop", "StopButton");
  rewindButton_ = button("Rewind", "RewindButton");
  forwardButton_ = button("Forward", "ForwardButton");
  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {playButton_, pauseButton_, stopButton_, rewindButton_, forwardButton_})
    buttons->addWidget(b);
  playerLayout->addLayout(buttons, 0, 0, 1, 2);
  posTrackBar_ = new QSlider(Qt::Horizontal);
  posTrackBar_->setObjectName("PosTrackBar");
  posTrackBar_->setAccessibleName("Position");
  posTrackBar_->setEnabled(false);
  posTrackBar_->setTickPosition(QSlider::TicksBelow);
  // A click into the track puts the handle there (as a drag would) instead of stepping a page:
  // the release then seeks, as after a drag.
  auto* trackStyle = new TClickToPositionStyle;
  trackStyle->setParent(posTrackBar_);
  posTrackBar_->setStyle(trackStyle);
  playerLayout->addWidget(posTrackBar_, 1, 0, 1, 2);
  // Without a file the captions stay, so the player keeps its shape between files.
  posLabel_ = new QLabel("Position:");
  posLabel_->setObjectName("PosLabel");
  totalLabel_ = new QLabel("Total Time:");
  totalLabel_->setObjectName("TotalLabel");
  playerLayout->addWidget(posLabel_, 2, 0);
  playerLayout->addWidget(totalLabel_, 2, 1, Qt::AlignRight);
  contPlayback_ = new QCheckBox("Continue playback from the same position");
  contPlayback_->setObjectName("ContPlayback");
  playerLayout->addWidget(contPlayback_, 3, 0, 1, 2);
  volTrackBar_ = new QSlider(Qt::Vertical);
  volTrackBar_->setObjectName("VolTrackBar");
  volTrackBar_->setAccessibleName("Volume");
  volTrackBar_->setAccessibleDescription("Loudness in percent");
  volTrackBar_->setRange(0, 100);  // loudness: the filled part grows upwards with it
  volTrackBar_->setValue(100);
  volTrackBar_->setToolTip("Volume");
  auto* volLabel = new QLabel("Vol.");
  volLabel->setBuddy(volTrackBar_);
  playerLayout->addWidget(volLabel, 0, 2, Qt::AlignHCenter);
  playerLayout->addWidget(volTrackBar_, 1, 2, 3, 1, Qt::AlignHCenter);
  layout->addWidget(playerBox, 1);

  auto* tagsBox = new QGroupBox(" Tags ");
  auto* tagsLayout = new QHBoxLayout(tagsBox);
  tagsGrid_ = new QTableWidget(0, 2);
  tagsGrid_->setTabKeyNavigation(false);
  tagsGrid_->setObjectName("TagsGrid");
  tagsGrid_->setAccessibleName("Tags");
  tagsGrid_->setHorizontalHeaderLabels({"Tag", "Value"});
  tagsGrid_->verticalHeader()->hide();
  tagsGrid_->horizontalHeader()->setSectionsMovable(false);
  tagsGrid_->horizontalHeader()->setStretchLastSection(true);
  tagsGrid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);  // values fit the width
  tagsGrid_->setColumnWidth(0, 90);
  tagsGrid_->verticalHeader()->setDefaultSectionSize(tagsGrid_->fontMetrics().height() + 6);
  constexpr int kCommonTags = 7;  // shown whole: the pane is at least as tall as they need
  for (const char* name : {"Artist", "Album", "Year", "Genre", "Title", "Track", "Comment"}) {
    const int row = tagsGrid_->rowCount();
    tagsGrid_->insertRow(row);
    auto* item = new QTableWidgetItem(name);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    tagsGrid_->setItem(row, 0, item);
    tagsGrid_->setItem(row, 1, new QTableWidgetItem);
  }
  // Filling the grid blocks its signals, so a change reported here is the user's edit.
  connect(tagsGrid_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    if (item->column() == 1) actionSaveTags_->setEnabled(true);
  });
  tagsGrid_->setMinimumHeight(tagsGrid_->horizontalHeader()->sizeHint().height() +
                              kCommonTags * tagsGrid_->rowHeight(0) + 2 * tagsGrid_->frameWidth());
  tagsLayout->addWidget(tagsGrid_, 1);
  auto* tagButtons = new QVBoxLayout;
  for (QAction* action : {actionCopyTags_, actionPasteTags_, actionSaveTags_}) {
    auto* b = new QToolButton;
    b->setDefaultAction(action);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    tagButtons->addWidget(b);
  }
  tagButtons->addStretch();
  tagsLayout->addLayout(tagButtons);
  layout->addWidget(tagsBox, 1);

  connect(playButton_, &QPushButton::clicked, this, &TMainForm::PlayButtonClick);
  connect(pauseButton_, &QPushButton::clicked, this, [this] {
    if (!player_->HasStream()) return;
    player_->PauseResume();
    if (player_->Paused()) {
      positionTimer_->SetEnabled(false);
      SetStatusText("Paused...");
      pauseButton_->setText("Resume");
    } else {
      SetStatusText("Playing: " + QFileInfo(player_->File()).fileName());
      pauseButton_->setText("Pause");
      positionTimer_->SetEnabled(true);
    }
  });
  connect(stopButton_, &QPushButton::clicked, this, &TMainForm::StopPlayer);
  // The position shows at once, also while paused (the timer that follows playback is off).
  const auto showPosition = [this] {
    posTrackBar_->setValue(int(std::lround(player_->Position())));
    posLabel_->setText(TimeText("Position:", posTrackBar_->value()));
  };
  connect(rewindButton_, &QPushButton::clicked, this, [this, showPosition] {
    player_->Rewind();
    showPosition();
  });
  connect(forwardButton_, &QPushButton::clicked, this, [this, showPosition] {
    player_->Forward();
    showPosition();
  });
  // A step by key (or a page step) seeks as a drag's release does.
  connect(posTrackBar_, &QAbstractSlider::actionTriggered, this, [this](int action) {
    if (action == QAbstractSlider::SliderNoAction || action == QAbstractSlider::SliderMove ||
        posTrackBar_->isSliderDown() || !player_->HasStream())
      return;
    const int to = posTrackBar_->sliderPosition();  // the value follows after this signal
    player_->SeekTo(to);
    posLabel_->setText(TimeText("Position:", to));
  });
  connect(posTrackBar_, &QSlider::sliderPressed, this, [this] { seekDragging_ = true; });
  connect(posTrackBar_, &QSlider::sliderReleased, this, [this] {
    player_->SeekTo(posTrackBar_->value());
    posLabel_->setText(TimeText("Position:", posTrackBar_->value()));
    seekDragging_ = false;
  });
  connect(posTrackBar_, &QSlider::sliderMoved, this,
          [this](int value) { posLabel_->setText(TimeText("Position:", value)); });
  return page;
}

void TMainForm::SetPlayerButtons(bool playing) {
  playButton_->setEnabled(!playing && !dupGrid_->selectionModel()->selectedRows().empty());
  for (QPushButton* b : {stopButton_, pauseButton_, rewindButton_, forwardButton_})
    b->setEnabled(playing);
  pauseButton_->setText("Pause");
}

void TMainForm::PlayRow(int row) {
  TDImage* record = dupModel_->RecordAt(row);
  if (record == nullptr) {
    StopPlayer();
    return;
  }
  const double carry = settings_->ContPlayback && player_->HasStream() ? player_->Position() : 0;
  const QString path = PathToQString(record->FullPath());
  if (!player_->Play(path, carry)) {
    SetStatusText(kCannotPlay);
    return;
  }
  player_->SetVolume(float(volTrackBar_->value()) / 100.0f);
  SetStatusText("Playing: " + QString::fromStdString(record->FileName));
  SetPlayerButtons(true);
  const int length = int(player_->Length());
  posTrackBar_->setRange(0, length);
  posTrackBar_->setTickInterval(std::max(1, length / 50));
  posTrackBar_->setValue(int(player_->Position()));
  totalLabel_->setText(TimeText("Total Time:", length));
  positionTimer_->SetEnabled(true);
  posTrackBar_->setEnabled(true);
}

void TMainForm::PlayButtonClick() {
  if (dupGrid_->selectionModel()->selectedRows().empty()) {
    StopPlayer();
    return;
  }
  PlayRow(dupGrid_->currentIndex().row());
}

void TMainForm::StopPlayer() {
  if (positionTimer_ == nullptr) return;
  positionTimer_->SetEnabled(false);
  posTrackBar_->setEnabled(false);
  const bool wasPlaying = player_->HasStream();
  player_->Stop();
  seekDragging_ = false;
  posTrackBar_->setValue(0);
  if (wasPlaying) SetStatusText("");
  SetPlayerButtons(false);
  totalLabel_->setText("Total Time:");
  posLabel_->setText("Position:");
}

void TMainForm::PositionTimerTick() {
  if (!player_->HasStream() || seekDragging_) return;
  posTrackBar_->setValue(int(std::lround(player_->Position())));
  posLabel_->setText(TimeText("Position:", posTrackBar_->value()));
  if (player_->Ended()) StopPlayer();
}

void TMainForm::GridRowSelected(int row) {
  TDImage* record = dupModel_->RecordAt(row);
  actionCopyTags_->setEnabled(record != nullptr);
  actionPasteTags_->setEnabled(record != nullptr);
  actionSaveTags_->setEnabled(false);
  if (record == nullptr) return;
  const QString path = PathToQString(record->FullPath());
  if (player_->HasStream() && player_->File() == path) return;  // the one playing
  ClearTagValues();
  if (player_->HasStream()) {
    if (settings_->ContPlayback)
      PlayRow(row);
    else
      StopPlayer();
  }
  if (!player_->HasStream()) {
    audio::TAudioError error{};
    if (!audio::TAudioStream::Open(record->FullPath(), audio::kFlagsPlayProbe, error))
      SetStatusText(kCannotPlay);
    playButton_->setEnabled(true);
  }
  // The file's tags, or the names kept with empty values when it has none.
  const audio::TTagReader::TTagList tags = finder_.TagReader.ReadAll(record->FullPath());
  tagsRead_ = !tags.empty();
  if (tagsRead_) {
    const QSignalBlocker block(tagsGrid_);
    tagsGrid_->setRowCount(0);
    for (const auto& [name, value] : tags) {
      const int r = tagsGrid_->rowCount();
      tagsGrid_->insertRow(r);
      auto* item = new QTableWidgetItem(QString::fromStdString(name));
      item->setFlags(item->flags() & ~Qt::ItemIsEditable);
      tagsGrid_->setItem(r, 0, item);
      tagsGrid_->setItem(r, 1, new QTableWidgetItem(QString::fromStdString(value)));
    }
  }
}

void TMainForm::ClearTagValues() {
  const QSignalBlocker block(tagsGrid_);
  for (int row = 0; row < tagsGrid_->rowCount(); ++row)
    tagsGrid_->setItem(row, 1, new QTableWidgetItem);
}

void TMainForm::CopyTags() {
  if (!tagsRead_) return;
  tagClipboard_.clear();
  for (int row = 0; row < tagsGrid_->rowCount(); ++row) {
    const std::string name = tagsGrid_->item(row, 0)->text().toStdString();
    const QTableWidgetItem* value = tagsGrid_->item(row, 1);
    tagClipboard_.emplace(name, value != nullptr ? value->text().toStdString() : "");  // first wins
  }
}

void TMainForm::PasteTags() {
  const QSignalBlocker block(tagsGrid_);
  tagsGrid_->setRowCount(0);
  for (const auto& [name, value] : tagClipboard_) {  // by name, ascending
    const int row = tagsGrid_->rowCount();
    tagsGrid_->insertRow(row);
    auto* item = new QTableWidgetItem(QString::fromStdString(name));
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    tagsGrid_->setItem(row, 0, item);
    tagsGrid_->setItem(row, 1, new QTableWidgetItem(QString::fromStdString(value)));
  }
  actionSaveTags_->setEnabled(true);
}

void TMainForm::SaveTags() {
  TDImage* record = dupModel_->RecordAt(dupGrid_->currentIndex().row());
  if (record == nullptr) return;
  audio::TTagReader::TTagList tags;
  for (int row = 0; row < tagsGrid_->rowCount(); ++row) {
    const QTableWidgetItem* value = tagsGrid_->item(row, 1);
    if (value == nullptr || value->text().isEmpty()) continue;
    tags.emplace_back(tagsGrid_->item(row, 0)->text().toStdString(), value->text().toStdString());
  }
  // Writing a file that plays would change it under the player.
  if (player_->File() == PathToQString(record->FullPath())) StopPlayer();
  try {
    finder_.TagReader.Write(record->FullPath(), tags);
    SetStatusText("The tags were saved into " + QString::fromStdString(record->FileName) + ".");
  } catch (const std::exception& e) {
    // The status never keeps an earlier save's word.
    SetStatusText("The tags were not saved into " + QString::fromStdString(record->FileName) + ".");
    ErrorBox(QString::fromStdString("The tags could not be saved: " + std::string(e.what())), this);
  }
}

// ---- Result list actions ----

namespace {

// A warning with a "Do not show this message again" box, through the sink (a QMessageBox is a
// dialog). Answers Yes; dontShowAgain tells whether the box was ticked.
bool ConfirmWithDontShow(QWidget* owner, const QString& text, bool& dontShowAgain) {
  QMessageBox box(QMessageBox::Warning, "Confirm", text, QMessageBox::Yes | QMessageBox::No,
                  BoxOwner(owner));
  box.setObjectName("ConfirmDontShow");
  box.setCheckBox(new QCheckBox("Do not show this message again"));
  const bool yes = ExecDialog(box) == QMessageBox::Yes;
  dontShowAgain = box.checkBox()->isChecked();
  return yes;
}

QString Joined(const std::vector<int32_t>& numbers) {
  QStringList parts;
  for (const int32_t n : numbers) parts << QString::number(n);
  return parts.join(", ");
}

}  // namespace

void TMainForm::RemoveFromGrid(const std::unordered_set<const TDImage*>& records) {
  const int keepRow = dupGrid_->currentIndex().row();
  dupModel_->RemoveRecords(records);
  dupModel_->PruneSingleFileGroups(settings_->RemoveSingleFileGroups);
  SelectGridRow(keepRow >= 0 && keepRow < dupModel_->rowCount() ? keepRow : 0);
  UpdateCheckedInfo();
  UpdateCaption(true);
  performButton_->setEnabled(!Scanning() && dupModel_->rowCount() > 0);
}

void TMainForm::RemoveFromList() {
  const std::vector<TDImage*> selected = SelectedRecords();
  if (selected.empty() ||
      !Confirm("Do you want to remove the selected items from the list (no files will be "
               "deleted)?",
               this))
    return;
  RemoveFromGrid({selected.begin(), selected.end()});
}

void TMainForm::RemoveGroupFromList() {
  const QModelIndexList rows = dupGrid_->selectionModel()->selectedRows();
  if (rows.empty() ||
      !Confirm("Do you want to remove the selected item's group from the list (no files will be "
               "deleted)?",
               this))
    return;
  std::unordered_set<const TDGroup*> groups;
  for (const QModelIndex& index : rows)
    groups.insert(dupModel_->Results().Rows()[size_t(index.row())].Group);
  const int keepRow = dupGrid_->currentIndex().row();
  dupModel_->RemoveGroups(groups);
  SelectGridRow(keepRow >= 0 && keepRow < dupModel_->rowCount() ? keepRow : 0);
  UpdateCheckedInfo();
  UpdateCaption(true);
}

void TMainForm::DeleteSelected() {
  const std::vector<TDImage*> selected = SelectedRecords();
  if (selected.empty() || performing_) return;
  const QString question =
      selected.size() == 1
          ? "Do you want to move the selected file to the trash?"
          : QString("Do you want to move the %1 selected files to the trash?").arg(selected.size());
  if (!Confirm(question, this)) return;
  TFileOperations operations(*fileCalls_);
  std::unordered_set<const TDImage*> gone;
  QStringList failures;
  for (TDImage* record : selected) {
    const TFileOutcome outcome = operations.MoveToTrash(record->FullPath());
    if (outcome.Done)
      gone.insert(record);
    else
      failures << QString::fromStdString(record->PlainFullPath() + ": " + outcome.Error);
  }
  RemoveFromGrid(gone);
  // A file that could not go keeps its row, and the user learns why.
  if (!failures.empty())
    ErrorBox("These files could not be moved to the trash:\r\n" + failures.join("\r\n"), this);
}

void TMainForm::RenameSelected() {
  const std::vector<TDImage*> selected = SelectedRecords();
  if (selected.size() != 1) return;
  TDImage* record = selected.front();
  TRenameFileForm rename(PathToQString(record->PlainFullPath()), this);
  if (ExecDialog(rename) != QDialog::Accepted || rename.NewPath().isEmpty()) return;
  record->SetFullPath(QStringToPath(rename.NewPath()));
  dupModel_->RecordChanged(record);
  UpdateCaption(true);
}

void TMainForm::OpenSelected() {
  const std::vector<TDImage*> selected = SelectedRecords();
  if (!selected.empty()) PlatformTools().OpenFile(PathToQString(selected.front()->FullPath()));
}

void TMainForm::LocateSelected() {
  const std::vector<TDImage*> selected = SelectedRecords();
  if (!selected.empty())
    PlatformTools().ShowInFileManager(PathToQString(selected.front()->FullPath()));
}

void TMainForm::ShowSelectedProperties() {
  const std::vector<TDImage*> selected = SelectedRecords();
  if (selected.empty()) return;
  const TDImage& r = *selected.front();
  if (PlatformTools().ShowProperties(PathToQString(r.FullPath()))) return;
  // No file manager offers its properties: our own.
  const QFileInfo info(QString::fromStdString(r.FullPath()));
  const QString text =
      QString(
          "%1\r\n\r\nFolder: %2\r\nSize: %3 (%4 bytes)\r\nModified: %5\r\nDuration: %6\r\n"
          "Bit rate: %7 kbit/s\r\nSample rate: %8 Hz\r\nResolution: %9")
          .arg(QString::fromStdString(r.FileName), QString::fromStdString(r.PlainFolder()),
               QString::fromStdString(FormatByteSize(r.FileSize)), QString::number(r.FileSize),
               info.exists() ? QLocale().toString(info.lastModified(), QLocale::LongFormat)
                             : QString("(the file is gone)"),
               QString::fromStdString(DurationText(r.Duration)), QString::number(r.BitRate),
               QString::number(r.SampleRate),
               QString::fromStdString(BitResolutionText(r.BitsPerSample, r.Channels)));
  MessageBoxes().Show(this, TBoxKind::Information, "Properties", text);
}

void TMainForm::ChooseDestination() {
  QFileDialog dialog(this, "Select target folder");
  dialog.setObjectName("SelectTargetFolder");
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  if (QFileInfo(moveToFolder_->text()).isDir()) dialog.setDirectory(moveToFolder_->text());
  if (ExecDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  moveToFolder_->setText(
      QString::fromStdString(WithTrailingSlash(dialog.selectedFiles().front().toStdString())));
}

void TMainForm::PerformActionButtonClick() {
  if (Scanning() || performing_) return;
  std::vector<std::string> paths;
  std::unordered_map<std::string, TDImage*> recordOf;
  for (const TResultRow& row : dupModel_->Results().Rows())
    if (row.Record->CheckState != 0 && recordOf.emplace(row.Record->FullPath(), row.Record).second)
      paths.push_back(row.Record->FullPath());
  if (paths.empty()) {
    MessageBoxes().Show(this, TBoxKind::Information, "Information", "There are no checked files.");
    return;
  }
  TPerformRequest request;
  request.Action = TPerformAction(std::min<int>(settings_->PerformAction, 3));
  request.Destination = settings_->MoveToFolder;
  request.KeepFolderStructure = settings_->KeepFolderStructure;
  request.DeleteEmptyFolders = settings_->DeleteEmptyFolders;
  for (const TFolderEntry& folder : finder_.FolderList) request.KeepFolders.push_back(folder.Path);
  const bool toFolder =
      request.Action == TPerformAction::Move || request.Action == TPerformAction::Copy;
  const QString count = QString::number(paths.size());
  if (toFolder && QString::fromStdString(request.Destination).trimmed().isEmpty()) {
    ErrorBox("Please choose the destination folder to move or copy the checked files to.", this);
    return;
  }
  if (toFolder) {
    std::string why;
    const std::optional<std::string> folder =
        TFileOperations::DestinationFolder(request.Destination, why);
    if (!folder) {
      ErrorBox(QString::fromStdString(why), this);
      return;
    }
    request.Destination = *folder;
  }
  bool dontShow = false;
  if (request.Action == TPerformAction::Move && settings_->ShowMoveWarning) {
    if (!ConfirmWithDontShow(this,
                             QString("The %1 checked files will be moved to:\r\n%2\r\n\r\nDo you "
                                     "want to continue?")
                                 .arg(count, QString::fromStdString(request.Destination)),
                             dontShow))
      return;
    if (dontShow) settings_->ShowMoveWarning = false;
  }
  const std::vector<int32_t> whole = dupModel_->Results().FullyCheckedGroups();
  if (request.Action != TPerformAction::Copy && settings_->ShowDelWholeGroupWarning &&
      !whole.empty()) {
    if (!ConfirmWithDontShow(this,
                             QString("Every file is checked in these groups: %1.\r\nNo copy of "
                                     "them will stay where it is.\r\n\r\nDo you want to "
                                     "continue?")
                                 .arg(Joined(whole)),
                             dontShow))
      return;
    if (dontShow) settings_->ShowDelWholeGroupWarning = false;
  }
  if (request.Action == TPerformAction::Delete &&
      !ConfirmDefaultNo(
          QString("Do you want to permanently delete the %1 checked files?\r\nThey will not "
                  "go to the trash and cannot be restored.")
              .arg(count),
          this))
    return;

  static const char* const kDoing[] = {"Moving files to the trash...", "Deleting files...",
                                       "Moving files...", "Copying files..."};
  performing_ = true;
  const std::vector<TFileOutcome> outcomes =
      TPerformRun(*fileCalls_, this).Run(request, paths, kDoing[int(request.Action)]);
  performing_ = false;

  std::unordered_set<const TDImage*> gone;
  std::vector<TDImage*> copiedOnly;
  for (const TFileOutcome& o : outcomes) {
    if (o.Done && request.Action != TPerformAction::Copy) gone.insert(recordOf.at(o.Source));
    // A copy that is whole: unchecked, so that doing it again makes no second copy.
    if (o.Copied) copiedOnly.push_back(recordOf.at(o.Source));
  }
  if (!gone.empty()) RemoveFromGrid(gone);
  if (!copiedOnly.empty()) GridChecksChanged(checks::Uncheck(copiedOnly));
  const TPerformReport report = SummarisePerform(request.Action, paths.size(), outcomes);
  SetStatusText(QString::fromStdString(report.Summary));
  if (report.Problems)
    ErrorBox(QString::fromStdString(report.Details), this);
  else if (!report.Details.empty())
    MessageBoxes().Show(BoxOwner(this), TBoxKind::Information, "Information",
                        QString::fromStdString(report.Details));
}

void TMainForm::ExportResults() {
  QFileDialog dialog(this, "Export");
  dialog.setObjectName("ExportDialog");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilters({"CSV Files (*.csv)", "JSON Files (*.json)"});
  dialog.setDefaultSuffix("csv");
  connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& filter) {
    dialog.setDefaultSuffix(filter.contains("json") ? "json" : "csv");
  });
  dialog.setDirectory(QString::fromStdString(platform::DocumentsFolder()));
  if (ExecDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const QString path = dialog.selectedFiles().front();
  const bool json = path.endsWith(".json", Qt::CaseInsensitive);
  try {
    platform::WriteFileAtomically(path.toStdString(), json ? ResultsJson(dupModel_->Results())
                                                           : ResultsCsv(dupModel_->Results()));
    SetStatusText(QString("The results were exported to %1.").arg(path));
  } catch (const std::exception& e) {
    ErrorBox(QString::fromStdString(e.what()), this);
  }
}

// ---- Projects ----

bool TMainForm::MaySaveChanges() {
  if (!project_.Modified || finder_.GroupList.empty()) return true;  // nothing to lose
  const TBoxAnswer answer = MessageBoxes().Show(
      BoxOwner(this), TBoxKind::SaveChanges, "Save Changes",
      QString("Save changes to %1?").arg(QString::fromStdString(project_.ProjectPath)));
  if (answer == TBoxAnswer::Cancel) return false;
  if (answer == TBoxAnswer::Yes) ActionSaveProjectExecute();
  return answer == TBoxAnswer::No || !project_.Modified;  // a save that failed keeps them
}

void TMainForm::ActionNewScanExecute() {
  if (scanThread_ || !MaySaveChanges()) return;
  dupModel_->Clear();
  finder_.ClearAll();
  RebuildFolderGrid();
  dupCaption_->setText("Duplicates");  // no results yet, so no checked-files line
  StopPlayer();
  ClearTagValues();
  project_ = TProject{};
  project_.CacheName = settings_->CacheName;
  UpdateCaption(true);
  cacheSelection_->Select(cacheBox_->currentIndex(), settings_->CacheName, project_.CacheName);
  AddFolderButtonClick();
}

void TMainForm::ActionOpenProjectExecute() {
  if (scanThread_) return;
  QFileDialog dialog(this, "Open Project");
  dialog.setObjectName("OpenProjectDialog");
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilters({"Sonvera Project Files (*.svpf)", "All Files (*)"});
  dialog.setDirectory(QString::fromStdString(platform::DocumentsFolder()));
  if (ExecDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  OpenProjectFile(dialog.selectedFiles().front());
}

bool TMainForm::OpenProjectFile(const QString& path) {
  if (scanThread_ || !MaySaveChanges()) return false;
  dupModel_->Clear();  // the rows are handles into the finder, which the load replaces
  const bool wasModified = project_.Modified;
  try {
    project_.LoadFromFile(path.toStdString(), finder_);
  } catch (const std::exception& e) {
    DoAutoSelect2(TFillSender::None);
    UpdateCaption(wasModified);  // what was open stays as it was
    ErrorBox(QString::fromStdString(e.what()), this);
    return false;
  }
  ScanFinished(false);
  UpdateCaption(false);  // as read from disk
  cacheSelection_->ShowProjectCache(project_.CacheName);
  ShowCacheItems();
  if (!project_.LoadWarning.empty())
    MessageBoxes().Show(this, TBoxKind::Warning, "Warning",
                        QString::fromStdString(project_.LoadWarning));
  return true;
}

void TMainForm::ActionSaveProjectExecute() {
  if (project_.ProjectPath == TProject::kUntitled) {
    ActionSaveAsProjectExecute();
    return;
  }
  try {
    project_.SaveToFile(finder_);
    UpdateCaption(false);
  } catch (const std::exception& e) {
    ErrorBox(QString::fromStdString(e.what()), this);
  }
}

void TMainForm::ActionSaveAsProjectExecute() {
  QFileDialog dialog(this, "Save As");
  dialog.setObjectName("SaveProjectDialog");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix("svpf");
  dialog.setNameFilters({"Sonvera Project Files (*.svpf)", "All Files (*)"});
  dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
  if (project_.ProjectPath != TProject::kUntitled)
    dialog.selectFile(QString::fromStdString(project_.ProjectPath));
  else
    dialog.setDirectory(QString::fromStdString(platform::DocumentsFolder()));
  if (ExecDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  try {
    const std::string path = dialog.selectedFiles().front().toStdString();
    project_.SaveAs(path, finder_);
    recent_->AddFile(path);
    RecentListChanged();
    UpdateCaption(false);
  } catch (const std::exception& e) {
    ErrorBox(QString::fromStdString(e.what()), this);
  }
}

// ---- Folder list ----

void TMainForm::AddFolderButtonClick() {
  if (scanThread_) return;
  QString start = QDir::homePath();  // where a user's music is, when nothing else says
  if (!finder_.FolderList.empty()) start = QString::fromStdString(finder_.FolderList.back().Path);
  if (!settings_->LastFolder.empty() &&
      QFileInfo(QString::fromStdString(settings_->LastFolder)).isDir())
    start = QString::fromStdString(settings_->LastFolder);
  TBrowseForFoldersForm browser(registry_, this);
  browser.SetStartFolder(start);
  if (ExecDialog(browser) != QDialog::Accepted) return;
  const QStringList chosen = browser.ChosenFolders();
  for (const QString& folder : chosen) AddFolderToList(folder);
  if (!chosen.isEmpty()) settings_->LastFolder = WithTrailingSlash(chosen.back().toStdString());
}

bool TMainForm::AddFolderToList(const QString& path) {
  const TFolderAdded added = AddFolder(finder_.FolderList, path.toStdString());
  if (added.Added) RebuildFolderGrid();
  SelectFolderRow(int(added.Row));
  return added.Added;
}

void TMainForm::RemoveFolderButtonClick() {
  if (scanThread_) return;
  std::vector<size_t> rows;
  for (const QModelIndex& index : foldersGrid_->selectionModel()->selectedRows())
    rows.push_back(size_t(index.row()));
  const std::optional<size_t> select = RemoveFolders(finder_.FolderList, rows);
  if (rows.empty()) return;
  RebuildFolderGrid();
  if (select) SelectFolderRow(int(*select));
}

void TMainForm::FoldersGridHeaderClick(int column) {
  if (column != 0 && column != 1) return;
  foldersGrid_->clearSelection();
  ToggleFolderOption(finder_.FolderList, column == 0 ? kFolderNoAutoCheck : kFolderNoSelfScan);
  RebuildFolderGrid();
}

void TMainForm::FoldersGridAfterEdit(int row, int column, bool checked) {
  if (row < 0 || size_t(row) >= finder_.FolderList.size()) return;
  SetFolderOption(finder_.FolderList[size_t(row)],
                  column == 0 ? kFolderNoAutoCheck : kFolderNoSelfScan, checked);
}

void TMainForm::RebuildFolderGrid() {
  fillingFolders_ = true;
  foldersGrid_->setRowCount(int(finder_.FolderList.size()));
  for (size_t i = 0; i < finder_.FolderList.size(); ++i) {
    const TFolderEntry& entry = finder_.FolderList[i];
    const int row = int(i);
    for (int column = 0; column < 2; ++column) {
      auto* check = new QTableWidgetItem;
      check->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
      const bool on = FolderOption(entry, column == 0 ? kFolderNoAutoCheck : kFolderNoSelfScan);
      check->setCheckState(on ? Qt::Checked : Qt::Unchecked);
      check->setData(Qt::AccessibleTextRole,
                     column == 0 ? "Exclude from \"Auto-check\"" : "Disable \"Self-scan\"");
      foldersGrid_->setItem(row, column, check);
    }
    auto* path = new QTableWidgetItem(QString::fromStdString(entry.Path));
    path->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    foldersGrid_->setItem(row, 2, path);
  }
  fillingFolders_ = false;
}

void TMainForm::SelectFolderRow(int row) {
  if (row < 0 || row >= foldersGrid_->rowCount()) return;
  foldersGrid_->clearSelection();
  foldersGrid_->selectRow(row);
  foldersGrid_->setCurrentCell(row, 2);
}

void TMainForm::DropPaths(const QStringList& paths) {
  if (scanThread_ || performing_) return;
  for (const QString& path : paths)
    if (QFileInfo(path).isDir()) AddFolderToList(path);
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
  if (!scanThread_ && !performing_ && event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent* event) {
  QStringList paths;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) paths.push_back(url.toLocalFile());
  DropPaths(paths);
  event->acceptProposedAction();
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  // A double-click below the rows stops the player.
  if (dupGrid_ != nullptr && watched == dupGrid_->viewport() &&
      event->type() == QEvent::MouseButtonDblClick &&
      !dupGrid_->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint()).isValid())
    StopPlayer();
  if (dupGrid_ != nullptr && watched == dupGrid_ && event->type() == QEvent::KeyPress &&
      GridKeyPress(static_cast<QKeyEvent*>(event)))
    return true;
  if (watched == foldersGrid_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
    RemoveFolderButtonClick();
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

// ---- Cache selection ----

void TMainForm::FillCacheList() {
  cacheSelection_->Fill(settings_->CacheName, project_.CacheName);
  ShowCacheItems();
  findFile_.Recurse = true;
  settings_->FillExtensionMasks(findFile_.Filters);
}

void TMainForm::ShowCacheItems() {
  const QSignalBlocker block(cacheBox_);
  cacheBox_->clear();
  for (const std::string& item : cacheSelection_->Items())
    cacheBox_->addItem(QString::fromStdString(item));
  cacheBox_->setCurrentIndex(cacheSelection_->Selected());
}

void TMainForm::DeleteCacheButtonClick() {
  cacheSelection_->DeleteSelected(project_.CacheName);
  ShowCacheItems();
}

// ---- Window life ----

void TMainForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (shown_) return;
  shown_ = true;
  // The project to open, once the window is on screen.
  QTimer::singleShot(0, this, &TMainForm::FirstShown);
}

void TMainForm::FirstShown() {
  if (!startupProject_.isEmpty()) {
    OpenProjectFile(startupProject_);
  } else if (settings_->LoadLastProject && !recent_->Files().empty() &&
             platform::IsRegularFile(recent_->Files().front())) {
    OpenProjectFile(QString::fromStdString(recent_->Files().front()));
  }
}

void TMainForm::RebuildReopenMenu() {
  reopenMenu_->clear();
  const std::vector<std::string>& files = recent_->Files();
  for (size_t i = 0; i < files.size(); ++i)
    reopenMenu_->addAction(
        QString::fromStdString(TMostRecentFiles::EntryCaption(i, files[i], true)), this,
        [this, i] { ReopenEntry(i); });
  reopenMenu_->setEnabled(!files.empty());
}

void TMainForm::RecentListChanged() {
  recent_->Save();  // now, so that a crash or a second window does not lose it
  RebuildReopenMenu();
}

void TMainForm::ReopenEntry(size_t index) {
  if (scanThread_ || index >= recent_->Files().size()) return;
  const std::string path = recent_->Files()[index];
  const std::optional<std::string> chosen = recent_->Choose(index);
  RecentListChanged();
  if (chosen)
    OpenProjectFile(QString::fromStdString(*chosen));
  else
    ErrorBox(QString::fromStdString("File " + path + " doesn't exist!"), this);
}

void TMainForm::closeEvent(QCloseEvent* event) {
  if (scanThread_) {
    if (!Confirm(kStopQuestion, this)) {
      event->ignore();
      return;
    }
    // The scan may have ended while the question was open (its completion ran then).
    if (scanThread_) {
      StopScanAndWait();
      SetStatusText("Aborted by user...");
      progressBar_->setRange(0, 100);
      progressBar_->setValue(0);
      EnableControls(true);
      BindStartControls(false);
      program::AbortFlag = false;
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
  if (closed_) return;
  closed_ = true;
  SaveGridLayout();
  if (shown_) SaveFormPlacement(*this, registry_, "MainForm", "MainForm");
  settings_->Save();
  recent_->Save();
}

}  // namespace sonvera::ui
