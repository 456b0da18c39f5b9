/*
 * Builds the scan-filter dialog's controls from the settings, lets the user change or clear them,
 * and writes them back only when OK is pressed. The constructor reads every value from TSettings:
 * the folder list, the folder-name words row, the extension check list, the file criteria rows and
 * the exclude/include-only pair. ResetClick only clears the widgets. accept copies each widget
 * back into the settings, saves them, and only then closes the dialog. Cancel goes through
 * QDialog::reject, which this class does not override, so nothing is written.
 */
#include "ui/TFilterForm.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

#include "base/DelimitedText.h"
#include "base/TextCodec.h"
#include "persist/TSettings.h"
#include "ui/LimitRows.h"
#include "ui/ListBoxes.h"
#include "ui/TExcludeForm.h"
#include "ui/THelpWindow.h"

namespace sonvera::ui {

// folderWordsOn_ is set from the stored flag in the initializer list, before the body hands it to
// the folder words row; accept copies its value back into the settings.
TFilterForm::TFilterForm(TSettings& settings, platform::TRegistry& registry, QWidget* parent)
    : QDialog(parent), settings_(settings), folderWordsOn_(settings.FiltDoNotMarkFolderNames) {
  setObjectName("FilterForm");
  setWindowTitle("Filter Files And Folders");
  AddHelpKey(*this, kHelpFilter);
  TSettings& s = settings_;
  auto* layout = new QGridLayout(this);

  auto* folderGroup = new QGroupBox(" Match Folders ");
  auto* folderLayout = new QVBoxLayout(folderGroup);
  // Folder matching ignores case, so folders whose paths differ only in letter case compare as
  // equal in this list.
  folders_ =
      new TFolderListBox(s, registry, "FoldersListBox", "Match Folders", Qt::CaseInsensitive);
  folders_->SetFolders(s.FiltFolders);
  folderLayout->addWidget(folders_);
  folderWords_ = new TWordsRow("Names containing (separate with | )", folderWordsOn_,
                               s.FiltExcludeFolderNameWords);
  folderWords_->Edit().setObjectName("ExcludeFolderNameWords");
  folderLayout->addWidget(folderWords_);
  folderLayout->addWidget(new QLabel("Supports wildcards, e.g. DSC???? or DSC*"));
  layout->addWidget(folderGroup, 0, 0);

  auto* extGroup = new QGroupBox(" Match Files Extensions ");
  auto* extLayout = new QVBoxLayout(extGroup);
  extensions_ = new TExtensionListBox("ExtCheckListBox", "Match Files Extensions");
  extensions_->Edit().setObjectName("ExtEdit");
  // The common extensions, and any other the filter holds; checked when the filter holds them.
  std::vector<std::string> items(std::begin(TExcludeForm::kExtensions),
                                 std::end(TExcludeForm::kExtensions));
  // Stored extensions that are not already offered are appended, skipping empty pieces and
  // comparing without case. For example, if the common list holds "mp3" and the filter holds
  // "MP3|xyz", only "xyz" is added, so the list never shows two entries for the same extension.
  for (const std::string& ext : SplitDelimited(s.FiltExcludeExt, '|', false))
    if (!ext.empty() && std::none_of(items.begin(), items.end(), [&](const std::string& item) {
          return EqualsIgnoreCase(item, ext);
        }))
      items.push_back(ext);
  // Builds the list from the merged items; the stored extension list decides which rows start
  // checked.
  FillCheckList(extensions_->List(), items, s.FiltExcludeExtList);
  extLayout->addWidget(extensions_);
  layout->addWidget(extGroup, 0, 1);

  auto* fileGroup = new QGroupBox(" Match Files ");
  auto* fileLayout = new QVBoxLayout(fileGroup);
  files_ = new TCriteriaRows(s, TCriteriaSet::Filter, "File names (without extension)",
                             s.FiltExcludeFileNameWords, false);
  files_->Words().Edit().setObjectName("ExcludeFileNameWords");
  fileLayout->addWidget(files_);
  fileLayout->addWidget(
      new QLabel("Supports wildcards, e.g. DSC???? or DSC*\nUse | as file names separator"));
  layout->addWidget(fileGroup, 1, 0, 1, 2);

  auto* modeRow = new QHBoxLayout;
  exclude_ = new QRadioButton("Exclude matches");
  exclude_->setObjectName("ExcludeMatches");
  includeOnly_ = new QRadioButton("Include only matches");
  includeOnly_->setObjectName("IncludeOnlyMatches");
  (s.FilterMode == TFilterMode::IncludeOnly ? includeOnly_ : exclude_)->setChecked(true);
  modeRow->addWidget(exclude_);
  modeRow->addWidget(includeOnly_);
  modeRow->addStretch();
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  // Reset sits in the button box's reset role. With autoDefault off, giving it focus does not make
  // it the button that Enter presses.
  QPushButton* reset = buttons->addButton("Reset", QDialogButtonBox::ResetRole);
  reset->setObjectName("ResetButton");
  reset->setAutoDefault(false);
  connect(reset, &QPushButton::clicked, this, &TFilterForm::ResetClick);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  modeRow->addWidget(buttons);
  layout->addLayout(modeRow, 2, 0, 1, 2);
  // Runs after every widget has been added, because sizeHint depends on their contents; the user
  // cannot resize the dialog afterwards.
  setFixedSize(sizeHint());
}

void TFilterForm::ResetClick() {
  // An empty list clears every folder; like the other resets below, the settings stay untouched
  // until accept.
  folders_->SetFolders({});
  for (int i = 0; i < extensions_->List().count(); ++i)
    extensions_->List().item(i)->setCheckState(Qt::Unchecked);
  folderWords_->Box().setChecked(false);
  folderWords_->Edit().clear();
  files_->Reset();
  // Exclude is the mode the dialog returns to after a reset.
  exclude_->setChecked(true);
}

// Reads every widget into the settings, trimming the word fields. The settings are saved before
// QDialog::accept closes the dialog, so a caller that sees Accepted finds the new filter already
// stored.
void TFilterForm::accept() {
  TSettings& s = settings_;
  s.FiltFolders = folders_->Folders();
  // Only the extensions whose rows are checked are passed on; unchecked ones drop out of the
  // filter.
  s.SetFiltExcludeExt(CheckedItems(extensions_->List()));
  s.SetFiltExcludeFolderNameWords(folderWords_->Edit().text().trimmed().toStdString());
  s.FiltDoNotMarkFolderNames = folderWordsOn_;
  // The file criteria rows store their own values; the file-name words are then read from their
  // edit field and stored separately.
  files_->Store();
  s.SetFiltExcludeFileNameWords(files_->Words().Edit().text().trimmed().toStdString());
  s.FilterMode = includeOnly_->isChecked() ? TFilterMode::IncludeOnly : TFilterMode::Exclude;
  s.Save();
  QDialog::accept();
}

}  // namespace sonvera::ui
