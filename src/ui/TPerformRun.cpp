/*
 * Runs a Perform on a worker thread while the main thread drives a progress box. The worker writes
 * the current file and copy progress into a shared TProgress through two callbacks and reads the
 * cancel flag from it. A 100 ms timer on the main thread reads the same object to update the box.
 * A local event loop keeps the window's events running until the worker posts its quit. The thread
 * is then joined and its outcomes are returned.
 */
#include "ui/TPerformRun.h"

#include <QEventLoop>
#include <QProgressDialog>
#include <QTimer>

#include <atomic>
#include <memory>
#include <thread>

#include "base/PathParts.h"

namespace sonvera::ui {
namespace {

// Each file gets 1000 steps of the bar, so progress inside one large copy still moves it.
constexpr int kStepsPerFile = 1000;

// What the worker tells the window, read by its timer.
struct TProgress {
  std::atomic<size_t> Index{0};
  std::atomic<uint64_t> Done{0}, Total{0};
  std::atomic<bool> Cancel{false};
};

}  // namespace

std::vector<TFileOutcome> TPerformRun::Run(const TPerformRequest& request,
                                           const std::vector<std::string>& paths,
                                           const QString& doing,
                                           const TFileOperations::TGuard& guard,
                                           TActionJournal* journal) {
  QProgressDialog box(doing, "Cancel", 0, int(paths.size()) * kStepsPerFile, owner_);
  box.setObjectName("PerformProgress");
  box.setWindowTitle("Perform");
  box.setWindowModality(Qt::WindowModal);
  box.setMinimumDuration(300);
  box.setAutoClose(false);
  box.setAutoReset(false);
  auto progress = std::make_shared<TProgress>();
  // The TProgress is shared so that this connection, the worker and its copy callback all hold the
  // same flags; setting Cancel makes both callbacks answer false.
  QObject::connect(&box, &QProgressDialog::canceled, [progress] { progress->Cancel = true; });
  const auto show = [&] {
    if (box.wasCanceled()) progress->Cancel = true;  // also a cancel without the button
    const size_t index = progress->Index;
    if (index >= paths.size()) return;
    const uint64_t total = progress->Total;
    // Each file owns a band of 1000 steps and the copy fraction fills it, held below the band's
    // end until the next file starts. For example, with 3 paths, file index 1 and 50 of 200 bytes
    // copied, within is 250 and the bar shows 1250 of 3000.
    const int within = total == 0 ? 0 : int(progress->Done * kStepsPerFile / total);
    box.setLabelText(doing + "\n" + QString::fromStdString(std::string(NamePart(paths[index]))));
    box.setValue(int(index) * kStepsPerFile + std::min(within, kStepsPerFile - 1));
  };
  QTimer timer;
  timer.setInterval(100);
  QObject::connect(&timer, &QTimer::timeout, show);

  QEventLoop loop;
  std::atomic<bool> finished{false};
  std::vector<TFileOutcome> outcomes;
  std::thread worker([&, progress] {
    TFileOperations operations(calls_);
    operations.SetCopyProgress([progress](uint64_t done, uint64_t total) {
      progress->Done = done;
      progress->Total = total;
      return !progress->Cancel;
    });
    try {
      outcomes = operations.PerformAll(
          request, paths,
          [progress](size_t index, size_t) {
            // Copy progress is reset at each new file, so the band starts empty until the first
            // copy callback arrives.
            progress->Done = 0;
            progress->Total = 0;
            progress->Index = index;
            return !progress->Cancel;
          },
          guard, journal);
    } catch (const std::exception& e) {
      failure_ = e.what();  // read after the join
    }
    finished = true;
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  timer.start();
  show();
  // The check skips the loop when the worker is already done. If the worker finishes after the
  // check, its queued quit waits until exec starts, so the loop still ends.
  if (!finished) loop.exec();
  worker.join();
  timer.stop();
  box.setValue(box.maximum());
  return outcomes;
}

}  // namespace sonvera::ui
