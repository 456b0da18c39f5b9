/*
 * One worker thread decodes files for the window. ShowRecords and MeasureMissing queue jobs under
 * lock_ and wake it; Run takes pending cache stores first, then picture jobs before measure jobs,
 * and posts each result back to the window thread as a queued call to Deliver. Deliver sets a
 * newly known quality on its record, paints the job's view, and collects the quality in found_,
 * which StoreFound passes back to the worker in batches for Store to write into the cache.
 * generation_ ties jobs to the current records, and inFlight_ counts jobs still to be delivered.
 */
#include "ui/TQualityPanel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QTableView>
#include <QVBoxLayout>

#include "results/TDFinder.h"
#include "store/TFileRecord.h"
#include "store/TStorage.h"
#include "ui/PathText.h"
#include "ui/TDupGridModel.h"
#include "ui/TResultsPanel.h"
#include "ui/TSpectrogramView.h"

namespace sonvera::ui {
namespace {

constexpr size_t kStoreEvery = 200;  // measured qualities kept in the cache in batches

const char* const kChoose = "Select a file to see its sound.";

}  // namespace

TQualityPanel::TQualityPanel(QWidget* parent) : QGroupBox("Spectrogram", parent) {
  auto* layout = new QVBoxLayout(this);
  for (int i = 0; i < 2; ++i) {
    views_.push_back(new TSpectrogramView(this));
    views_.back()->setObjectName(QString("Spectrogram%1").arg(i + 1));
    layout->addWidget(views_.back(), 1);
  }
  views_[0]->ShowText(kChoose);
  views_[1]->hide();
  // worker_ is declared last, so the lock, queues and condition variable the thread waits on are
  // constructed before it starts.
  worker_ = std::jthread([this](std::stop_token stop) { Run(stop); });
}

QSize TQualityPanel::minimumSizeHint() const {
  QSize hint = QGroupBox::minimumSizeHint();
  // While the second view is hidden its height and the spacing are added anyway, so the box keeps
  // room for two pictures.
  if (views_[1]->isHidden())
    hint.rheight() += views_[1]->minimumSizeHint().height() + layout()->spacing();
  return hint;
}

TQualityPanel::~TQualityPanel() {
  worker_.request_stop();
  wake_.notify_all();
  worker_.join();  // before the members the worker reads go
}

void TQualityPanel::ShowRecords(const std::vector<TFileRecord*>& records) {
  std::vector<TFileRecord*> shown;
  // At most two records pass: the first non-null one, and then only a later one of its group. Rows
  // from groups 3, 5, 3 show the first and the third.
  for (TFileRecord* r : records)
    if (r != nullptr && (shown.empty() || (shown.size() == 1 && r->Group == shown[0]->Group)))
      shown.push_back(r);
  for (size_t i = 0; i < views_.size(); ++i) {
    // The first view stays visible even with nothing selected, to carry the prompt text.
    views_[i]->setVisible(i == 0 || i < shown.size());
    if (i >= shown.size()) views_[i]->ShowText(kChoose);
  }
  std::lock_guard hold(lock_);
  // Picture jobs still queued are dropped and uncounted; one the worker already took is still
  // delivered into its slot.
  inFlight_ -= int(pictures_.size());
  pictures_.clear();  // only the latest selection matters
  for (size_t i = 0; i < shown.size(); ++i) {
    const TFileRecord& r = *shown[i];
    views_[i]->ShowText("Reading " + PathToQString(r.FileName) + "...");
    // Path, size and date are copied into the job now, so the worker never reads the record
    // itself.
    pictures_.push_back({generation_, int(i), shown[i], r.FullPath(), r.FileSize, r.FileDate});
    ++inFlight_;
  }
  wake_.notify_all();
}

void TQualityPanel::MeasureMissing(const std::vector<TFileRecord*>& records,
                                   const std::string& cacheIndex) {
  cacheIndex_ = cacheIndex;
  std::lock_guard hold(lock_);
  for (TFileRecord* r : records)
    if (r != nullptr && !r->Quality.Measured()) {
      // Slot -1 means no view: MeasureFile is asked for quality only, and Deliver paints nothing.
      measures_.push_back({generation_, -1, r, r->FullPath(), r->FileSize, r->FileDate});
      ++inFlight_;
    }
  wake_.notify_all();
}

void TQualityPanel::Forget() {
  // Flushed before the generation changes, under the cache index the qualities were measured for.
  StoreFound();  // what was measured is still true of those files
  std::lock_guard hold(lock_);
  ++generation_;  // results of the old records that are on their way are dropped
  inFlight_ -= int(pictures_.size() + measures_.size());
  pictures_.clear();
  measures_.clear();
  for (size_t i = 0; i < views_.size(); ++i) {
    views_[i]->ShowText(kChoose);
    views_[i]->setVisible(i == 0);
  }
}

void TQualityPanel::Follow(TResultsPanel& results, std::function<std::string()> cacheIndex,
                           std::function<bool()> measure) {
  // The selection settles after the current row moves (Shift+Down, Ctrl+click).
  connect(results.View().selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this, &results] { ShowRecords(results.SelectedRecords()); });
  connect(this, &TQualityPanel::QualityChanged, &results, [&results] {
    results.View().viewport()->update();
    results.FitColumnsSoon();  // a verdict may be wider than the column
  });
  const TDupGridModel& model = results.Model();
  // Forget runs while the old records still exist; the modelReset handler below then queues the
  // new rows.
  connect(&model, &QAbstractItemModel::modelAboutToBeReset, this, &TQualityPanel::Forget);
  connect(&model, &QAbstractItemModel::modelReset, this,
          [this, &model, cacheIndex = std::move(cacheIndex), measure = std::move(measure)] {
            // measure() is asked at each reset, so switching it off stops only later batches, not
            // jobs already queued.
            if (!measure()) return;
            std::vector<TFileRecord*> rows;
            for (int row = 0; row < model.rowCount(); ++row) rows.push_back(model.RecordAt(row));
            if (!rows.empty()) MeasureMissing(rows, cacheIndex());
          });
}

bool TQualityPanel::WaitIdle(int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  // Deliver arrives as queued calls on this thread, so without processing events inFlight_ could
  // never fall to zero.
  while (inFlight_ > 0 && timer.elapsed() < timeoutMs)
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  return inFlight_ == 0;
}

void TQualityPanel::Run(std::stop_token stop) {
  for (;;) {
    TJob job;
    std::pair<std::string, std::vector<TStore>> store;
    {
      std::unique_lock hold(lock_);
      wake_.wait(hold, stop,
                 [this] { return !stores_.empty() || !pictures_.empty() || !measures_.empty(); });
      // Stores are taken even after a stop request, so found qualities reach the cache before the
      // thread returns; queued pictures and measures are abandoned.
      if (!stores_.empty()) {  // kept even when the window closes
        store = std::move(stores_.front());
        stores_.pop_front();
      } else if (stop.stop_requested()) {
        return;
      } else {
        // Picture jobs go before background measures, so the selected file shows without waiting
        // for the whole result list.
        std::deque<TJob>& queue = pictures_.empty() ? measures_ : pictures_;  // pictures first
        job = std::move(queue.front());
        queue.pop_front();
      }
    }
    if (!store.second.empty()) {
      Store(store.first, store.second);
      continue;
    }
    const audio::TFileSound sound =
        audio::MeasureFile(job.Path, job.Slot >= 0, [&] { return stop.stop_requested(); });
    // A result cut short by the stop is never delivered; the loop goes back to drain stores and
    // then returns.
    if (stop.stop_requested()) continue;  // stores still waiting go first
    QMetaObject::invokeMethod(
        this, [this, job, sound] { Deliver(job, sound); }, Qt::QueuedConnection);
  }
}

void TQualityPanel::Deliver(const TJob& job, const audio::TFileSound& sound) {
  if (job.Generation != generation_) return;  // the record is gone
  --inFlight_;
  TFileRecord& record = *job.Record;
  // A known quality is never overwritten, and a failed measurement leaves the record as it is.
  if (!record.Quality.Measured() && sound.Quality.Measured()) {
    record.Quality = sound.Quality;
    found_.push_back({record.PlainFullPath(), job.Size, job.Date, sound.Quality});
    emit QualityChanged(&record);
  }
  if (job.Slot >= 0) {
    TSpectrogramView& view = *views_[size_t(job.Slot)];
    if (!sound.Error.empty())
      view.ShowText("This file cannot be decoded (" + QString::fromStdString(sound.Error) + ").");
    else
      view.ShowPicture(PathToQString(record.FileName),
                       QString::fromStdString(QualityText(sound.Quality)), sound.Spectrogram,
                       sound.Quality);
  }
  bool idle = false;
  {
    std::lock_guard hold(lock_);
    idle = measures_.empty();
  }
  // Batches go out at 200 and whenever no measure job is left: 450 new qualities are stored as
  // 200, 200 and the final 50.
  if (found_.size() >= kStoreEvery || idle) StoreFound();
}

void TQualityPanel::StoreFound() {
  // Without a cache index the qualities are dropped; they stay on the records only.
  if (!found_.empty() && !cacheIndex_.empty()) {
    std::lock_guard hold(lock_);
    stores_.emplace_back(cacheIndex_, std::move(found_));
    wake_.notify_all();
  }
  found_.clear();
}

void TQualityPanel::Store(const std::string& cacheIndex, const std::vector<TStore>& batch) {
  // Only while no scan has the cache open: a scan keeps its own copy of the quality file and
  // would write over what is added here (the files are measured again next time).
  TMutexLock hold(program::CacheLock);
  // Skipping the write leaves those files unmeasured in the cache, to be measured again next time.
  if (TOpenCache::OpenCount() > 0) return;
  try {
    TStorage cache;
    cache.Open(cacheIndex);
    for (const TStore& s : batch) cache.StoreQuality(s.Path, s.Size, s.Date, s.Quality);
    cache.SaveQuality();
  } catch (const std::exception&) {
    // Measured again next time.
  }
}

}  // namespace sonvera::ui
