#pragma once

#include <QDialog>

#include "ui/LimitRows.h"

class QListWidget;

namespace sonvera {
class TSettings;
}

namespace sonvera::ui {

// "Exclude Files From Auto Check": the extensions, sizes, dates and name words whose files auto
// check never marks. The switches, sizes and dates are stored in the settings object as they
// change; the extension list and the words only by OK, which also saves the settings.
class TExcludeForm : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kExtensionCount = 31;
  static const char* const kExtensions[kExtensionCount];

  // Shows and edits the window's settings object (the one the program saves).
  explicit TExcludeForm(TSettings& settings, QWidget* parent = nullptr);

  QListWidget& Extensions() { return *extensions_; }
  QLineEdit& Words() { return words_->Edit(); }
  QCheckBox& WordsBox() { return words_->Box(); }

  void accept() override;

 private:
  TSettings& settings_;
  QListWidget* extensions_;
  TWordsRow* words_;
};

}  // namespace sonvera::ui
