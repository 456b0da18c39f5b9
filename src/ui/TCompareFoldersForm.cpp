/*
 * Collects a source folder and a list of target folders for a folder comparison. The source comes
 * from a single-folder chooser. Targets come from the checkable Browse For Folders dialog, and
 * each one is passed through AddCompareTarget against the source and the list so far. accept lets
 * the dialog close only when CompareFoldersProblem reports nothing.
 */
#include "ui/TCompareFoldersForm.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

#include "results/FolderListEdits.h"
#include "ui/MessageBoxes.h"
#include "ui/TBrowseForFoldersForm.h"
#include "ui/WindowParts.h"

namespace sonvera::ui {

TCompareFoldersForm::TCompareFoldersForm(platform::TRegistry& registry, QWidget* parent)
    : QDialog(parent), registry_(registry) {
  setObjectName("CompareFoldersForm");
  setWindowTitle("Compare Folders");
  auto* layout = new QGridLayout(this);
  auto* sourceLabel = new QLabel("Source folder:");
  source_ = new QLineEdit;
  source_->setObjectName("SourceFolder");
  sourceLabel->setBuddy(source_);
  auto* browseSource = new QPushButton("Browse...");
  browseSource->setObjectName("BrowseSource");
  connect(browseSource, &QPushButton::clicked, this, &TCompareFoldersForm::BrowseSourceClick);
  layout->addWidget(sourceLabel, 0, 0, 1, 2);
  layout->addWidget(source_, 1, 0);
  layout->addWidget(browseSource, 1, 1);

  auto* targetLabel = new QLabel("Target folder(s):");
  targets_ = new QListWidget;
  targets_->setObjectName("TargetFolders");
  targets_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  targets_->setTextElideMode(Qt::ElideMiddle);
  targetLabel->setBuddy(targets_);
  auto* targetButtons = new QVBoxLayout;
  // Creates a button, wires it to the given member function and stacks it beside the list.
  const auto button = [&](const char* caption, const char* name,
                          void (TCompareFoldersForm::*run)()) {
    auto* b = new QPushButton(caption);
    b->setObjectName(name);
    connect(b, &QPushButton::clicked, this, run);
    targetButtons->addWidget(b);
  };
  button("Add...", "BrowseTarget", &TCompareFoldersForm::BrowseTargetClick);
  button("Remove", "RemoveButton", &TCompareFoldersForm::RemoveButtonClick);
  button("Clear List", "ClearButton", &TCompareFoldersForm::ClearButtonClick);
  targetButtons->addStretch();
  layout->addWidget(targetLabel, 2, 0, 1, 2);
  layout->addWidget(targets_, 3, 0);
  layout->addLayout(targetButtons, 3, 1);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("OKButton");
  buttons->button(QDialogButtonBox::Cancel)->setObjectName("CancelButton");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons, 4, 0, 1, 2);
  // No button is auto-default, so pressing Enter in a field does not press one of them.
  for (auto* b : findChildren<QPushButton*>()) b->setAutoDefault(false);
  resize(520, 360);
}

void TCompareFoldersForm::BrowseSourceClick() {
  const QString chosen = ChooseFolder(this, "Select source folder", {});
  // An empty result keeps the current source.
  if (!chosen.isEmpty()) source_->setText(chosen);
}

void TCompareFoldersForm::BrowseTargetClick() {
  // Targets need an existing source first, since each one is checked against it.
  if (!QFileInfo(source_->text()).isDir()) {
    ErrorBox("Select valid source folder first.", this);
    return;
  }
  TBrowseForFoldersForm browser(registry_, this);
  if (ExecDialog(browser) != QDialog::Accepted) return;
  // targets mirrors the list, so each added folder is also checked against those added in this
  // same round. When AddCompareTarget accepts, the entry it left last in targets is what gets
  // shown.
  std::vector<std::string> targets = TargetFolders();
  for (const QString& chosen : browser.ChosenFolders())
    if (AddCompareTarget(targets, SourceFolder(), chosen.toStdString()))
      targets_->addItem(QString::fromStdString(targets.back()));
}

void TCompareFoldersForm::RemoveButtonClick() {
  // Walking backwards keeps the indexes of the rows not yet visited valid as rows are taken out.
  for (int i = targets_->count() - 1; i >= 0; --i)
    if (targets_->item(i)->isSelected())
      const std::unique_ptr<QListWidgetItem> gone(targets_->takeItem(i));
}

void TCompareFoldersForm::ClearButtonClick() {
  targets_->clear();
}

std::string TCompareFoldersForm::SourceFolder() const {
  return source_->text().toStdString();
}

std::vector<std::string> TCompareFoldersForm::TargetFolders() const {
  std::vector<std::string> targets;
  for (int i = 0; i < targets_->count(); ++i)
    targets.push_back(targets_->item(i)->text().toStdString());
  return targets;
}

void TCompareFoldersForm::accept() {
  const std::string problem = CompareFoldersProblem(SourceFolder(), TargetFolders());
  // A problem keeps the dialog open and shows the message; only an empty problem lets OK close it.
  if (!problem.empty()) {
    ErrorBox(QString::fromStdString(problem), this);
    return;
  }
  QDialog::accept();
}

}  // namespace sonvera::ui
