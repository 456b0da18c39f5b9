#include "ui/TMainForm.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "audio/MediaInfo.h"
#include "base/ProgramValues.h"

namespace sonvera::ui {
namespace {

// A theme icon where the desktop has one, else the style's own.
QIcon Icon(const char* themeName, QStyle::StandardPixmap fallback) {
  return QIcon::fromTheme(themeName, QApplication::style()->standardIcon(fallback));
}

// A panel with a caption bar above its content, as the window's panels have.
QWidget* CaptionedPanel(const QString& caption, QWidget* content, const QString& name) {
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
  return panel;
}

}  // namespace

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent) {
  setObjectName("MainForm");
  setWindowTitle(QString::fromStdString(AppTitle()));
  setMinimumSize(940, 640);
  CreateActions();
  CreateMenus();
  CreateToolBar();

  auto* right = new QSplitter(Qt::Vertical);
  right->setObjectName("RightPanel");
  right->addWidget(CaptionedPanel("Folders", CreateFoldersPanel(), "FoldersPanel"));
  right->addWidget(CaptionedPanel("Scan", CreateScanPanel(), "ScanPanel"));
  right->setStretchFactor(0, 1);
  right->setChildrenCollapsible(false);

  auto* main = new QSplitter(Qt::Horizontal);
  main->setObjectName("MainPanel");
  main->addWidget(CreateResultsPanel());
  main->addWidget(right);
  main->setStretchFactor(0, 1);
  main->setSizes({660, 300});
  main->setChildrenCollapsible(false);
  setCentralWidget(main);
  CreateStatusBar();

  // ".m4p"/".m4r" are measured through MediaInfo; without the library only they are skipped.
  audio::LoadMediaInfoLibrary();
  resize(1100, 720);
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
  actionStartScan_ = make("Start Scan", Icon("media-playback-start", QStyle::SP_MediaPlay));
  actionPause_ = make("Pause", Icon("media-playback-pause", QStyle::SP_MediaPause));
  actionPause_->setEnabled(false);  // only while a scan runs
  actionAutoCheck_ = make("Auto Check", Icon("checkbox", QStyle::SP_DialogApplyButton));
  actionQuickCheck_ = make("Quick Check", Icon("edit-select-all", QStyle::SP_DialogYesButton));
  actionOptions_ = make("Options...", Icon("preferences-system", QStyle::SP_ComputerIcon));
  actionHelp_ =
      make("Help", Icon("help-contents", QStyle::SP_DialogHelpButton), QKeySequence("F1"));
}

void TMainForm::CreateMenus() {
  QMenu* file = menuBar()->addMenu("File");
  file->addAction(actionNewScan_);
  actionOpenProject_->setText("Open Project...");
  file->addAction(actionOpenProject_);
  file->addMenu("Reopen")->setEnabled(false);
  file->addAction(actionSaveProject_);
  file->addAction("Save Project As...", this, [this] { actionSaveAsProject_->trigger(); });
  file->addSeparator();
  file->addAction("Compare Folders...");
  file->addAction("Export...");
  file->addAction(actionOptions_);
  file->addSeparator();
  file->addAction("Exit", QKeySequence("Ctrl+X"), this, &QWidget::close);
  QMenu* help = menuBar()->addMenu("Help");
  help->addAction(actionHelp_);
  help->addAction("Go To Homepage");
  help->addAction("About");
}

void TMainForm::CreateToolBar() {
  QToolBar* bar = addToolBar("ToolBar");
  bar->setObjectName("ToolBar");
  bar->setMovable(false);
  bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  bar->setIconSize(QSize(32, 32));
  auto* open = new QAction(actionOpenProject_->icon(), "Open", this);
  connect(open, &QAction::triggered, actionOpenProject_, &QAction::trigger);
  auto* save = new QAction(actionSaveProject_->icon(), "Save", this);
  connect(save, &QAction::triggered, actionSaveProject_, &QAction::trigger);
  auto* options = new QAction(actionOptions_->icon(), "Options", this);
  connect(options, &QAction::triggered, actionOptions_, &QAction::trigger);
  for (QAction* a : {actionNewScan_, open, save}) bar->addAction(a);
  bar->addSeparator();
  for (QAction* a : {actionAddFolder_, actionFilter_}) bar->addAction(a);
  bar->addSeparator();
  for (QAction* a : {actionStartScan_, actionPause_}) bar->addAction(a);
  bar->addSeparator();
  for (QAction* a : {actionAutoCheck_, actionQuickCheck_}) bar->addAction(a);
  bar->addSeparator();
  for (QAction* a : {options, actionHelp_}) bar->addAction(a);
  for (QAction* a : bar->actions())
    if (QWidget* w = bar->widgetForAction(a)) w->setMinimumWidth(70);
}

QWidget* TMainForm::CreateResultsPanel() {
  dupGrid_ = new QTableView;
  dupGrid_->setObjectName("DupGrid");
  dupGrid_->setAccessibleName("Duplicates");
  dupGrid_->setAlternatingRowColors(true);
  dupGrid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  dupGrid_->verticalHeader()->hide();

  bottomPages_ = new QTabWidget;
  bottomPages_->setObjectName("BottomPageControl");
  auto* autoCheck = new QWidget;
  auto* autoLayout = new QHBoxLayout(autoCheck);
  auto* rules = new QGroupBox(" Auto Check ");
  auto* rulesLayout = new QVBoxLayout(rules);
  for (const char* rule : {"Mark files with lower bitrate", "Mark files with shorter duration",
                           "Mark smaller files", "Mark older files", "Mark newer files"})
    rulesLayout->addWidget(new QCheckBox(rule));
  rulesLayout->addStretch();
  auto* perform = new QGroupBox(" Delete, Move or Copy Files ");
  auto* performLayout = new QFormLayout(perform);
  auto* performAction = new QComboBox;
  performAction->addItems({"Delete to Recycle Bin", "Delete", "Move to Folder", "Copy to Folder"});
  performLayout->addRow("Action:", performAction);
  performLayout->addRow(new QCheckBox("Keep folder structure"));
  performLayout->addRow(new QCheckBox("Delete empty folders"));
  auto* performButton = new QPushButton("Perform");
  performButton->setEnabled(false);  // no checked files yet
  performLayout->addRow(performButton);
  autoLayout->addWidget(rules, 1);
  autoLayout->addWidget(perform, 1);
  bottomPages_->addTab(autoCheck, "Auto Check");
  bottomPages_->addTab(new QWidget, "Preview");

  auto* left = new QSplitter(Qt::Vertical);
  left->setObjectName("LeftPanel");
  left->addWidget(CaptionedPanel("Duplicates", dupGrid_, "DupListPanel"));
  left->addWidget(bottomPages_);
  left->setStretchFactor(0, 1);
  left->setSizes({430, 200});
  left->setChildrenCollapsible(false);
  return left;
}

QWidget* TMainForm::CreateFoldersPanel() {
  auto* panel = new QWidget;
  auto* layout = new QVBoxLayout(panel);
  foldersGrid_ = new QTableWidget(0, 3);
  foldersGrid_->setObjectName("FoldersGrid");
  foldersGrid_->setAccessibleName("Folders");
  foldersGrid_->setHorizontalHeaderLabels({"", "", " Folder (Drag&Drop Folders Here)"});
  foldersGrid_->horizontalHeaderItem(0)->setIcon(
      Icon("emblem-important", QStyle::SP_DialogNoButton));
  foldersGrid_->horizontalHeaderItem(0)->setToolTip(
      "Exclude from \"Auto-check\"\nItems in this folder will not be marked\nwhen \"Auto-check\" "
      "feature is used.");
  foldersGrid_->horizontalHeaderItem(1)->setIcon(Icon("view-refresh", QStyle::SP_BrowserReload));
  foldersGrid_->horizontalHeaderItem(1)->setToolTip(
      "Disable \"Self-scan\"\nDo not compare the items inside this folder with each other.\n"
      "Compare them only with those in other folders.");
  foldersGrid_->horizontalHeaderItem(2)->setToolTip("List of folders to be scanned.");
  foldersGrid_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
  foldersGrid_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Fixed);
  foldersGrid_->horizontalHeader()->setStretchLastSection(true);
  foldersGrid_->setColumnWidth(0, 28);
  foldersGrid_->setColumnWidth(1, 28);
  foldersGrid_->verticalHeader()->hide();
  foldersGrid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  layout->addWidget(foldersGrid_, 1);
  auto* buttons = new QHBoxLayout;
  auto* add = new QPushButton("Add");
  connect(add, &QPushButton::clicked, actionAddFolder_, &QAction::trigger);
  buttons->addWidget(add);
  buttons->addWidget(new QPushButton("Remove"));
  buttons->addStretch();
  auto* recurse = new QCheckBox("Scan subfolders");
  recurse->setChecked(true);
  buttons->addWidget(recurse);
  layout->addLayout(buttons);
  return panel;
}

QWidget* TMainForm::CreateScanPanel() {
  auto* panel = new QWidget;
  auto* form = new QFormLayout(panel);
  compareMethod_ = new QComboBox;
  compareMethod_->setObjectName("CompareMethod");
  compareMethod_->addItems({"Audio Compare", "100% Identical Files", "File Size (equal file sizes)",
                            "ID3 Title", "ID3 Artist", "ID3 Album"});
  form->addRow("Method:", compareMethod_);
  auto* similarityRow = new QHBoxLayout;
  similarity_ = new QDoubleSpinBox;
  similarity_->setObjectName("SimilaritySpinEdit");
  similarity_->setDecimals(1);
  similarity_->setRange(30, 100);
  similarity_->setSingleStep(0.1);
  similarity_->setValue(70);
  similarityRow->addWidget(similarity_);
  similarityRow->addWidget(new QLabel("% (or above)"));
  similarityRow->addStretch();
  form->addRow("Similarity:", similarityRow);
  auto* cacheRow = new QHBoxLayout;
  cacheBox_ = new QComboBox;
  cacheBox_->setObjectName("DBComboBox");
  cacheBox_->addItems({"< No Cache >", "< New Cache >", "Default"});
  cacheBox_->setCurrentIndex(2);
  cacheRow->addWidget(cacheBox_, 1);
  auto* deleteCache = new QToolButton;
  deleteCache->setObjectName("DeleteCacheButton");
  deleteCache->setIcon(Icon("edit-delete", QStyle::SP_TrashIcon));
  deleteCache->setToolTip("Delete cache file");
  cacheRow->addWidget(deleteCache);
  form->addRow("Cache: ", cacheRow);
  afterScan_ = new QComboBox;
  afterScan_->setObjectName("AfterScan");
  afterScan_->addItems({"Display Results", "Save project and display results",
                        "Save project and close application", "Save project and Logoff Computer",
                        "Save project and Stand-by Computer", "Save project and Hibernate Computer",
                        "Save project and Shutdown Computer"});
  form->addRow("After scan:", afterScan_);
  scanButton_ = new QPushButton(actionStartScan_->icon(), "Start Scan");
  scanButton_->setObjectName("ScanButton");
  scanButton_->setIconSize(QSize(32, 32));
  scanButton_->setMinimumHeight(52);
  QFont bold = scanButton_->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() * 1.2);
  scanButton_->setFont(bold);
  connect(scanButton_, &QPushButton::clicked, actionStartScan_, &QAction::trigger);
  form->addRow(scanButton_);
  return panel;
}

void TMainForm::CreateStatusBar() {
  statusText_ = new QLabel;
  statusText_->setMinimumWidth(500);
  statusBar()->addWidget(statusText_, 1);
  auto* progress = new QWidget;
  auto* layout = new QHBoxLayout(progress);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new QLabel("Progress:"));
  progressBar_ = new QProgressBar;
  progressBar_->setTextVisible(false);
  progressBar_->setValue(0);
  layout->addWidget(progressBar_, 1);
  progress->setFixedWidth(380);
  statusBar()->addPermanentWidget(progress);
}

}  // namespace sonvera::ui
