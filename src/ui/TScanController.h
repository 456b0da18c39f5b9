#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <string>

#include "engine/TFolderWalker.h"
#include "engine/TPauseGate.h"

class QProgressBar;
class QWidget;

namespace sonvera {
class TDFinder;
class TDFinderThread;
class TSettings;
}  // namespace sonvera

namespace sonvera::ui {

class TSimpleTimer;

// A running scan seen from the window: the scan thread, the pause gate, the scan's reports
// carried over to the window's thread, and the progress shown every 100 ms. The only code that
// raises or clears the abort flag.
class TScanController : public QObject {
  Q_OBJECT

 public:
  TScanController(TDFinder& finder, const TSettings& settings, QProgressBar& bar, QWidget& owner);
  ~TScanController() override;

  // Scans the finder's folders into the cache named ("" for none).
  void Start(const std::string& cacheName);
  // "Stop Scan": after the question, the scan stops at its next check and ends as usual.
  void RequestStop();
  // "Pause" / "Resume": pausing waits (the window still working) until the scan holds.
  void PauseOrResume();
  // The window closes during a scan: it is stopped and waited for, its end not reported.
  void StopAndWait();
  // After the window has dealt with the end of a scan (or a stop it waited for).
  void Done();

  bool Running() const { return thread_ != nullptr; }
  bool Paused() const { return paused_; }
  bool Aborted() const;
  TPauseGate& Gate() { return gate_; }
  // Shows where the scan is (the timer's tick; also at the end).
  void ShowProgress();
  void ResetBar();

 signals:
  void StatusText(const QString& text);
  void Caption(const QString& text);
  void Error(const QString& text);
  void PausedChanged(bool paused);
  // The scan thread ended and was joined; the results are the finder's.
  void Finished();
  // After every progress display (the responsiveness benchmark counts them).
  void ProgressShown();

 private:
  class TReports;

  void ThreadEnded();

  TDFinder& finder_;
  const TSettings& settings_;
  QProgressBar& bar_;
  QWidget& owner_;
  TFolderWalker findFile_;
  TPauseGate gate_;
  std::unique_ptr<TReports> reports_;
  std::unique_ptr<TDFinderThread> thread_;
  TSimpleTimer* timer_ = nullptr;
  bool paused_ = false;
};

}  // namespace sonvera::ui
