/*
 * Edits the auto-check exclusions. A check list of the fixed audio extensions is filled against
 * ExcludeExtList, and a TCriteriaRows block holds the exclusion criteria, with its words field
 * kept in words_. The list and the words reach the settings only in accept, which stores both and
 * then saves. Cancel leaves them as they were.
 */
#include "ui/TExcludeForm.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "persist/TSettings.h"
#include "ui/LimitRows.h"

namespace sonvera::ui {

// Thirty-one patterns, matching kExtensionCount; a longer list would not compile against the fixed
// array size.
const char* const TExcludeForm::kExtensions[kExtensionCount] = {
    "*.aac", "*.aif",  "*.aifc", "*.aiff", "*.ac3",  "*.ape", "*.caf", "*.dff",
    "*.dsf", "*.flac", "*.m4a",  "*.m4b",  "*.m4p",  "*.m4r", "*.mka", "*.mp1",
    "*.mp2", "*.mp3",  "*.mp4",  "*.mpa",  "*.mpc",  "*.oga", "*.ogg", "*.opus",
    "*.spx", "*.tta",  "*.w64",  "*.wav",  "*.webm", "*.wma", "*.wv"};

TExcludeForm::TExcludeForm(TSettings& settings, QWidget* parent)
    : QDialog(parent), settings_(settings) {
  setObjectName("ExcludeForm");
  setWindowTitle("Exclude Files From Auto Check");
  auto* layout = new QHBoxLayout(this);

  auto* extGroup = new QGroupBox(" Do not auto mark file extensions ");
  auto* extLayout = new QVBoxLayout(extGroup);
  extensions_ = new QListWidget;
  extensions_->setObjectName("ExtensionList");
  extensions_->setAccessibleName("Do not auto mark file extensions");
  FillCheckList(*extensions_, {std::begin(kExtensions), std::end(kExtensions)},
                settings_.ExcludeExtList);
  extLayout->addWidget(extensions_);
  auto* uncheck = new QPushButton("Uncheck All");
  uncheck->setAutoDefault(false);  // Enter in a field means OK, never this
  // Unticks the items only; nothing is stored until OK.
  connect(uncheck, &QPushButton::clicked, this, [this] {
    for (int i = 0; i < extensions_->count(); ++i)
      extensions_->item(i)->setCheckState(Qt::Unchecked);
  });
  extLayout->addWidget(uncheck);
  layout->addWidget(extGroup);

  auto* right = new QVBoxLayout;
  auto* withGroup = new QGroupBox(" Do not auto mark files with: ");
  auto* withLayout = new QVBoxLayout(withGroup);
  auto* rows = new TCriteriaRows(settings_, TCriteriaSet::Exclusions,
                                 "File names containing (separate the words with | )",
                                 settings_.ExcludeFileNameWords);
  // words_ points into rows, which the group box and so the dialog owns, so it lives as long as
  // the dialog.
  words_ = &rows->Words();
  withLayout->addWidget(rows);
  withLayout->addWidget(new QLabel("Note: You can use wildcards, e.g. Track??? or Track*"));
  right->addWidget(withGroup);
  right->addStretch();
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  right->addWidget(buttons);
  layout->addLayout(right);
  // Called after every widget is in place, so the fixed size fits them all; the window cannot be
  // resized.
  setFixedSize(sizeHint());
}

void TExcludeForm::accept() {
  settings_.SetExcludeExt(CheckedItems(*extensions_));
  // Both values are stored before Save, so the saved settings carry them. QDialog::accept comes
  // last, once the settings are written.
  settings_.SetExcludeFileNameWords(words_->Edit().text().trimmed().toStdString());
  settings_.Save();
  QDialog::accept();
}

}  // namespace sonvera::ui
