#pragma once

#include <QIcon>
#include <QWidget>

class QAbstractButton;
class QComboBox;
class QDoubleSpinBox;
class QPushButton;

namespace sonvera {
class TSession;
class TSettings;
}  // namespace sonvera

namespace sonvera::ui {

// The "Scan" panel: the compare method, the similarity, the cache (with "Delete cache file"),
// what happens after the scan, and the big Start/Stop button. Each control stores its setting
// as it changes; the cache box goes through the session's cache selection.
class TScanSettingsPanel : public QWidget {
  Q_OBJECT

 public:
  TScanSettingsPanel(TSettings& settings, TSession& session, QWidget* parent = nullptr);

  // Enables what the chosen method uses; store: keep it as the setting ("FindMode").
  void ApplyCompareMethod(bool store);
  // The cache list from the cache folder, and the one selected.
  void FillCacheList();
  void ShowCacheItems();
  void DeleteCacheButtonClick();
  // The button shows start or stop.
  void ShowStartStop(const QString& text, const QIcon& icon);
  // The words of the after-scan choice ("Save project and Shutdown Computer").
  QString AfterScanText() const;
  // During a scan all but the Start/Stop button are greyed.
  void SetIdle(bool idle);

 signals:
  void ScanButtonClicked();
  // "100% Identical Files" keeps the older or newer copy: turn on the older-files rule.
  void DateRuleNeeded();
  // Leaving "100% Identical Files" brought the user's Auto Check rules back.
  void RulesRestored();

 private:
  TSettings& settings_;
  TSession& session_;
  QComboBox* compareMethod_ = nullptr;
  QDoubleSpinBox* similarity_ = nullptr;
  QComboBox* cacheBox_ = nullptr;
  QAbstractButton* deleteCache_ = nullptr;
  QComboBox* afterScan_ = nullptr;
  QPushButton* scanButton_ = nullptr;
};

}  // namespace sonvera::ui
