#include "engine/TThreadPool.h"

#include <atomic>
#include <condition_variable>
#include <thread>

#include "platform/ThreadPriority.h"

namespace sonvera {
namespace {

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// State shared by the pool and its workers; it outlives the pool while an abandoned worker
// still runs.
struct TThreadPool::TCore {
  std::counting_semaphore<> FreeSignal{0};
  std::atomic<bool> Stop{false};
  mutable std::mutex FailureLock;
  std::string Failure;  // GUARDED_BY(FailureLock)

  void Failed(std::string why) {
    std::lock_guard lock(FailureLock);
    if (Failure.empty()) Failure = why.empty() ? "a task failed without a reason" : std::move(why);
  }
};

// One worker thread and what it shares with the producer.
struct TThreadPool::TWorker {
  std::binary_semaphore Wake{0};
  TTask Task;
  std::atomic<int> Busy{-1};        // -1 chosen, 1 running, 0 idle
  std::atomic<int64_t> Started{0};  // ms when the current task started; 0 while idle
  std::atomic<bool> Abandoned{false};
  std::thread Thread;
  std::mutex StateLock;
  std::condition_variable StateChanged;
  bool Ended = false;

  void Notify(bool ended) {
    {
      std::lock_guard lock(StateLock);
      if (ended) Ended = true;
    }
    StateChanged.notify_all();
  }
  // Waits until the worker is idle (or ended); false on time-out.
  bool WaitIdle(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(StateLock);
    return StateChanged.wait_until(lock, deadline, [&] { return Busy == 0 || Ended; });
  }
  bool WaitEnded(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(StateLock);
    return StateChanged.wait_until(lock, deadline, [&] { return Ended; });
  }
};

int PoolPriorityFor(uint8_t prioritySetting) {
  return prioritySetting > 5 ? 3 : prioritySetting;
}

TThreadPool::TThreadPool(int maximum, int priority, std::chrono::milliseconds hangTimeout)
    : maximum_(maximum < 1 ? 1 : maximum),
      priority_(priority),
      hangTimeout_(hangTimeout),
      core_(std::make_shared<TCore>()),
      slots_(size_t(maximum_)) {}

std::shared_ptr<TThreadPool::TWorker> TThreadPool::StartWorker(size_t) {
  auto worker = std::make_shared<TWorker>();
  worker->Thread = std::thread([self = worker, core = core_, priority = priority_] {
    platform::SetCurrentThreadPriority(priority);
    for (;;) {
      self->Wake.acquire();
      if (!self->Task) {
        self->Busy = 0;
        break;
      }
      self->Started = std::max<int64_t>(NowMs(), 1);
      try {
        self->Task();
      } catch (const std::exception& e) {
        core->Failed(e.what());  // the worker goes on; the owner learns of it
      } catch (...) {
        core->Failed("a task failed with an unknown error");
      }
      self->Task = nullptr;  // frees what the task captured
      self->Started = 0;
      if (self->Abandoned) break;  // the slot has another thread now
      self->Busy = 0;
      self->Notify(false);
      core->FreeSignal.release();
      if (core->Stop && self->Busy == 0) break;
    }
    self->Notify(true);
  });
  return worker;
}

int TThreadPool::ChooseIdle() {
  for (size_t i = 0; i < size_t(count_); ++i) {
    int idle = 0;
    if (slots_[i].Worker->Busy.compare_exchange_strong(idle, -1)) return int(i);
  }
  return -1;
}

int TThreadPool::ReclaimHung() {
  const int64_t now = NowMs();
  for (size_t i = 0; i < size_t(count_); ++i) {
    TWorker& w = *slots_[i].Worker;
    if (w.Busy == 0) break;
    const int64_t started = w.Started;
    if (started != 0 && now - started > hangTimeout_.count()) {
      w.Abandoned = true;
      w.Thread.detach();
      abandonedWorkers_.push_back(slots_[i].Worker);
      ++abandoned_;
      slots_[i].Worker = StartWorker(i);
      return int(i);
    }
  }
  return -1;
}

void TThreadPool::Submit(TTask task) {
  if (!task) return;
  for (;;) {
    int chosen = -1;
    {
      std::lock_guard lock(lock_);
      if (count_ < maximum_) {
        slots_[size_t(count_)].Worker = StartWorker(size_t(count_));
        chosen = count_++;
      }
    }
    if (chosen < 0) {
      const bool signalled = core_->FreeSignal.try_acquire_for(hangTimeout_);
      std::lock_guard lock(lock_);
      chosen = signalled ? ChooseIdle() : ReclaimHung();
    }
    if (chosen >= 0) {
      TWorker& w = *slots_[size_t(chosen)].Worker;
      w.Task = std::move(task);
      w.Busy = 1;
      w.Wake.release();
      return;
    }
    // No worker could be had this time (a stale signal, or every task younger than the
    // time-out): wait again rather than drop the task.
  }
}

std::string TThreadPool::Failure() const {
  std::lock_guard lock(core_->FailureLock);
  return core_->Failure;
}

TThreadPool::~TThreadPool() {
  Finish();
}

void TThreadPool::Finish() {
  if (finished_) return;
  finished_ = true;
  core_->Stop = true;
  const auto deadline = std::chrono::steady_clock::now() + hangTimeout_;
  for (int i = 0; i < count_; ++i) {
    const std::shared_ptr<TWorker>& w = slots_[size_t(i)].Worker;
    if (!w->WaitIdle(deadline)) {
      // Still running after the time-out: abandon it, as a hung worker.
      w->Abandoned = true;
      w->Thread.detach();
      ++abandoned_;
      continue;
    }
    w->Task = nullptr;  // the empty task ends the worker
    w->Busy = 1;
    w->Wake.release();
    if (w->WaitEnded(std::chrono::steady_clock::now() + hangTimeout_)) {
      w->Thread.join();
    } else {
      w->Thread.detach();
    }
  }
  // Abandoned workers that did finish wait for a task that will never come: end them.
  for (const auto& w : abandonedWorkers_) {
    std::lock_guard lock(w->StateLock);
    if (!w->Ended && w->Started == 0) w->Wake.release();
  }
}

}  // namespace sonvera
