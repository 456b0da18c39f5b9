/*
 * Provides a folder picker: a file system model that keeps its own set of checked paths, and a
 * dialog around a tree view of it. The dialog jumps to a start or typed folder through BrowseTo,
 * which records the target in pending_. Because the model lists directories in the background,
 * DirectoryLoaded, layoutChanged and showEvent each retry ShowPending until the user works in the
 * tree, which clears pending_. OK returns the sorted checked paths, or the current one when none
 * is checked. ChooseFolders wraps the whole exchange and remembers the last chosen folder in the
 * settings.
 */
#include "ui/TBrowseForFoldersForm.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

#include "base/PathParts.h"
#include "persist/TSettings.h"
#include "ui/FormPlacement.h"
#include "ui/MessageBoxes.h"

namespace sonvera::ui {

TCheckableFolderModel::TCheckableFolderModel(QObject* parent) : QFileSystemModel(parent) {
  // Only folders, drives and hidden folders are listed, without . and ..; files never appear.
  setFilter(QDir::AllDirs | QDir::Drives | QDir::NoDotAndDotDot | QDir::Hidden);
  setReadOnly(true);
  setRootPath(QDir::rootPath());
}

Qt::ItemFlags TCheckableFolderModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QFileSystemModel::flags(index);
  // Only column 0 gets a check box; the dialog hides the other columns.
  if (index.isValid() && index.column() == 0) f |= Qt::ItemIsUserCheckable;
  return f;
}

QVariant TCheckableFolderModel::data(const QModelIndex& index, int role) const {
  // The check state comes from checked_, keyed by full path, so a node the model recreates for the
  // same path still shows its check.
  if (role == Qt::CheckStateRole && index.isValid() && index.column() == 0)
    return checked_.contains(filePath(index)) ? Qt::Checked : Qt::Unchecked;
  return QFileSystemModel::data(index, role);
}

bool TCheckableFolderModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::CheckStateRole || !index.isValid() || index.column() != 0)
    return QFileSystemModel::setData(index, value, role);
  const QString path = filePath(index);
  // Any value other than Checked, including PartiallyChecked, removes the path; inserting a path
  // already present keeps a single entry.
  if (value.toInt() == Qt::Checked)
    checked_.insert(path);
  else
    checked_.remove(path);
  emit dataChanged(index, index, {Qt::CheckStateRole});
  // Fires on every set, even when the set is unchanged, so the OK button's state is recomputed
  // each time.
  emit CheckedChanged();
  return true;
}

TBrowseForFoldersForm::TBrowseForFoldersForm(platform::TRegistry& registry, QWidget* parent)
    : QDialog(parent), registry_(registry) {
  setObjectName("BrowseForFoldersForm");
  setWindowTitle("Browse For Folders");
  setMinimumSize(280, 150);
  setSizeGripEnabled(true);
  resize(420, 480);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("Check the folders you want to add:"));
  model_ = new TCheckableFolderModel(this);
  tree_ = new QTreeView;
  tree_->setObjectName("VET");
  tree_->setAccessibleName("Folders");
  tree_->setModel(model_);
  // Only the name column stays visible.
  for (int c = 1; c < model_->columnCount(); ++c) tree_->hideColumn(c);
  tree_->header()->hide();
  layout->addWidget(tree_, 1);

  auto* folderRow = new QHBoxLayout;
  auto* folderLabel = new QLabel("Folder:");
  folderEdit_ = new QLineEdit;
  folderEdit_->setObjectName("FolderEdit");
  folderLabel->setBuddy(folderEdit_);
  folderEdit_->installEventFilter(this);
  auto* gotoButton = new QPushButton("Go To");
  gotoButton->setObjectName("GotoButton");
  // No button here is auto-default, so Enter reaches keyPressEvent, which treats it as Go To
  // rather than OK.
  gotoButton->setAutoDefault(false);
  folderRow->addWidget(folderLabel);
  folderRow->addWidget(folderEdit_, 1);
  folderRow->addWidget(gotoButton);
  layout->addLayout(folderRow);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  okButton_ = new QPushButton("OK");
  okButton_->setObjectName("OKButton");
  okButton_->setAutoDefault(false);
  okButton_->setEnabled(false);  // until a folder is checked or selected
  auto* cancel = new QPushButton("Cancel");
  cancel->setAutoDefault(false);
  buttons->addWidget(okButton_);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);

  connect(gotoButton, &QPushButton::clicked, this, &TBrowseForFoldersForm::GotoButtonClick);
  connect(okButton_, &QPushButton::clicked, this, &TBrowseForFoldersForm::OKButtonClick);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // OK adds the checked folders, or the selected one when none is checked.
  const auto enableOk = [this] {
    okButton_->setEnabled(!model_->Checked().isEmpty() || tree_->currentIndex().isValid());
  };
  connect(model_, &TCheckableFolderModel::CheckedChanged, this, enableOk);
  // Selecting a node also copies its path into the folder box.
  connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this, enableOk](const QModelIndex& current) {
            if (current.isValid()) folderEdit_->setText(model_->filePath(current));
            enableOk();
          });
  connect(model_, &QFileSystemModel::directoryLoaded, this,
          &TBrowseForFoldersForm::DirectoryLoaded);
  // A re-sort after loading moves rows, so the pending folder is selected and scrolled to again.
  connect(model_, &QAbstractItemModel::layoutChanged, this, &TBrowseForFoldersForm::ShowPending);
  tree_->installEventFilter(this);
  tree_->viewport()->installEventFilter(this);
  // The placement restored here is saved back in done.
  LoadFormPlacement(*this, registry_, "BrowseForm", "BrowseForFoldersForm", false);
}

QStringList TBrowseForFoldersForm::ChooseFolders(TSettings& settings, platform::TRegistry& registry,
                                                 const QString& fallback, QWidget* parent) {
  const QString last = QString::fromStdString(settings.LastFolder);
  TBrowseForFoldersForm browser(registry, parent);
  // LastFolder is used only while it still names an existing folder. Otherwise the fallback is
  // used, and an empty fallback leaves the tree unexpanded.
  browser.SetStartFolder(!last.isEmpty() && QFileInfo(last).isDir() ? last : fallback);
  if (ExecDialog(browser) != QDialog::Accepted) return {};
  const QStringList chosen = browser.ChosenFolders();
  // The last folder of the sorted result is the one remembered.
  if (!chosen.isEmpty()) settings.LastFolder = WithTrailingSlash(chosen.back().toStdString());
  return chosen;
}

void TBrowseForFoldersForm::SetStartFolder(const QString& path) {
  if (!path.isEmpty()) BrowseTo(path);
}

void TBrowseForFoldersForm::BrowseTo(const QString& path) {
  // cleanPath normalizes separators, so the path compares consistently with the paths in
  // DirectoryLoaded.
  const QString target = QDir::cleanPath(path);
  const QModelIndex index = model_->index(target);
  // A path the model cannot resolve leaves both the tree and pending_ as they were.
  if (!index.isValid()) return;
  pending_ = target;
  // Repaints are paused while every ancestor expands, so the tree redraws once.
  tree_->setUpdatesEnabled(false);
  for (QModelIndex up = index.parent(); up.isValid(); up = up.parent()) tree_->expand(up);
  tree_->expand(index);
  tree_->setCurrentIndex(index);
  tree_->setUpdatesEnabled(true);
  // This scroll may land on a list that is only partly loaded; pending_ lets later loads scroll
  // again.
  tree_->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

void TBrowseForFoldersForm::DirectoryLoaded(const QString& path) {
  // The tree lists folders in the background (and sorts them afterwards): keep the target in
  // view as its parents fill in.
  if (pending_.isEmpty() || !(pending_ + "/").startsWith(QDir::cleanPath(path) + "/")) return;
  // Deferred so it runs after the handlers of the current signal have returned.
  QTimer::singleShot(0, this, &TBrowseForFoldersForm::ShowPending);
}

void TBrowseForFoldersForm::ShowPending() {
  if (pending_.isEmpty()) return;
  const QModelIndex index = model_->index(pending_);
  if (!index.isValid()) return;
  tree_->setCurrentIndex(index);
  tree_->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

void TBrowseForFoldersForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Deferred until the show has been processed, so the scroll uses the dialog's shown size.
  QTimer::singleShot(0, this, &TBrowseForFoldersForm::ShowPending);
}

void TBrowseForFoldersForm::GotoButtonClick() {
  const QString path = folderEdit_->text().trimmed();
  if (path.isEmpty()) return;
  // A path that is not an existing folder is refused before BrowseTo.
  if (QFileInfo(path).isDir())
    BrowseTo(path);
  else
    ErrorBox("Folder doesn't exist!", this);
}

void TBrowseForFoldersForm::OKButtonClick() {
  // QSet order is arbitrary, hence the sort below.
  QStringList result(model_->Checked().begin(), model_->Checked().end());
  if (result.isEmpty() && tree_->currentIndex().isValid())
    result.push_back(model_->filePath(tree_->currentIndex()));
  if (result.isEmpty()) {
    ErrorBox("Please check at least one folder that you want to add.", this);
    return;
  }
  // For example, checked /b and /a come back as /a, /b.
  std::sort(result.begin(), result.end());
  chosen_ = result;
  accept();
}

void TBrowseForFoldersForm::done(int result) {
  // accept, reject and Esc all end here, so the placement is saved however the dialog closes.
  SaveFormPlacement(*this, registry_, "BrowseForm", "BrowseForFoldersForm");
  QDialog::done(result);
}

void TBrowseForFoldersForm::keyPressEvent(QKeyEvent* event) {
  // Enter anywhere goes to the typed folder; Esc cancels (the dialog's own handling).
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    GotoButtonClick();
    return;
  }
  QDialog::keyPressEvent(event);
}

bool TBrowseForFoldersForm::eventFilter(QObject* watched, QEvent* event) {
  // Once the user works in the tree, it no longer follows the start folder.
  if ((watched == tree_ || watched == tree_->viewport()) &&
      (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress ||
       event->type() == QEvent::Wheel))
    pending_.clear();
  if (watched == folderEdit_ && event->type() == QEvent::FocusIn)
    QTimer::singleShot(0, folderEdit_, &QLineEdit::selectAll);  // entering selects the text
  // The event always passes on; the filter only observes.
  return QDialog::eventFilter(watched, event);
}

}  // namespace sonvera::ui
