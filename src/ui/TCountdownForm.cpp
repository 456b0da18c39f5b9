/*
 * Counts down kSeconds ticks in a label, then carries out the after-scan action and closes with
 * OK. The constructor writes the first text and starts the timer. Each Tick lowers remaining_ and
 * redraws through Show. At zero it stops the timer, checks the action again and asks the desktop's
 * tools to carry it out. Cancel rejects the dialog, and rejecting also stops the timer.
 */
#include "ui/TCountdownForm.h"

#include "ui/MessageBoxes.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "session/AfterScan.h"
#include "ui/PlatformTools.h"

namespace sonvera::ui {

TCountdownForm::TCountdownForm(int afterScan, const QString& choiceText, QWidget* parent,
                               int tickMs)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      afterScan_(afterScan),
      choiceText_(choiceText) {
  setObjectName("ShutForm");
  setWindowTitle("Warning");
  auto* layout = new QVBoxLayout(this);
  label_ = new QLabel;
  label_->setObjectName("ShutLabel");
  label_->setWordWrap(true);
  label_->setAlignment(Qt::AlignCenter);
  layout->addWidget(label_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel);
  buttons->setCenterButtons(true);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  timer_ = new QTimer(this);
  timer_->setObjectName("ShutTimer");
  timer_->setInterval(tickMs);
  connect(timer_, &QTimer::timeout, this, &TCountdownForm::Tick);
  connect(this, &QDialog::rejected, timer_, &QTimer::stop);
  // Drawn before the first tick so the label reads the full count at once.
  Show();
  timer_->start();
  setMinimumWidth(360);
}

QString TCountdownForm::Text() const {
  return label_->text();
}

void TCountdownForm::Show() {
  label_->setText(
      QString::fromStdString(CountdownText(afterScan_, choiceText_.toStdString(), remaining_)));
}

namespace {

// PowerOff, and any value outside the listed cases, falls through to "shut down".
const char* ActionVerb(TSystemAction action) {
  switch (action) {
    case TSystemAction::LogOff:
      return "log off";
    case TSystemAction::StandBy:
      return "stand by";
    case TSystemAction::Hibernate:
      return "hibernate";
    case TSystemAction::PowerOff:
      break;
  }
  return "shut down";
}

}  // namespace

void TCountdownForm::Tick() {
  // Clamped, so the count never shows below 0.
  remaining_ = std::max(remaining_ - 1, 0);
  Show();
  if (remaining_ > 0) return;
  timer_->stop();
  // Checked again: a permission may have gone meanwhile. Then it stays until Cancel.
  const auto can = [](TSystemAction action) { return PlatformTools().CanPower(action); };
  if (!AfterScanProblem(afterScan_, can).empty()) return;
  TSystemAction action{};
  QString why;
  // When afterScan_ maps to no system action, nothing is asked of the system and the dialog still
  // ends with OK. Otherwise a non-empty answer from Power is the reason the action failed.
  if (SystemActionOf(afterScan_, action)) why = PlatformTools().Power(action);
  accept();
  // The scan's end is not left waiting for an action that will never come, unsaid.
  if (!why.isEmpty())
    ErrorBox("The system did not " + QString(ActionVerb(action)) + ": " + why, parentWidget());
}

}  // namespace sonvera::ui
