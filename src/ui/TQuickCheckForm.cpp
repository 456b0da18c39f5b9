#include "ui/TQuickCheckForm.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

#include "base/DelimitedText.h"
#include "base/PathParts.h"
#include "base/TextCodec.h"
#include "persist/TSettings.h"
#include "ui/LimitRows.h"
#include "ui/MessageBoxes.h"
#include "ui/TBrowseForFoldersForm.h"

namespace sonvera::ui {

TQuickCheckForm::TQuickCheckForm(TSettings& settings, platform::TRegistry& registry,
                                 IQuickCheckActions& actions, QWidget* parent)
    : QDialog(parent), settings_(settings), registry_(registry), actions_(actions) {
  setObjectName("QuickCheckForm");
  setWindowTitle("Quick Check/Uncheck");
  TSettings& s = settings_;
  auto* layout = new QGridLayout(this);

  auto* folderGroup = new QGroupBox(" Files in the following folders ");
  auto* folderLayout = new QVBoxLayout(folderGroup);
  folders_ = new QListWidget;
  folders_->setObjectName("FolderList");
  folders_->setAccessibleName("Files in the following folders");
  folders_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  folders_->setTextElideMode(Qt::ElideMiddle);
  for (const std::string& f : s.QuickCheckFolders) {
    auto* item = new QListWidgetItem(QString::fromStdString(f), folders_);
    item->setToolTip(item->text());  // the whole path when the list is too narrow
  }
  folders_->installEventFilter(this);
  folderLayout->addWidget(folders_);
  auto* folderButtons = new QHBoxLayout;
  auto* addFolder = new QPushButton("Add");
  auto* removeFolder = new QPushButton("Remove");
  // No button of the dialog is a default one: Enter in a field does that field's work only.
  addFolder->setAutoDefault(false);
  removeFolder->setAutoDefault(false);
  connect(addFolder, &QPushButton::clicked, this, &TQuickCheckForm::AddFolderClick);
  connect(removeFolder, &QPushButton::clicked, this, &TQuickCheckForm::RemoveFolders);
  folderButtons->addWidget(addFolder);
  folderButtons->addWidget(removeFolder);
  folderButtons->addStretch();
  folderLayout->addLayout(folderButtons);
  layout->addWidget(folderGroup, 0, 0);

  auto* extGroup = new QGroupBox(" Files with extensions ");
  auto* extLayout = new QVBoxLayout(extGroup);
  extensions_ = new QListWidget;
  extensions_->setObjectName("ExtensionList");
  extensions_->setAccessibleName("Files with extensions");
  FillCheckList(*extensions_, SplitDelimited(s.QuickCheckExt, '|', false), s.QuickCheckExtList);
  extensions_->installEventFilter(this);
  extLayout->addWidget(extensions_);
  auto* extRow = new QHBoxLayout;
  auto* extLabel = new QLabel("Extension (in format *.ext): ");
  extensionEdit_ = new QLineEdit;
  extLabel->setBuddy(extensionEdit_);
  auto* addExt = new QPushButton("Add");
  addExt->setAutoDefault(false);
  connect(addExt, &QPushButton::clicked, this, [this] { AddExtension(extensionEdit_->text()); });
  connect(extensionEdit_, &QLineEdit::returnPressed, this,
          [this] { AddExtension(extensionEdit_->text()); });
  extRow->addWidget(extLabel);
  extRow->addWidget(extensionEdit_, 1);
  extRow->addWidget(addExt);
  extLayout->addLayout(extRow);
  layout->addWidget(extGroup, 0, 1);

  auto* withGroup = new QGroupBox(" Files with ");
  auto* withLayout = new QVBoxLayout(withGroup);
  auto* rows =
      new TCriteriaRows(s, TCriteriaSet::QuickCheck, "File names containing (separate with | )",
                        s.QuickCheckFileNameWords);
  words_ = &rows->Words();
  withLayout->addWidget(rows);
  withLayout->addWidget(new QLabel("Supports wildcards, e.g. DSC???? or DSC*"));
  layout->addWidget(withGroup, 1, 0, 1, 2);

  auto* buttons = new QHBoxLayout;
  const auto button = [&](const QString& caption, const std::function<void()>& run) {
    auto* b = new QPushButton(caption);
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, run);
    buttons->addWidget(b);
    return b;
  };
  button("Check All", [this] { actions_.CheckAll(); });
  button("Check All Except First in Group", [this] { actions_.CheckAllExceptFirstInGroup(); });
  button("Uncheck All", [this] { actions_.UncheckAll(this); });
  button("Check", [this] {
    StoreDialog();
    actions_.QuickCheck(true);
  });
  button("Uncheck", [this] {
    StoreDialog();
    actions_.QuickCheck(false);
  });
  buttons->addStretch();
  button("Close", [this] { reject(); });
  layout->addLayout(buttons, 2, 0, 1, 2);
}

bool TQuickCheckForm::AddExtension(const QString& text) {
  const QString ext = text.trimmed();
  if (ext.size() < 3 || !ext.startsWith("*.")) return false;
  for (int i = 0; i < extensions_->count(); ++i)
    if (extensions_->item(i)->text().compare(ext, Qt::CaseInsensitive) == 0) return false;
  auto* item = new QListWidgetItem(ext, extensions_);
  item->setCheckState(Qt::Checked);
  return true;
}

void TQuickCheckForm::AddFolderClick() {
  QString start;
  if (QListWidgetItem* current = folders_->currentItem()) start = current->text();
  if (!settings_.LastFolder.empty() &&
      QFileInfo(QString::fromStdString(settings_.LastFolder)).isDir())
    start = QString::fromStdString(settings_.LastFolder);
  TBrowseForFoldersForm browser(registry_, this);
  browser.SetStartFolder(start);
  if (ExecDialog(browser) != QDialog::Accepted) return;
  for (const QString& chosen : browser.ChosenFolders()) {
    const QString folder = QString::fromStdString(WithTrailingSlash(chosen.toStdString()));
    if (!folders_->findItems(folder, Qt::MatchFixedString | Qt::MatchCaseSensitive).isEmpty())
      continue;  // paths compare exactly here
    auto* item = new QListWidgetItem(folder, folders_);
    item->setToolTip(folder);
  }
  if (!browser.ChosenFolders().isEmpty())
    settings_.LastFolder = WithTrailingSlash(browser.ChosenFolders().back().toStdString());
}

void TQuickCheckForm::RemoveFolders() {
  int last = -1;
  for (int i = folders_->count() - 1; i >= 0; --i)
    if (folders_->item(i)->isSelected()) {
      const std::unique_ptr<QListWidgetItem> gone(folders_->takeItem(i));
      last = i;
    }
  if (last < 0 || folders_->count() == 0) return;
  folders_->setCurrentRow(std::min(last, folders_->count() - 1));
}

void TQuickCheckForm::StoreDialog() {
  settings_.SetQuickCheckExt(CheckedItems(*extensions_));
  settings_.SetQuickCheckFileNameWords(words_->Edit().text().trimmed().toStdString());
  settings_.QuickCheckFolders.clear();
  for (int i = 0; i < folders_->count(); ++i)
    settings_.QuickCheckFolders.push_back(folders_->item(i)->text().toStdString());
  settings_.Save();
}

void TQuickCheckForm::done(int result) {
  StoreDialog();
  QDialog::done(result);
}

bool TQuickCheckForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
    if (watched == folders_) {
      RemoveFolders();
      return true;
    }
    if (watched == extensions_ && extensions_->currentItem() != nullptr) {
      const std::unique_ptr<QListWidgetItem> gone(extensions_->takeItem(extensions_->currentRow()));
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace sonvera::ui
