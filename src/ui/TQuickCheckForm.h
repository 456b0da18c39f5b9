#pragma once

#include <QDialog>

#include "ui/LimitRows.h"
#include "ui/ListBoxes.h"

class QCheckBox;
class QLineEdit;
class QListWidget;

namespace sonvera {
class TSettings;
namespace platform {
class TRegistry;
}
}  // namespace sonvera

namespace sonvera::ui {

// What the Quick Check buttons do to the results (the main window carries them out).
class IQuickCheckActions {
 public:
  virtual ~IQuickCheckActions() = default;
  virtual void CheckAll() = 0;
  virtual void CheckAllExceptFirstInGroup() = 0;
  virtual void UncheckAll(QWidget* owner) = 0;
  // Checks (or unchecks) every file matching the Quick Check criteria.
  virtual void QuickCheck(bool check) = 0;
};

// "Quick Check/Uncheck": folders, extensions, sizes, dates and name words, and the buttons that
// check or uncheck the matching files of the results at once. The switches, sizes and dates are
// stored as they change; the extension list, the words and the folders when "Check" or "Uncheck"
// is pressed and when the dialog closes.
class TQuickCheckForm : public QDialog {
  Q_OBJECT

 public:
  TQuickCheckForm(TSettings& settings, platform::TRegistry& registry, IQuickCheckActions& actions,
                  QWidget* parent = nullptr);

  QListWidget& Folders() { return folders_->List(); }
  QListWidget& Extensions() { return extensions_->List(); }
  QLineEdit& ExtensionEdit() { return extensions_->Edit(); }
  QLineEdit& Words() { return words_->Edit(); }

  // See TExtensionListBox and TFolderListBox.
  bool AddExtension(const QString& text) { return extensions_->AddExtension(text); }
  void AddFolderClick() { folders_->AddFolderClick(); }
  void RemoveFolders() { folders_->RemoveSelected(); }
  // Writes the lists and the words into the settings and saves them.
  void StoreDialog();

  void done(int result) override;

 private:
  TSettings& settings_;
  platform::TRegistry& registry_;
  IQuickCheckActions& actions_;
  TFolderListBox* folders_;
  TExtensionListBox* extensions_;
  TWordsRow* words_;
};

}  // namespace sonvera::ui
