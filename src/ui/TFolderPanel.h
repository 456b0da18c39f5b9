#pragma once

#include <QStringList>
#include <QWidget>

class QCheckBox;
class QTableWidget;

namespace sonvera {
class TDFinder;
class TSettings;
namespace platform {
class TRegistry;
}
}  // namespace sonvera

namespace sonvera::ui {

// The "Folders" panel: the folders to scan with their two options (exempt from auto check, no
// self-scan), "Add" (the folder browser), "Remove" (and Del), the header clicks that toggle an
// option for all, and "Scan subfolders". The list is the finder's.
class TFolderPanel : public QWidget {
  Q_OBJECT

 public:
  TFolderPanel(TDFinder& finder, TSettings& settings, platform::TRegistry& registry,
               QWidget* parent = nullptr);

  void AddFolderButtonClick();
  void RemoveFolderButtonClick();
  // Adds one folder (unless listed) and selects its row; answers whether it was added.
  bool AddFolderToList(const QString& path);
  void FoldersGridHeaderClick(int column);
  // Shows the finder's list again (after it was replaced).
  void Rebuild();
  // While a scan runs the list is the scan's: the panel is greyed and nothing is added or removed.
  void SetIdle(bool idle);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SelectRow(int row);
  void AfterEdit(int row, int column, bool checked);

  TDFinder& finder_;
  TSettings& settings_;
  platform::TRegistry& registry_;
  QTableWidget* grid_ = nullptr;
  QCheckBox* scanSubFolders_ = nullptr;
  bool filling_ = false;
  bool idle_ = true;
};

}  // namespace sonvera::ui
