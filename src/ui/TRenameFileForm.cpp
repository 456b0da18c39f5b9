/*
 * Splits a file's full path into its folder, stem and extension, shows the old stem and extension
 * greyed out beside editable copies, and on OK joins the edited stem and extension onto the folder
 * as the new path. The constructor builds everything at a fixed size. accept() checks the joined
 * name before it stores NewPath() and closes the dialog.
 */
#include "ui/TRenameFileForm.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>

#include "base/PathParts.h"
#include "ui/MessageBoxes.h"
#include "ui/PathText.h"

namespace sonvera::ui {

TRenameFileForm::TRenameFileForm(const QString& path, QWidget* parent)
    : QDialog(parent), path_(path) {
  setObjectName("RenameFileForm");
  setWindowTitle("Rename File");
  const std::string p = QStringToPath(path);
  folder_ = PathToQString(FolderPart(p));
  const std::string name(NamePart(p));
  // The extension runs from the last dot. A dot at index 0 is not an extension, so the whole name
  // is the stem: "song.mp3" gives "song" and ".mp3", "a.b.c" gives "a.b" and ".c", and ".profile"
  // gives ".profile" and "".
  const size_t dot = name.rfind('.');
  const bool hasExtension = dot != std::string::npos && dot > 0;
  const QString stem = PathToQString(hasExtension ? name.substr(0, dot) : name);
  const QString extension = PathToQString(hasExtension ? name.substr(dot) : "");

  auto* layout = new QFormLayout(this);
  auto* oldName = new QLineEdit(stem);
  oldName->setReadOnly(true);
  oldName->setEnabled(false);
  newName_ = new QLineEdit(stem);
  newName_->setObjectName("NewFileName");
  auto* oldExtension = new QLineEdit(extension);
  oldExtension->setReadOnly(true);
  oldExtension->setEnabled(false);
  newExtension_ = new QLineEdit(extension);
  newExtension_->setObjectName("NewExtension");
  layout->addRow("Old File Name:", oldName);
  layout->addRow("New File Name:", newName_);
  layout->addRow("Old Extension:", oldExtension);
  layout->addRow("New Extension:", newExtension_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addRow(buttons);
  newName_->setFocus();
  resize(420, sizeHint().height());
  setFixedSize(size());
}

void TRenameFileForm::accept() {
  // Stem and extension are joined with nothing between them, so the extension keeps its own dot:
  // "song" + "mp3" would give "songmp3".
  const QString name = newName_->text() + newExtension_->text();
  if (name.isEmpty() || name.contains('/') || name == "." || name == "..") {
    ErrorBox("A file name cannot be empty, \".\" or \"..\", or contain \"/\".", this);
    // Returning without QDialog::accept() keeps the dialog open, so the user can edit and press OK
    // again.
    return;
  }
  const QString target = folder_ + name;
  newPath_ = target;
  QDialog::accept();
}

}  // namespace sonvera::ui
