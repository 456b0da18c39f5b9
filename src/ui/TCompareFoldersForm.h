#pragma once

#include <QDialog>

#include <string>
#include <vector>

class QLineEdit;
class QListWidget;

namespace sonvera::platform {
class TRegistry;
}

namespace sonvera::ui {

// "Compare Folders": one source folder and any number of target folders. On OK (after its
// checks) the window makes them the scan's folders (the source's files neither auto-checked
// nor compared with each other) and starts the scan.
class TCompareFoldersForm : public QDialog {
  Q_OBJECT

 public:
  explicit TCompareFoldersForm(platform::TRegistry& registry, QWidget* parent = nullptr);

  void BrowseSourceClick();
  void BrowseTargetClick();
  void RemoveButtonClick();
  void ClearButtonClick();
  void accept() override;

  QLineEdit& Source() { return *source_; }
  QListWidget& Targets() { return *targets_; }
  std::string SourceFolder() const;
  std::vector<std::string> TargetFolders() const;

 private:
  platform::TRegistry& registry_;
  QLineEdit* source_;
  QListWidget* targets_;
};

}  // namespace sonvera::ui
