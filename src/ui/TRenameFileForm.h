#pragma once

#include <functional>
#include <string>

#include <QDialog>

class QLineEdit;

namespace sonvera::ui {

// "Rename File": the old name and extension (read-only) and the new ones. OK renames the file
// on disk, never over another file; when that fails an error box says why and the dialog ends
// without the OK result, so nothing changes.
class TRenameFileForm : public QDialog {
  Q_OBJECT

 public:
  // path: the file's full path.
  explicit TRenameFileForm(const QString& path, QWidget* parent = nullptr);

  QLineEdit& NewName() { return *newName_; }
  QLineEdit& NewExtension() { return *newExtension_; }
  // The path the file has after an OK result.
  QString NewPath() const { return newPath_; }

  // Asked just before the rename: any text leaves the file alone and is shown as the reason.
  void SetGuard(std::function<std::string()> guard) { guard_ = std::move(guard); }

  void accept() override;

 private:
  QString path_;
  QString folder_;
  QLineEdit* newName_;
  QLineEdit* newExtension_;
  QString newPath_;
  std::function<std::string()> guard_;
};

}  // namespace sonvera::ui
