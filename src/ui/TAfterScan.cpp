/*
 * Carries out the "After scan" setting around a scan. AllowedToStart runs before a scan and checks
 * that the system permits the chosen action. ScanFinished runs after a completed scan: it notifies
 * the desktop when the window is not active, autosaves unless results are only displayed, then
 * shows either the summary dialog or a countdown whose acceptance can ask the window to close. The
 * session, settings and owner are held by reference, so they must outlive this object, which Qt
 * parents to the owner.
 */
#include "ui/TAfterScan.h"

#include <QWidget>

#include "base/ProgramValues.h"
#include "engine/TFolderWalker.h"
#include "persist/TSettings.h"
#include "session/AfterScan.h"
#include "session/TSession.h"
#include "ui/MessageBoxes.h"
#include "ui/PlatformTools.h"
#include "ui/TCountdownForm.h"
#include "ui/TScanSummaryForm.h"

namespace sonvera::ui {
namespace {

// Adapts the platform tools' power check to the callback that AfterScanProblem takes, so the check
// always asks whichever tools are currently set.
bool CanDo(TSystemAction action) {
  return PlatformTools().CanPower(action);
}

}  // namespace

TAfterScan::TAfterScan(TSession& session, const TSettings& settings,
                       std::function<QString()> choiceText, QWidget& owner)
    : QObject(&owner),
      session_(session),
      settings_(settings),
      choiceText_(std::move(choiceText)),
      owner_(owner) {}

bool TAfterScan::AllowedToStart() {
  const std::string problem = AfterScanProblem(settings_.AfterScan, CanDo);
  if (problem.empty()) return true;
  ErrorBox(QString::fromStdString(problem), &owner_);
  return false;
}

void TAfterScan::ScanFinished() {
  const TDFinder& finder = session_.Finder();
  int files = 0;
  // Counts the files over all groups; for example, groups of 2 and 3 files give 5.
  for (const auto& group : finder.Groups()) files += int(group->size());
  // Whoever is not looking at the window hears of it from the desktop.
  if (!owner_.isActiveWindow())
    PlatformTools().Notify(QString::fromStdString(ProductName()),
                           QString("Scan finished. %1 duplicate groups found, %2 files.")
                               .arg(finder.Groups().size())
                               .arg(files));
  // Every choice except only displaying the results saves the project first. A failed save is
  // reported, but the summary or countdown still follows.
  if (settings_.AfterScan != asDisplayResults) {
    try {
      session_.AutoSave();
      emit RecentChanged();
    } catch (const std::exception& e) {
      ErrorBox(QString::fromStdString(e.what()), &owner_);
    }
  }
  // Choices whose values are below asSaveAndClose show the summary and stop there; the rest are
  // unattended and go on to the countdown.
  if (settings_.AfterScan < asSaveAndClose) {
    TScanSummaryForm summary(int(finder.Groups().size()), files, finder.Skipped, &owner_,
                             TFolderWalker::UnscannedLine(finder.Unscanned), finder.ShortFiles);
    ExecDialog(summary);
    return;
  }
  // Unattended: the countdown, then the action (closing the program is the window's).
  TCountdownForm countdown(settings_.AfterScan, choiceText_(), &owner_, tickMs_);
  // Only an accepted countdown under asSaveAndClose asks the window to close; for any other choice
  // this method does nothing more after the dialog.
  if (ExecDialog(countdown) == QDialog::Accepted && settings_.AfterScan == asSaveAndClose)
    emit CloseRequested();
}

}  // namespace sonvera::ui
