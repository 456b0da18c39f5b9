#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QWidget;

namespace sonvera {
class TDFinder;
class TSession;
class TSettings;
}  // namespace sonvera

namespace sonvera::ui {

// What the "After scan" choice does: checked before a scan starts; at the end of a finished
// scan the autosave, then the summary (choices 0 and 1) or the countdown to the chosen action,
// and a desktop notification when the window is not the one in front.
class TAfterScan : public QObject {
  Q_OBJECT

 public:
  // choiceText: the words of the current choice, as the scan panel shows them.
  TAfterScan(TSession& session, const TSettings& settings, std::function<QString()> choiceText,
             QWidget& owner);

  // False (after saying why) when the system does not allow the choice.
  bool AllowedToStart();
  // A scan ended without being stopped: its results are shown.
  void ScanFinished();
  // The length of the countdown's seconds (tests shorten it).
  void SetCountdownTick(int ms) { tickMs_ = ms; }

 signals:
  // The autosave put the project on the recent list.
  void RecentChanged();
  // "Save project and close application" ran out: the window closes.
  void CloseRequested();

 private:
  TSession& session_;
  const TSettings& settings_;
  std::function<QString()> choiceText_;
  QWidget& owner_;
  int tickMs_ = 1000;
};

}  // namespace sonvera::ui
