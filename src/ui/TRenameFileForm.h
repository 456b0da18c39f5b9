#pragma once

#include <QDialog>

class QLineEdit;

namespace sonvera::ui {

// "Rename File": the old name and extension (read-only) and the new ones. OK takes a name that
// a file can have; the caller renames the file to NewPath().
class TRenameFileForm : public QDialog {
  Q_OBJECT

 public:
  // path: the file's full path.
  explicit TRenameFileForm(const QString& path, QWidget* parent = nullptr);

  QLineEdit& NewName() { return *newName_; }
  QLineEdit& NewExtension() { return *newExtension_; }
  // The path the file is to have, after an OK result.
  QString NewPath() const { return newPath_; }

  void accept() override;

 private:
  QString path_;
  QString folder_;
  QLineEdit* newName_;
  QLineEdit* newExtension_;
  QString newPath_;
};

}  // namespace sonvera::ui
