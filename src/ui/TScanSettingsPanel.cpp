/*
 * Builds the scan panel's form and ties each control to the shared TSettings and to the session's
 * cache list. The constructor first loads the controls from the settings. It then connects them,
 * so only later edits write back. ApplyCompareMethod enables the controls that the current method
 * uses, and signals when the identical-files method is entered or left. FillCacheList refreshes
 * the session's cache list, and ShowCacheItems copies it into the box without firing selection
 * changes. SetIdle greys everything except the start button during a scan, and reapplies the
 * method's enabling afterwards.
 */
#include "ui/TScanSettingsPanel.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include "persist/TCompareMethod.h"
#include "persist/TSettings.h"
#include "session/TSession.h"
#include "ui/WindowParts.h"

namespace sonvera::ui {

TScanSettingsPanel::TScanSettingsPanel(TSettings& settings, TSession& session, QWidget* parent)
    : QWidget(parent), settings_(settings), session_(session) {
  auto* form = new QFormLayout(this);
  compareMethod_ = new QComboBox;
  compareMethod_->setObjectName("CompareMethod");
  compareMethod_->setAccessibleName("Method");
  compareMethod_->addItems({"Audio Compare", "100% Identical Files", "File Size (equal file sizes)",
                            "ID3 Title", "ID3 Artist", "ID3 Album"});
  form->addRow("Method:", compareMethod_);
  auto* similarityRow = new QHBoxLayout;
  similarity_ = new QDoubleSpinBox;
  similarity_->setObjectName("SimilaritySpinEdit");
  similarity_->setAccessibleName("Similarity");
  similarity_->setDecimals(1);
  // The minimum of 30 is lifted and restored below, while the panel loads the stored similarity.
  similarity_->setRange(30, 100);
  similarity_->setSingleStep(0.1);
  similarityRow->addWidget(similarity_);
  similarityRow->addWidget(new QLabel("% (or above)"));
  similarityRow->addStretch();
  form->addRow("Similarity:", similarityRow);
  auto* cacheRow = new QHBoxLayout;
  cacheBox_ = new QComboBox;
  cacheBox_->setObjectName("DBComboBox");
  cacheBox_->setAccessibleName("Cache");
  cacheRow->addWidget(cacheBox_, 1);
  auto* deleteCache = new QToolButton;
  deleteCache->setObjectName("DeleteCacheButton");
  deleteCache->setIcon(Icon("edit-delete", QStyle::SP_TrashIcon));
  deleteCache->setToolTip("Delete cache file");
  deleteCache->setAccessibleName("Delete cache file");
  deleteCache_ = deleteCache;
  cacheRow->addWidget(deleteCache);
  form->addRow("Cache: ", cacheRow);
  afterScan_ = new QComboBox;
  afterScan_->setObjectName("AfterScan");
  afterScan_->setAccessibleName("After scan");
  afterScan_->addItems({"Display Results", "Save project and display results",
                        "Save project and close application", "Save project and Logoff Computer",
                        "Save project and Stand-by Computer", "Save project and Hibernate Computer",
                        "Save project and Shutdown Computer"});
  form->addRow("After scan:", afterScan_);
  // The method and cache boxes may shrink to about 12 characters. The after-scan box keeps its
  // full width.
  ShrinkableComboBoxes({compareMethod_, cacheBox_});
  // Each choice is read whole; where the panel is narrow the box goes below its caption.
  afterScan_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  afterScan_->setSizePolicy(QSizePolicy::Expanding, afterScan_->sizePolicy().verticalPolicy());
  form->setRowWrapPolicy(QFormLayout::WrapLongRows);
  scanButton_ = new QPushButton(StartIcon(), "Start Scan");
  scanButton_->setObjectName("ScanButton");
  scanButton_->setIconSize(QSize(32, 32));
  scanButton_->setMinimumHeight(52);
  scanButton_->setCursor(Qt::PointingHandCursor);
  QFont bold = scanButton_->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() * 1.2);
  scanButton_->setFont(bold);
  connect(scanButton_, &QPushButton::clicked, this, &TScanSettingsPanel::ScanButtonClicked);
  form->addRow(scanButton_);

  // A stored value past the last choice falls back to "Display Results". For example, 9 with 7
  // items gives 0. The afterScan_ connection comes later, so this does not write back.
  afterScan_->setCurrentIndex(settings_.AfterScan < afterScan_->count() ? settings_.AfterScan : 0);
  {
    const QSignalBlocker block(similarity_);
    // A stored similarity below 30 shows as 30 once the minimum is restored. settings_.Similarity
    // keeps its stored value until the user edits it, because valueChanged is blocked and not yet
    // connected.
    similarity_->setRange(0, 100);
    similarity_->setValue(settings_.Similarity);
    similarity_->setMinimum(30);
    // ApplyCompareMethod does not run here, because its connection is made below. Enabling follows
    // a later call such as SetIdle(true).
    compareMethod_->setCurrentIndex(settings_.FindMode <= cmAlbum ? settings_.FindMode : 0);
  }
  connect(compareMethod_, &QComboBox::currentIndexChanged, this,
          [this] { ApplyCompareMethod(false); });
  connect(similarity_, &QDoubleSpinBox::valueChanged, this,
          [this](double value) { settings_.Similarity = float(value); });
  connect(cacheBox_, &QComboBox::currentIndexChanged, this, [this](int index) {
    session_.Caches().Select(index, settings_.CacheName, session_.Project().CacheName);
  });
  connect(deleteCache_, &QAbstractButton::clicked, this,
          &TScanSettingsPanel::DeleteCacheButtonClick);
  // An emptied box reports index -1, which is stored as 0.
  connect(afterScan_, &QComboBox::currentIndexChanged, this,
          [this](int index) { settings_.AfterScan = TAfterScan(std::max(index, 0)); });
}

// The box's row index is used directly as the method value. That is why the item order must match
// the cm values.
void TScanSettingsPanel::ApplyCompareMethod(bool store) {
  const int index = compareMethod_->currentIndex();
  // Leaves everything untouched for an index outside the methods, such as -1 when the box has no
  // current item.
  if (index < cmAudio || index > cmAlbum) return;
  if (store) settings_.FindMode = uint8_t(index);
  cacheBox_->setEnabled(index == cmAudio);
  deleteCache_->setEnabled(index == cmAudio);
  // Similarity is off only for the identical-files and file-size methods.
  similarity_->setEnabled(index == cmAudio || index == cmTitle || index == cmArtist ||
                          index == cmAlbum);
  // DateRuleNeeded is emitted only when EnterIdenticalMethod returns true. RulesRestored likewise
  // needs LeaveIdenticalMethod to return true, for any other method.
  if (index == cmIdentical) {
    if (settings_.EnterIdenticalMethod()) {
      emit DateRuleNeeded();
      settings_.MarkOlderFiles = true;  // also before the page listens
    }
  } else if (settings_.LeaveIdenticalMethod()) {
    emit RulesRestored();
  }
}

void TScanSettingsPanel::FillCacheList() {
  session_.Caches().Fill(settings_.CacheName, session_.Project().CacheName);
  ShowCacheItems();
}

// Signals are blocked so that clear() and each addItem do not call the session's Select with -1 or
// with transient indices.
void TScanSettingsPanel::ShowCacheItems() {
  const QSignalBlocker block(cacheBox_);
  cacheBox_->clear();
  for (const std::string& item : session_.Caches().Items())
    cacheBox_->addItem(QString::fromStdString(item));
  cacheBox_->setCurrentIndex(session_.Caches().Selected());
}

// Rebuilds the box from the session's list after the deletion, without a fresh Fill.
void TScanSettingsPanel::DeleteCacheButtonClick() {
  session_.Caches().DeleteSelected(session_.Project().CacheName);
  ShowCacheItems();
}

void TScanSettingsPanel::ShowStartStop(const QString& text, const QIcon& icon) {
  scanButton_->setText(text);
  scanButton_->setIcon(icon);
}

QString TScanSettingsPanel::AfterScanText() const {
  return afterScan_->currentText();
}

// EnableTree skips the button and its ancestors, so it stays usable as Stop. Re-enabling would
// also turn on the cache and similarity controls whatever the method is, so idle reapplies the
// method's enabling.
void TScanSettingsPanel::SetIdle(bool idle) {
  EnableTree(this, idle, scanButton_);
  scanButton_->setEnabled(true);
  if (idle) ApplyCompareMethod(false);
}

}  // namespace sonvera::ui
