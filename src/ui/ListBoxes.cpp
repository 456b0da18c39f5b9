/*
 * Two list widgets of editable entries for settings dialogs: a folder list filled from the folder
 * browser and a mask list filled from a text field. Each installs itself as the event filter of
 * its own list, so Del removes entries before the list sees the key. The folder list is read and
 * written as plain strings through SetFolders and Folders; the mask list is read through its
 * widget.
 */
#include "ui/ListBoxes.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

#include "base/PathParts.h"
#include "persist/TSettings.h"
#include "ui/MessageBoxes.h"
#include "ui/TBrowseForFoldersForm.h"

namespace sonvera::ui {
namespace {

bool IsDeleteKey(QEvent* event) {
  // Only key presses count, so releasing Del does nothing.
  return event->type() == QEvent::KeyPress &&
         static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete;
}

// A button that Enter in a field of the dialog never presses.
QPushButton* Button(const QString& caption) {
  auto* button = new QPushButton(caption);
  button->setAutoDefault(false);
  return button;
}

}  // namespace

TFolderListBox::TFolderListBox(TSettings& settings, platform::TRegistry& registry,
                               const QString& name, const QString& accessibleName,
                               Qt::CaseSensitivity sameName, QWidget* parent)
    : QWidget(parent), settings_(settings), registry_(registry), sameName_(sameName) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  list_ = new QListWidget;
  list_->setObjectName(name);
  list_->setAccessibleName(accessibleName);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setTextElideMode(Qt::ElideMiddle);
  // The filter sends Del to RemoveSelected.
  list_->installEventFilter(this);
  layout->addWidget(list_);
  auto* buttons = new QHBoxLayout;
  QPushButton* add = Button("Add");
  QPushButton* remove = Button("Remove");
  connect(add, &QPushButton::clicked, this, &TFolderListBox::AddFolderClick);
  connect(remove, &QPushButton::clicked, this, &TFolderListBox::RemoveSelected);
  buttons->addWidget(add);
  buttons->addWidget(remove);
  buttons->addStretch();
  layout->addLayout(buttons);
}

void TFolderListBox::SetFolders(const std::vector<std::string>& folders) {
  // Replaces the whole list; entries are taken as given, with no trailing-slash or duplicate
  // check.
  list_->clear();
  for (const std::string& f : folders) {
    auto* item = new QListWidgetItem(QString::fromStdString(f), list_);
    item->setToolTip(item->text());  // the whole path when the list is too narrow
  }
}

std::vector<std::string> TFolderListBox::Folders() const {
  std::vector<std::string> folders;
  for (int i = 0; i < list_->count(); ++i) folders.push_back(list_->item(i)->text().toStdString());
  return folders;
}

void TFolderListBox::AddFolderClick() {
  // The current item's text, or an empty text when none is current, is where the browser starts.
  const QString selected = list_->currentItem() != nullptr ? list_->currentItem()->text() : "";
  for (const QString& chosen :
       TBrowseForFoldersForm::ChooseFolders(settings_, registry_, selected, window())) {
    // Each chosen folder gets a trailing slash before the duplicate check, so "/music" and a
    // listed "/music/" count as one; the check also covers folders added earlier in this loop.
    const QString folder = QString::fromStdString(WithTrailingSlash(chosen.toStdString()));
    bool listed = false;
    for (int i = 0; i < list_->count() && !listed; ++i)
      listed = list_->item(i)->text().compare(folder, sameName_) == 0;
    if (listed) continue;
    auto* item = new QListWidgetItem(folder, list_);
    item->setToolTip(folder);
  }
}

void TFolderListBox::RemoveSelected() {
  int last = -1;
  // Walks from the end so taking a row never shifts the rows still to be checked; takeItem hands
  // the item over and the unique_ptr deletes it. last ends as the lowest removed index.
  for (int i = list_->count() - 1; i >= 0; --i)
    if (list_->item(i)->isSelected()) {
      const std::unique_ptr<QListWidgetItem> gone(list_->takeItem(i));
      last = i;
    }
  if (last < 0 || list_->count() == 0) return;
  // E.g. five rows with rows 1 and 3 selected: last is 1, three rows remain and row 1 becomes
  // current; with rows 3 and 4 selected last is 3 and the clamp picks row 2.
  list_->setCurrentRow(std::min(last, list_->count() - 1));
}

bool TFolderListBox::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_ && IsDeleteKey(event)) {
    RemoveSelected();
    // Consumed, so the list does not handle the key as well.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

TExtensionListBox::TExtensionListBox(const QString& name, const QString& accessibleName,
                                     QWidget* parent)
    : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  list_ = new QListWidget;
  list_->setObjectName(name);
  list_->setAccessibleName(accessibleName);
  list_->installEventFilter(this);
  layout->addWidget(list_);
  auto* row = new QHBoxLayout;
  auto* label = new QLabel("Extension (in format *.ext): ");
  edit_ = new QLineEdit;
  label->setBuddy(edit_);
  QPushButton* add = Button("Add");
  // Both the button and Enter ignore AddExtension's answer and leave the field's text as it is.
  connect(add, &QPushButton::clicked, this, [this] { AddExtension(edit_->text()); });
  connect(edit_, &QLineEdit::returnPressed, this, [this] { AddExtension(edit_->text()); });
  row->addWidget(label);
  row->addWidget(edit_, 1);
  row->addWidget(add);
  layout->addLayout(row);
}

bool TExtensionListBox::AddExtension(const QString& text) {
  const QString ext = text.trimmed();
  // "*." alone is too short and refused; " *.mp3 " is added as "*.mp3".
  if (ext.size() < 3 || !ext.startsWith("*.")) return false;
  for (int i = 0; i < list_->count(); ++i)
    if (list_->item(i)->text().compare(ext, Qt::CaseInsensitive) == 0) return false;
  auto* item = new QListWidgetItem(ext, list_);
  item->setCheckState(Qt::Checked);
  return true;
}

bool TExtensionListBox::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_ && IsDeleteKey(event)) {
    // Only the current item goes, even when several are selected; with none current, Del is still
    // consumed.
    if (list_->currentItem() != nullptr)
      const std::unique_ptr<QListWidgetItem> gone(list_->takeItem(list_->currentRow()));
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace sonvera::ui
