#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <vector>

namespace sonvera {

// Runs short tasks on at most `maximum` worker threads, made lazily. There is no queue: Submit
// blocks until a worker has taken the task, so the producer never runs ahead of the workers.
// A worker whose task has run longer than the hang time-out while the producer waits for a
// worker is abandoned (left to finish or hang on its own, never killed) and its slot gets a
// fresh thread. A task that throws is caught and its worker goes on, but the pool keeps the
// first such failure: the work it was part of is incomplete, and its owner must say so.
// The pool priority index for the setting "Priority" (0 idle .. 5 highest; other values normal).
int PoolPriorityFor(uint8_t prioritySetting);

class TThreadPool {
 public:
  using TTask = std::function<void()>;
  static constexpr std::chrono::milliseconds kHangTimeout{60000};

  // priority: index into the priority table (0 idle .. 6 time-critical).
  TThreadPool(int maximum, int priority, std::chrono::milliseconds hangTimeout = kHangTimeout);
  // Waits for running tasks (each at most the hang time-out), then ends every worker.
  ~TThreadPool();
  TThreadPool(const TThreadPool&) = delete;
  TThreadPool& operator=(const TThreadPool&) = delete;

  // Hands the task to a worker, waiting while all are busy. An empty task is ignored.
  void Submit(TTask task);
  // Waits for running tasks (each at most the hang time-out) and ends every worker, as the
  // destructor does; nothing may be submitted after it.
  void Finish();
  // Why the first task that failed failed ("" while none has): its exception's message.
  std::string Failure() const;

  int WorkerCount() const { return count_; }
  int AbandonedCount() const { return abandoned_; }

 private:
  struct TCore;
  struct TWorker;
  struct TSlot {
    std::shared_ptr<TWorker> Worker;
  };
  std::shared_ptr<TWorker> StartWorker(size_t slot);
  int ChooseIdle();
  int ReclaimHung();

  int maximum_;
  int priority_;
  std::chrono::milliseconds hangTimeout_;
  std::shared_ptr<TCore> core_;
  std::vector<TSlot> slots_;
  std::vector<std::shared_ptr<TWorker>> abandonedWorkers_;
  int count_ = 0;
  int abandoned_ = 0;
  bool finished_ = false;
  std::mutex lock_;
};

}  // namespace sonvera
