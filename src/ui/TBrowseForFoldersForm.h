#pragma once

#include <QDialog>
#include <QFileSystemModel>
#include <QSet>
#include <QStringList>

class QLineEdit;
class QPushButton;
class QTreeView;

namespace sonvera {
class TSettings;
namespace platform {
class TRegistry;
}
}  // namespace sonvera

namespace sonvera::ui {

// The file system's folders (hidden ones too) with a check box at every node.
class TCheckableFolderModel : public QFileSystemModel {
  Q_OBJECT

 public:
  explicit TCheckableFolderModel(QObject* parent = nullptr);

  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

  const QSet<QString>& Checked() const { return checked_; }

 signals:
  void CheckedChanged();

 private:
  QSet<QString> checked_;
};

// "Browse For Folders": a checkable folder tree, a folder box with "Go To", OK and Cancel. The
// result is the sorted list of the checked folders, or the selected one when none is checked.
class TBrowseForFoldersForm : public QDialog {
  Q_OBJECT

 public:
  explicit TBrowseForFoldersForm(platform::TRegistry& registry, QWidget* parent = nullptr);

  // The folders chosen in the browser opened at "LastFolder" when that folder exists, else at
  // fallback; "LastFolder" becomes the last one chosen. Empty when cancelled.
  static QStringList ChooseFolders(TSettings& settings, platform::TRegistry& registry,
                                   const QString& fallback, QWidget* parent);

  // Opens the tree at a folder (expanded and selected).
  void SetStartFolder(const QString& path);
  QStringList ChosenFolders() const { return chosen_; }

  TCheckableFolderModel& Model() { return *model_; }
  QTreeView& Tree() { return *tree_; }
  QLineEdit& FolderEdit() { return *folderEdit_; }

  void GotoButtonClick();
  void OKButtonClick();

  void done(int result) override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BrowseTo(const QString& path);
  void DirectoryLoaded(const QString& path);
  void ShowPending();

  platform::TRegistry& registry_;
  TCheckableFolderModel* model_;
  QTreeView* tree_;
  QLineEdit* folderEdit_;
  QPushButton* okButton_;
  QStringList chosen_;
  QString pending_;  // the folder to show once the tree has loaded its way to it
};

}  // namespace sonvera::ui
