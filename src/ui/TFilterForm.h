#pragma once

#include <QDialog>

class QRadioButton;

namespace sonvera {
class TSettings;
namespace platform {
class TRegistry;
}
}  // namespace sonvera

namespace sonvera::ui {

class TCriteriaRows;
class TExtensionListBox;
class TFolderListBox;
class TWordsRow;

// "Filter Files And Folders": the scan filter's folders, folder-name words, extensions, sizes,
// dates and file-name words, whether matches are left out or kept alone, and "Reset". Loaded
// from the settings when made, stored on OK only.
class TFilterForm : public QDialog {
  Q_OBJECT

 public:
  TFilterForm(TSettings& settings, platform::TRegistry& registry, QWidget* parent = nullptr);

  void accept() override;
  // Clears every criterion in the dialog (stored only on OK).
  void ResetClick();

  TFolderListBox& Folders() { return *folders_; }
  TExtensionListBox& Extensions() { return *extensions_; }
  TCriteriaRows& Files() { return *files_; }

 private:
  TSettings& settings_;
  bool folderWordsOn_;  // stored on OK
  TFolderListBox* folders_;
  TWordsRow* folderWords_;
  TExtensionListBox* extensions_;
  TCriteriaRows* files_;
  QRadioButton* exclude_;
  QRadioButton* includeOnly_;
};

}  // namespace sonvera::ui
