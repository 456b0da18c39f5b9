/*
 * Builds the Auto Check tab from two group boxes of equal stretch: the rules on the left, the
 * perform options on the right. Every control is loaded from TSettings at construction and writes
 * back to it through a connected lambda on each change, so settings_ must outlive the page. Rule
 * boxes go through RuleBoxToggled, which stores the rule, clears the rules that RulesClearedBy
 * names for it, and forgets RulesBeforeIdentical unless automatic_ marks the change as the
 * program's own. The Auto Check, Uncheck All and Perform buttons only emit signals for the window
 * to act on.
 */
#include "ui/TAutoCheckPage.h"

#include <QSignalBlocker>

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "base/PathParts.h"
#include "persist/TSettings.h"
#include "results/AutoCheck.h"
#include "ui/MessageBoxes.h"
#include "ui/TExcludeForm.h"
#include "ui/WindowParts.h"

namespace sonvera::ui {

TAutoCheckPage::TAutoCheckPage(TSettings& settings, QWidget* parent)
    : QWidget(parent), settings_(settings) {
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(CreateRulesBox(), 1);
  layout->addWidget(CreatePerformBox(), 1);
  // Must come after CreateRulesBox, which creates advancedButton_.
  UpdateAdvancedButton();
}

QWidget* TAutoCheckPage::CreateRulesBox() {
  auto* rules = new QGroupBox(" Auto Check - Will keep one file unchecked from each group ");
  auto* rulesLayout = new QVBoxLayout(rules);
  // Ranks a group by what its files really hold before the rules below break ties.
  auto* quality = new QCheckBox("Keep the file of best true quality");
  quality->setObjectName("KeepBestTrueQuality");
  quality->setToolTip(
      "Keeps the copy whose sound is really best (see the Quality column): a genuine lossless "
      "file before one made from a lossy file or upsampled, a wider bandwidth before a narrower. "
      "The rules below choose among copies of equal quality.");
  // The start value is set before the connect, so loading it does not run the handler.
  quality->setChecked(settings_.KeepBestTrueQuality);
  connect(quality, &QCheckBox::toggled, this,
          [this](bool on) { settings_.KeepBestTrueQuality = on; });
  rulesLayout->addWidget(quality);
  // The loop below indexes captions, names and ruleBoxes_ with each rule number up to kRuleCount,
  // so all three must hold at least that many entries, in the order of TAutoCheck's rules.
  const char* const captions[] = {"Files with lower bitrate",
                                  "Files with shorter duration if bitrates are equal",
                                  "Files with smaller file sizes regardless of duration",
                                  "Files with older file dates", "Files with newer file dates"};
  const char* const names[] = {"MarkLowerBitrateFiles", "MarkShorterDurEqualBitrate",
                               "MarkSmallerFileSizes", "MarkOlderFiles", "MarkNewerFiles"};
  for (int i = 0; i < TAutoCheck::kRuleCount; ++i) {
    ruleBoxes_[size_t(i)] = new QCheckBox(captions[i]);
    ruleBoxes_[size_t(i)]->setObjectName(names[i]);
    rulesLayout->addWidget(ruleBoxes_[size_t(i)]);
  }
  rulesLayout->addStretch();
  auto* ruleButtons = new QHBoxLayout;
  auto* autoCheckButton = new QPushButton("Auto Check");
  autoCheckButton->setObjectName("AutoCheckButton");
  autoCheckButton->setToolTip("Auto Check Duplicates");
  connect(autoCheckButton, &QPushButton::clicked, this, &TAutoCheckPage::AutoCheckClicked);
  auto* uncheckAll = new QPushButton("Uncheck All");
  uncheckAll->setObjectName("UncheckAllButton");
  connect(uncheckAll, &QPushButton::clicked, this,
          [this, uncheckAll] { emit UncheckAllClicked(uncheckAll); });
  advancedButton_ = new QPushButton("Advanced...");
  advancedButton_->setObjectName("AdvancedButton");
  advancedButton_->setCheckable(true);  // shown pressed while an exclusion is active
  connect(advancedButton_, &QPushButton::clicked, this, &TAutoCheckPage::AdvancedButtonClick);
  ruleButtons->addWidget(autoCheckButton);
  ruleButtons->addWidget(uncheckAll);
  ruleButtons->addWidget(advancedButton_);
  ruleButtons->addStretch();
  rulesLayout->addLayout(ruleButtons);

  // In the order of the settings; each box that changes runs its handler, so a stored
  // combination that conflicts is settled there (a date rule set later clears the others).
  std::array<bool, TAutoCheck::kRuleCount> stored{};
  for (int i = 0; i < TAutoCheck::kRuleCount; ++i) {
    // All stored values are read before any box is checked, because checking one box can clear
    // others in settings_ through its handler, and that would change what later reads return.
    stored[size_t(i)] = settings_.*TAutoCheck::SettingOf(TAutoCheck::TRule(i));
    connect(ruleBoxes_[size_t(i)], &QCheckBox::toggled, this,
            [this, i](bool on) { RuleBoxToggled(i, on); });
  }
  // Boxes are checked in index order, so a later conflicting rule wins: its handler clears the
  // earlier ones.
  for (size_t i = 0; i < stored.size(); ++i) ruleBoxes_[i]->setChecked(stored[i]);
  return rules;
}

QWidget* TAutoCheckPage::CreatePerformBox() {
  auto* perform = new QGroupBox(" Delete, Move or Copy Files ");
  auto* performLayout = new QFormLayout(perform);
  performAction_ = new QComboBox;
  performAction_->setObjectName("PerformActionComboBox");
  performAction_->setAccessibleName("Action");
  performAction_->addItems({"Delete Checked Files To Trash", "Delete Checked Files",
                            "Move Checked Files", "Copy Checked Files"});
  ShrinkableComboBoxes({performAction_});
  performLayout->addRow(performAction_);
  auto* destinationLabel = new QLabel("Destination folder to move or copy the checked files:");
  // Two lines in a narrow window: room for them is kept, so that the pane does not squeeze them.
  destinationLabel->setWordWrap(true);
  destinationLabel->setMinimumHeight(2 * destinationLabel->fontMetrics().lineSpacing());
  performLayout->addRow(destinationLabel);
  moveToFolder_ = new QLineEdit;
  moveToFolder_->setObjectName("MoveToFolder");
  moveToFolder_->setAccessibleName("Destination folder to move or copy the checked files");
  performLayout->addRow(FolderField(moveToFolder_, "Select target folder"));
  auto* keep = new QCheckBox("Keep folder structure");
  keep->setObjectName("KeepFolderStructure");
  performLayout->addRow(keep);
  auto* deleteEmpty = new QCheckBox("Delete empty folders");
  deleteEmpty->setObjectName("DeleteEmptyFolders");
  performLayout->addRow(deleteEmpty);
  performButton_ = new QPushButton("Perform");
  performButton_->setObjectName("PerformActionButton");
  performButton_->setEnabled(false);  // no results yet
  connect(performButton_, &QPushButton::clicked, this, &TAutoCheckPage::PerformClicked);
  performLayout->addRow(performButton_);

  // Each check box is paired with its member pointer, so one loop both loads and stores the two
  // settings.
  const std::pair<QCheckBox*, bool TSettings::*> settingBoxes[] = {
      {keep, &TSettings::KeepFolderStructure}, {deleteEmpty, &TSettings::DeleteEmptyFolders}};
  for (const auto& [box, setting] : settingBoxes) {
    box->setChecked(settings_.*setting);
    connect(box, &QCheckBox::toggled, this,
            [this, setting = setting](bool on) { settings_.*setting = on; });
  }
  // The folder and action are loaded before their connects below, so the start values are not
  // written back.
  moveToFolder_->setText(QString::fromStdString(settings_.MoveToFolder));
  // A stored action outside the combo's range falls back to the first item; for example, a stored
  // 7 with four items selects index 0.
  performAction_->setCurrentIndex(
      int(settings_.PerformAction) < performAction_->count() ? int(settings_.PerformAction) : 0);
  connect(moveToFolder_, &QLineEdit::textChanged, this,
          [this](const QString& text) { settings_.MoveToFolder = text.toStdString(); });
  connect(performAction_, &QComboBox::currentIndexChanged, this,
          [this](int index) { settings_.PerformAction = TPerformAction(std::max(index, 0)); });
  return perform;
}

void TAutoCheckPage::RuleBoxToggled(int rule, bool on) {
  settings_.*TAutoCheck::SettingOf(TAutoCheck::TRule(rule)) = on;
  if (!automatic_) settings_.RulesBeforeIdentical.reset();  // the user's rules now
  // Turning a rule off clears nothing else.
  if (!on) return;
  // Each cleared box's setChecked(false) re-enters this method with on false; that call stores the
  // false and returns at the check above, so nothing cascades further.
  for (const TAutoCheck::TRule other : TAutoCheck::RulesClearedBy(TAutoCheck::TRule(rule)))
    ruleBoxes_[size_t(other)]->setChecked(false);  // each stores its false
}

// automatic_ is raised around the change, so RuleBoxToggled, and the conflicting boxes it clears,
// keep RulesBeforeIdentical. The handler runs synchronously inside setChecked, so lowering the
// flag afterwards is enough. A box that is already checked emits nothing.
void TAutoCheckPage::TurnOnOlderFiles() {
  automatic_ = true;
  ruleBoxes_[TAutoCheck::kOlder]->setChecked(true);
  automatic_ = false;
}

// Signals are blocked, so the boxes only show the settings: nothing is written back, no
// conflicting rule is cleared, and RulesBeforeIdentical is kept.
void TAutoCheckPage::ShowRules() {
  for (int i = 0; i < TAutoCheck::kRuleCount; ++i) {
    const QSignalBlocker block(ruleBoxes_[size_t(i)]);
    ruleBoxes_[size_t(i)]->setChecked(settings_.*TAutoCheck::SettingOf(TAutoCheck::TRule(i)));
  }
}

void TAutoCheckPage::UpdateAdvancedButton() {
  // A click on a checkable button also toggles it, which is why AdvancedButtonClick sets the state
  // again from the settings after the dialog.
  advancedButton_->setChecked(TAutoCheck::AnyExclusionActive(settings_));
}

void TAutoCheckPage::AdvancedButtonClick() {
  // The dialog works on settings_ directly, parented to the top-level window.
  TExcludeForm exclude(settings_, window());
  ExecDialog(exclude);
  UpdateAdvancedButton();
}

void TAutoCheckPage::SetPerformEnabled(bool enabled) {
  performButton_->setEnabled(enabled);
}

void TAutoCheckPage::ChooseDestination() {
  // Whatever ends up in the line edit reaches MoveToFolder through its textChanged handler.
  PickFolderInto(*moveToFolder_, "Select target folder");
}

}  // namespace sonvera::ui
