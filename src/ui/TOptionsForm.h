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
namespace platform {
class TRegistry;
}
}  // namespace sonvera

namespace sonvera::ui {

class TFolderListBox;

// "Options": four pages (General, File Formats, Columns, Playlists) over the settings. Nothing is
// stored until OK, which writes the settings back and saves them; Cancel and Esc keep them as they
// were. The window applies the columns and the cache folder afterwards.
class TOptionsForm : public QDialog {
  Q_OBJECT

 public:
  TOptionsForm(TSettings& settings, platform::TRegistry& registry, QWidget* parent = nullptr);

  void accept() override;
  void CacheFolderButtonClick();
  TFolderListBox& PlaylistFolders() { return *playlistFolders_; }

 private:
  QWidget* CreateGeneralPage();
  QWidget* CreateFileTypesPage();
  QWidget* CreateColumnsPage();
  QWidget* CreatePlaylistsPage(platform::TRegistry& registry);
  QCheckBox* AddBox(const char* name, const char* caption, bool TSettings::*setting);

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
  TFolderListBox* playlistFolders_ = nullptr;
  std::array<QCheckBox*, rcColumnCount - 1> visible_{};  // every column but the check box
  std::array<QCheckBox*, rcColumnCount - 1> autoSize_{};
};

}  // namespace sonvera::ui
