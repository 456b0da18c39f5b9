/*
 * Shows the finder's FolderList as a three-column table (two option check boxes and the path) and
 * sends every user change back into that list. Add, remove and header clicks edit the list through
 * the folder list functions and then call Rebuild, which recreates every row from the list.
 * Because itemChanged also fires while Rebuild fills the table, the filling_ flag keeps those
 * changes from being written back. The idle_ flag blocks adds and removes during a scan, and an
 * event filter turns Del in the table into Remove.
 */
#include "ui/TFolderPanel.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "base/PathParts.h"
#include "persist/TSettings.h"
#include "results/FolderListEdits.h"
#include "results/TDFinder.h"
#include "ui/MessageBoxes.h"
#include "ui/TBrowseForFoldersForm.h"
#include "ui/WindowParts.h"

namespace sonvera::ui {

// The panel keeps references to the finder, the settings and the registry; the list it shows
// always belongs to the finder.
TFolderPanel::TFolderPanel(TDFinder& finder, TSettings& settings, platform::TRegistry& registry,
                           QWidget* parent)
    : QWidget(parent), finder_(finder), settings_(settings), registry_(registry) {
  auto* layout = new QVBoxLayout(this);
  grid_ = new QTableWidget(0, 3);
  grid_->setTabKeyNavigation(false);  // Tab leaves the list; the arrows move inside it
  grid_->setObjectName("FoldersGrid");
  grid_->setAccessibleName("Folders");
  grid_->setHorizontalHeaderLabels({"", "", " Folder (Drag&Drop Folders Here)"});
  grid_->horizontalHeaderItem(0)->setIcon(Icon("emblem-important", QStyle::SP_DialogNoButton));
  grid_->horizontalHeaderItem(0)->setToolTip(
      "Exclude from \"Auto-check\"\nItems in this folder will not be marked\nwhen \"Auto-check\" "
      "feature is used.");
  // Column 0 has only an icon in its header, so screen readers get its meaning from this text.
  grid_->horizontalHeaderItem(0)->setData(Qt::AccessibleTextRole, "Exclude from \"Auto-check\"");
  grid_->horizontalHeaderItem(1)->setIcon(Icon("view-refresh", QStyle::SP_BrowserReload));
  grid_->horizontalHeaderItem(1)->setToolTip(
      "Disable \"Self-scan\"\nDo not compare the items inside this folder with each other.\n"
      "Compare them only with those in other folders.");
  grid_->horizontalHeaderItem(1)->setData(Qt::AccessibleTextRole, "Disable \"Self-scan\"");
  grid_->horizontalHeaderItem(2)->setToolTip("List of folders to be scanned.");
  // The two option columns keep a fixed width of 28 pixels, and the path column takes the
  // remaining width.
  grid_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
  grid_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Fixed);
  grid_->horizontalHeader()->setStretchLastSection(true);
  grid_->horizontalHeader()->setSectionsClickable(true);
  grid_->setColumnWidth(0, 28);
  grid_->setColumnWidth(1, 28);
  grid_->verticalHeader()->hide();
  // Row height is the font's line height plus 6 pixels, so rows scale with the font.
  grid_->verticalHeader()->setDefaultSectionSize(grid_->fontMetrics().height() + 6);
  grid_->setWordWrap(false);
  // Long paths lose characters from the middle, so both the drive or root and the last folder name
  // stay visible.
  grid_->setTextElideMode(Qt::ElideMiddle);
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Cells are never edited in place; the option boxes can still be toggled because Rebuild makes
  // those items user-checkable.
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The panel watches the table's key presses so that Del removes the selected folders.
  grid_->installEventFilter(this);
  layout->addWidget(grid_, 1);
  auto* buttons = new QHBoxLayout;
  auto* add = new QPushButton("Add");
  add->setObjectName("AddFolderButton");
  connect(add, &QPushButton::clicked, this, &TFolderPanel::AddFolderButtonClick);
  buttons->addWidget(add);
  auto* remove = new QPushButton("Remove");
  remove->setObjectName("RemoveFolderButton");
  connect(remove, &QPushButton::clicked, this, &TFolderPanel::RemoveFolderButtonClick);
  buttons->addWidget(remove);
  // As wide as their words need (the style's 80 pixels would leave "Scan subfolders" no room).
  for (QPushButton* button : {add, remove})
    button->setMinimumWidth(button->fontMetrics().horizontalAdvance(button->text()) + 24);
  buttons->addStretch();
  scanSubFolders_ = new QCheckBox("Scan subfolders");
  scanSubFolders_->setObjectName("ScanSubFolders");
  buttons->addWidget(scanSubFolders_);
  layout->addLayout(buttons);

  // The check box starts from the stored value, and each toggle writes straight into the settings
  // with no separate confirm step.
  scanSubFolders_->setChecked(settings_.Recurse);
  connect(scanSubFolders_, &QCheckBox::toggled, this, [this](bool on) { settings_.Recurse = on; });
  // itemChanged fires for programmatic changes as well as user clicks. Changes made during Rebuild
  // are ignored through filling_, and the path column (column 2) never reaches AfterEdit.
  connect(grid_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    if (!filling_ && item->column() < 2)
      AfterEdit(item->row(), item->column(), item->checkState() == Qt::Checked);
  });
  connect(grid_->horizontalHeader(), &QHeaderView::sectionClicked, this,
          &TFolderPanel::FoldersGridHeaderClick);
}

// Besides greying the panel, this stores idle_, because the add and remove handlers can also be
// reached by the toolbar action or the Del key and check it themselves.
void TFolderPanel::SetIdle(bool idle) {
  idle_ = idle;
  EnableTree(this, idle);
}

// The browser opens at the last listed folder, and at the home folder only when the list is empty.
void TFolderPanel::AddFolderButtonClick() {
  if (!idle_) return;
  QString start = QDir::homePath();  // where a user's music is, when nothing else says
  if (!finder_.FolderList.empty()) start = QString::fromStdString(finder_.FolderList.back().Path);
  // Each chosen folder is added on its own, so folders already listed are skipped one by one and
  // the row of the last chosen folder ends up selected.
  for (const QString& folder :
       TBrowseForFoldersForm::ChooseFolders(settings_, registry_, start, window()))
    AddFolderToList(folder);
}

// AddFolder returns a row whether or not the folder was new, so an already listed folder gets its
// existing row selected. The table is rebuilt only when the list actually grew.
bool TFolderPanel::AddFolderToList(const QString& path) {
  const TFolderAdded added = AddFolder(finder_.FolderList, path.toStdString());
  if (added.Added) Rebuild();
  SelectRow(int(added.Row));
  return added.Added;
}

// Works from the selected rows of the table. RemoveFolders edits the finder's list and may return
// the row to select afterwards, which presumably is a neighbour of the removed ones.
void TFolderPanel::RemoveFolderButtonClick() {
  if (!idle_) return;
  std::vector<size_t> rows;
  for (const QModelIndex& index : grid_->selectionModel()->selectedRows())
    rows.push_back(size_t(index.row()));
  const std::optional<size_t> select = RemoveFolders(finder_.FolderList, rows);
  // With nothing selected, the table is left as it was and no row is reselected.
  if (rows.empty()) return;
  Rebuild();
  if (select) SelectRow(int(*select));
}

// Only the two option headers act: a click toggles that option for every listed folder through
// ToggleFolderOption, and the path header is ignored.
void TFolderPanel::FoldersGridHeaderClick(int column) {
  if (column != 0 && column != 1) return;
  grid_->clearSelection();
  ToggleFolderOption(finder_.FolderList,
                     column == 0 ? kFolderBitNoAutoCheck : kFolderBitNoSelfScan);
  Rebuild();
}

// A row outside the list is ignored. Column 0 maps to the no-auto-check bit and any other column
// to the no-self-scan bit.
void TFolderPanel::AfterEdit(int row, int column, bool checked) {
  if (row < 0 || size_t(row) >= finder_.FolderList.size()) return;
  SetFolderOption(finder_.FolderList[size_t(row)],
                  column == 0 ? kFolderBitNoAutoCheck : kFolderBitNoSelfScan, checked);
}

// Recreates every row from the finder's list, replacing the items the table held, so the table
// always matches the list even after the list was replaced outright.
void TFolderPanel::Rebuild() {
  // While this flag is set, the itemChanged handler ignores the check states being written here.
  filling_ = true;
  grid_->setRowCount(int(finder_.FolderList.size()));
  for (size_t i = 0; i < finder_.FolderList.size(); ++i) {
    const TFolderEntry& entry = finder_.FolderList[i];
    const int row = int(i);
    for (int column = 0; column < 2; ++column) {
      auto* check = new QTableWidgetItem;
      // These items can be checked and selected but not edited, which is why AfterEdit only ever
      // receives check-state changes.
      check->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
      const bool on =
          FolderOption(entry, column == 0 ? kFolderBitNoAutoCheck : kFolderBitNoSelfScan);
      check->setCheckState(on ? Qt::Checked : Qt::Unchecked);
      check->setData(Qt::AccessibleTextRole,
                     column == 0 ? "Exclude from \"Auto-check\"" : "Disable \"Self-scan\"");
      grid_->setItem(row, column, check);
    }
    auto* path = new QTableWidgetItem(QString::fromStdString(entry.Path));
    path->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    grid_->setItem(row, 2, path);
  }
  filling_ = false;
}

// A row outside the table is ignored. The current cell goes to the path column, so keyboard focus
// lands on the folder name.
void TFolderPanel::SelectRow(int row) {
  if (row < 0 || row >= grid_->rowCount()) return;
  grid_->clearSelection();
  grid_->selectRow(row);
  grid_->setCurrentCell(row, 2);
}

// Del in the table is consumed here so that the table does not handle it as well; every other
// event goes on to the base class.
bool TFolderPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == grid_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
    RemoveFolderButtonClick();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace sonvera::ui
