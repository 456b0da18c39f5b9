#pragma once

#include <QWidget>

#include <string>
#include <vector>

class QLineEdit;
class QListWidget;

namespace sonvera {
class TSettings;
namespace platform {
class TRegistry;
}
}  // namespace sonvera

namespace sonvera::ui {

// A list of folders with "Add" (the folder browser, starting at the selected folder, or at
// "LastFolder" when that folder exists) and "Remove" (also Del). Every folder ends with "/" and
// is listed once (names compared as sameName says); "LastFolder" becomes the last one added.
class TFolderListBox : public QWidget {
  Q_OBJECT

 public:
  TFolderListBox(TSettings& settings, platform::TRegistry& registry, const QString& name,
                 const QString& accessibleName, Qt::CaseSensitivity sameName,
                 QWidget* parent = nullptr);

  QListWidget& List() { return *list_; }
  void SetFolders(const std::vector<std::string>& folders);
  std::vector<std::string> Folders() const;
  void AddFolderClick();
  // Removes the selected folders; the entry now at the last one's place is selected.
  void RemoveSelected();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TSettings& settings_;
  platform::TRegistry& registry_;
  Qt::CaseSensitivity sameName_;
  QListWidget* list_;
};

// A check list of "*.ext" masks with a field and "Add" (Enter in the field adds too); Del
// removes the current item.
class TExtensionListBox : public QWidget {
  Q_OBJECT

 public:
  TExtensionListBox(const QString& name, const QString& accessibleName, QWidget* parent = nullptr);

  QListWidget& List() { return *list_; }
  QLineEdit& Edit() { return *edit_; }
  // Adds the text (trimmed) as a checked item: at least three characters, starting with "*.",
  // not listed yet (ignoring case); anything else is refused silently.
  bool AddExtension(const QString& text);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QListWidget* list_;
  QLineEdit* edit_;
};

}  // namespace sonvera::ui
