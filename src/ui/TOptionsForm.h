#pragma once

#include <QDialog>

#include <array>

#include "results/ResultColumns.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QSpinBox;

namespace sonvera {
class TSettings;
}

namespace sonvera::ui {

// "Options": three pages (General, File Formats, Columns) over the settings. Nothing is stored
// until OK, which writes the settings back and saves them; Cancel and Esc keep them as they
// were. The window applies the columns and the cache folder afterwards.
class TOptionsForm : public QDialog {
  Q_OBJECT

 public:
  TOptionsForm(TSettings& settings, QWidget* parent = nullptr);

  void accept() override;
  void CacheFolderButtonClick();

 private:
  QWidget* CreateGeneralPage();
  QWidget* CreateFileTypesPage();
  QWidget* CreateColumnsPage();

  TSettings& settings_;
  // The General page's boxes with the settings they show.
  struct TBox {
    QCheckBox* Box;
    bool TSettings::*Setting;
  };
  std::vector<TBox> boxes_;
  QSpinBox* notDuplicateDiff_ = nullptr;
  QComboBox* priority_ = nullptr;
  QLineEdit* cacheFolder_ = nullptr;
  QListWidget* fileTypes_ = nullptr;
  std::array<QCheckBox*, rcColumnCount - 1> visible_{};  // every column but the check box
  std::array<QCheckBox*, rcColumnCount - 1> autoSize_{};
};

}  // namespace sonvera::ui
