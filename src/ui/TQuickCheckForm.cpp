/*
 * Builds the Quick Check dialog from the settings: a folder list, an extension checklist, the
 * name-words row of a TCriteriaRows, and a row of buttons that forward to IQuickCheckActions.
 * "Check" and "Uncheck" store the dialog before acting, so the actions read the criteria just
 * entered. done stores it again on every close.
 */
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
#include "ui/ListBoxes.h"
#include "ui/MessageBoxes.h"
#include "ui/TBrowseForFoldersForm.h"
#include "ui/THelpWindow.h"

namespace sonvera::ui {

TQuickCheckForm::TQuickCheckForm(TSettings& settings, platform::TRegistry& registry,
                                 IQuickCheckActions& actions, QWidget* parent)
    : QDialog(parent), settings_(settings), registry_(registry), actions_(actions) {
  setObjectName("QuickCheckForm");
  setWindowTitle("Quick Check/Uncheck");
  AddHelpKey(*this, kHelpQuickCheck);
  TSettings& s = settings_;
  auto* layout = new QGridLayout(this);

  auto* folderGroup = new QGroupBox(" Files in the following folders ");
  auto* folderLayout = new QVBoxLayout(folderGroup);
  folders_ = new TFolderListBox(s, registry_, "FolderList", "Files in the following folders",
                                Qt::CaseSensitive);  // paths compare exactly here
  folders_->SetFolders(s.QuickCheckFolders);
  folderLayout->addWidget(folders_);
  layout->addWidget(folderGroup, 0, 0);

  auto* extGroup = new QGroupBox(" Files with extensions ");
  auto* extLayout = new QVBoxLayout(extGroup);
  extensions_ = new TExtensionListBox("ExtensionList", "Files with extensions");
  // QuickCheckExt is split on '|' and, with QuickCheckExtList, fills the checklist.
  FillCheckList(extensions_->List(), SplitDelimited(s.QuickCheckExt, '|', false),
                s.QuickCheckExtList);
  extLayout->addWidget(extensions_);
  layout->addWidget(extGroup, 0, 1);

  auto* withGroup = new QGroupBox(" Files with ");
  auto* withLayout = new QVBoxLayout(withGroup);
  auto* rows =
      new TCriteriaRows(s, TCriteriaSet::QuickCheck, "File names containing (separate with | )",
                        s.QuickCheckFileNameWords);
  // words_ points at a row owned by the criteria widget, which lives as long as the dialog.
  words_ = &rows->Words();
  withLayout->addWidget(rows);
  withLayout->addWidget(new QLabel("Supports wildcards, e.g. DSC???? or DSC*"));
  layout->addWidget(withGroup, 1, 0, 1, 2);

  auto* buttons = new QHBoxLayout;
  const auto button = [&](const QString& caption, const std::function<void()>& run) {
    auto* b = new QPushButton(caption);
    // With auto-default off no button turns into the dialog's default, so Enter in an edit box
    // does not press "Check All".
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, run);
    buttons->addWidget(b);
    return b;
  };
  button("Check All", [this] { actions_.CheckAll(); });
  button("Check All Except First in Group", [this] { actions_.CheckAllExceptFirstInGroup(); });
  button("Uncheck All", [this] { actions_.UncheckAll(this); });
  button("Check", [this] {
    // Stored first because QuickCheck works from the settings, which would otherwise still hold
    // the previous lists and words.
    StoreDialog();
    actions_.QuickCheck(true);
  });
  button("Uncheck", [this] {
    StoreDialog();
    actions_.QuickCheck(false);
  });
  buttons->addStretch();
  // reject ends in done, so closing with this button also stores the lists.
  button("Close", [this] { reject(); });
  layout->addLayout(buttons, 2, 0, 1, 2);
}

void TQuickCheckForm::StoreDialog() {
  settings_.SetQuickCheckExt(CheckedItems(extensions_->List()));
  settings_.SetQuickCheckFileNameWords(words_->Edit().text().trimmed().toStdString());
  settings_.QuickCheckFolders = folders_->Folders();
  // Saved only after all three fields are set, so one write covers extensions, words and folders.
  settings_.Save();
}

void TQuickCheckForm::done(int result) {
  // Close, Escape and the title bar's close all end in done, so the lists and words are kept
  // however the dialog closes.
  StoreDialog();
  QDialog::done(result);
}

}  // namespace sonvera::ui
