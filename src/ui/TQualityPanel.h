#pragma once

#include <QGroupBox>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/FileQuality.h"

namespace sonvera {
class TFileRecord;
}

namespace sonvera::ui {

class TSpectrogramView;
class TResultsPanel;

// The "Spectrogram" box of the Preview tab, and the true quality of files measured after a
// scan. Shows the selected file's spectrogram, or two files of one group one above the other;
// measures, in the background, the grouped files whose quality the load did not measure
// (cached before it existed, or scanned by another method) and keeps what it finds in the
// cache. Every decode runs on its own worker thread; the window thread only paints.
class TQualityPanel : public QGroupBox {
  Q_OBJECT

 public:
  explicit TQualityPanel(QWidget* parent = nullptr);
  ~TQualityPanel() override;

  // The files to picture (the first two; a second only from the first's group).
  void ShowRecords(const std::vector<TFileRecord*>& records);
  // Measures these files' quality when it is not known yet, in order, keeping it in the cache
  // whose index file is cacheIndex ("" for none).
  void MeasureMissing(const std::vector<TFileRecord*>& records, const std::string& cacheIndex);
  // The records are about to go: nothing of them is shown or measured any more.
  void Forget();
  // Follows the results: pictures the selected rows; before the rows change nothing of the old
  // ones is used; after, the rows whose quality is not known are measured (kept in the cache
  // cacheIndex() names) and shown as they arrive.
  // Nothing is measured in the background while measure() says no.
  void Follow(TResultsPanel& results, std::function<std::string()> cacheIndex,
              std::function<bool()> measure);
  // Waits until every queued measurement has arrived (tests).
  bool WaitIdle(int timeoutMs);

  TSpectrogramView& View(int i) const { return *views_[size_t(i)]; }
  // As tall as two pictures need, so that a second file never squeezes them.
  QSize minimumSizeHint() const override;

 signals:
  // A record's quality became known (its row shows it now).
  void QualityChanged(TFileRecord* record);

 private:
  struct TJob {
    uint64_t Generation = 0;
    int Slot = -1;  // the view to picture in; -1: quality only
    TFileRecord* Record = nullptr;
    std::string Path;
    int64_t Size = 0;
    int32_t Date = 0;
  };
  struct TStore {
    std::string Path;
    int64_t Size;
    int32_t Date;
    TQuality Quality;
  };
  void Run(std::stop_token stop);
  static void Store(const std::string& cacheIndex, const std::vector<TStore>& batch);
  void Deliver(const TJob& job, const audio::TFileSound& sound);
  void StoreFound();

  std::vector<TSpectrogramView*> views_;
  std::mutex lock_;
  std::condition_variable_any wake_;
  std::deque<TJob> pictures_, measures_;                            // guarded by lock_
  std::deque<std::pair<std::string, std::vector<TStore>>> stores_;  // guarded by lock_
  std::vector<TStore> found_;                                       // window thread only
  std::string cacheIndex_;
  uint64_t generation_ = 0;
  int inFlight_ = 0;  // jobs queued or running, window thread only
  std::jthread worker_;
};

}  // namespace sonvera::ui
