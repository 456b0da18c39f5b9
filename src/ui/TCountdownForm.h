#pragma once

#include <QDialog>

class QLabel;
class QTimer;

namespace sonvera::ui {

// The countdown before an after-scan action ("Warning"): 30 seconds shown as they pass, then
// the action is checked again and carried out (log off, stand-by, hibernate, power off through
// the desktop's tools; closing the program is the window's), and the dialog ends with OK.
// Cancel stops it. When the check fails at the end the dialog stays, at 0, until Cancel.
class TCountdownForm : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kSeconds = 30;

  // tickMs: the length of a "second" (tests shorten it).
  TCountdownForm(int afterScan, const QString& choiceText, QWidget* parent = nullptr,
                 int tickMs = 1000);

  int Remaining() const { return remaining_; }
  QString Text() const;

 private:
  void Tick();
  void Show();

  int afterScan_;
  QString choiceText_;
  int remaining_ = kSeconds;
  QLabel* label_;
  QTimer* timer_;
};

}  // namespace sonvera::ui
