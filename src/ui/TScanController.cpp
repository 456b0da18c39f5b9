/*
 * Runs one scan at a time on a TDFinderThread and sends its reports to the window's thread through
 * queued calls. It polls the finder every 100 ms and shows the progress through TProgressView.
 * Start creates the thread. RequestStop and PauseOrResume act on the stop source and the pause
 * gate. The thread's end comes back as ThreadEnded, which joins it and emits Finished, and Done
 * clears the abort flag afterwards. StopAndWait detaches the reports and joins the thread, so no
 * Finished follows.
 */
#include "ui/TScanController.h"

#include <QCoreApplication>
#include <QProgressBar>

#include <atomic>

#include "base/ProgramValues.h"
#include "engine/IScanReports.h"
#include "engine/TDFinderThread.h"
#include "persist/TSettings.h"
#include "results/TDFinder.h"
#include "session/TProgressView.h"
#include "ui/MessageBoxes.h"
#include "ui/TSimpleTimer.h"

namespace sonvera::ui {
namespace {

constexpr const char* kStopQuestion = "Do you want to stop the current operation?";

}  // namespace

// The scan's reports, carried over to the window's thread. Detached when the window stops
// waiting for the scan, so that its end no longer reaches the window.
class TScanController::TReports : public IScanReports {
 public:
  // Each report runs on the scan thread and queues a lambda with c_ as its context, so the lambda
  // runs on the controller's thread.
  explicit TReports(TScanController& controller) : c_(&controller) {}
  void Detach() { detached_ = true; }

  void ProgressRange(int maximum, int position) override {
    QMetaObject::invokeMethod(
        c_,
        [c = c_, maximum, position] {
          // A negative maximum is clamped to 0.
          c->bar_.setRange(0, std::max(maximum, 0));
          c->bar_.setValue(position);
        },
        Qt::QueuedConnection);
  }
  void StatusText(const std::string& text) override {
    QMetaObject::invokeMethod(
        c_, [c = c_, t = QString::fromStdString(text)] { emit c->StatusText(t); },
        Qt::QueuedConnection);
  }
  void ErrorBox(const std::string& message) override {
    QMetaObject::invokeMethod(
        c_, [c = c_, t = QString::fromStdString(message)] { emit c->Error(t); },
        Qt::QueuedConnection);
  }
  void Terminated() override {
    // After StopAndWait nothing is queued, so ThreadEnded never sees that scan's end.
    if (detached_) return;
    QMetaObject::invokeMethod(
        c_, [c = c_] { c->ThreadEnded(); }, Qt::QueuedConnection);
  }

 private:
  TScanController* c_;
  // It is atomic because Detach runs on the window's thread while Terminated runs on the scan
  // thread.
  std::atomic<bool> detached_{false};
};

TScanController::TScanController(TDFinder& finder, const TSettings& settings, QProgressBar& bar,
                                 QWidget& owner)
    : QObject(&owner),
      finder_(finder),
      settings_(settings),
      bar_(bar),
      owner_(owner),
      reports_(std::make_unique<TReports>(*this)) {
  // The timer calls ShowProgress every 100 ms once Start enables it.
  timer_ = new TSimpleTimer(
      100, [this](TSimpleTimer&) { ShowProgress(); }, this);
}

TScanController::~TScanController() {
  // The destructor stops and joins a running scan before its members go.
  if (thread_) StopAndWait();
}

bool TScanController::Aborted() const {
  return finder_.Stop.stop_requested();
}

void TScanController::Start(const std::string& cacheName) {
  if (thread_) return;
  ResetBar();
  findFile_.Recurse = settings_.Recurse;
  settings_.FillExtensionMasks(findFile_.Filters);
  paused_ = false;
  // A fresh stop source clears any stop requested during the last scan.
  finder_.Stop = std::stop_source();
  finder_.Phase = spListing;  // no tick may show the last scan's end
  // Each scan gets its own reports object, so a detached one from a stopped scan is never reused;
  // its thread was already joined.
  reports_ = std::make_unique<TReports>(*this);
  thread_ =
      std::make_unique<TDFinderThread>(finder_, settings_, findFile_, cacheName, *reports_, gate_);
  thread_->Start();
  timer_->SetEnabled(true);
}

void TScanController::RequestStop() {
  if (!thread_ || finder_.Stop.stop_requested()) return;
  if (!Confirm(kStopQuestion, &owner_)) return;
  // Confirm runs an event loop, so ThreadEnded may have reset thread_ while the question was open.
  if (!thread_) return;  // it ended while the question was open
  finder_.Stop.request_stop();
  // A paused scan waits at the gate, so it is let through in order to see the stop.
  if (paused_) gate_.Resume();
  emit StatusText("Aborted by user...");
}

void TScanController::PauseOrResume() {
  if (!thread_) return;
  if (!paused_) {
    gate_.Pause();
    timer_->SetEnabled(false);
    // Wait (the window still working) until the scan really holds at the gate, or has ended.
    while (thread_ && gate_.Holding() == 0)
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    // If the scan ended while this waited, paused_ stays false and no PausedChanged is sent.
    if (!thread_) return;
    paused_ = true;
  } else {
    paused_ = false;
    gate_.Resume();
    timer_->SetEnabled(true);
  }
  emit PausedChanged(paused_);
}

void TScanController::ShowProgress() {
  TProgressView::TInput in;
  in.Aborted = finder_.Stop.stop_requested();
  in.Phase = finder_.Phase;
  in.Progress = finder_.Progress;
  in.FileCount = finder_.FileCount;
  // A negative count is shown as 0.
  in.ListedFiles = size_t(std::max(finder_.ListedFiles.load(), 0));
  in.BarMaximum = bar_.maximum();
  const TProgressView view = TProgressView::For(in, AppTitle());
  // Each part of the view is optional, and only the parts it sets are applied.
  if (view.BarMaximum) bar_.setRange(0, *view.BarMaximum);
  if (view.BarPosition) bar_.setValue(*view.BarPosition);
  if (view.StatusText) emit StatusText(QString::fromStdString(*view.StatusText));
  if (view.Caption) emit Caption(QString::fromStdString(*view.Caption));
  emit ProgressShown();
}

void TScanController::ResetBar() {
  bar_.setRange(0, 100);
  bar_.setValue(0);
}

void TScanController::ThreadEnded() {
  if (!thread_) return;  // a scan the window stopped waiting for
  timer_->SetEnabled(false);
  // Terminated is the thread's last report, so this join returns promptly.
  thread_->Join();  // its last act was to report the end
  thread_.reset();
  // A scan that ends while paused is reported as resumed, after the gate is opened.
  const bool wasPaused = paused_;
  paused_ = false;
  gate_.Resume();
  ResetBar();
  if (wasPaused) emit PausedChanged(false);
  emit Finished();
}

void TScanController::StopAndWait() {
  if (!thread_) return;
  // Detaching comes first, so the Terminated this stop causes queues no ThreadEnded.
  reports_->Detach();
  finder_.Stop.request_stop();
  gate_.Resume();
  thread_->Join();
  thread_.reset();
  paused_ = false;
  timer_->SetEnabled(false);
}

void TScanController::Done() {
  // A fresh stop source clears the abort flag that Aborted() reads.
  finder_.Stop = std::stop_source();
}

}  // namespace sonvera::ui
