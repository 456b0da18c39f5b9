#include "engine/TPauseGate.h"

#include <chrono>

#include "results/TDFinder.h"

namespace sonvera {

void TPauseGate::Pause() {
  std::lock_guard lock(lock_);
  paused_ = true;
}

void TPauseGate::Resume() {
  {
    std::lock_guard lock(lock_);
    paused_ = false;
  }
  changed_.notify_all();
}

bool TPauseGate::Paused() const {
  std::lock_guard lock(lock_);
  return paused_;
}

void TPauseGate::Pass() {
  std::unique_lock lock(lock_);
  ++holding_;
  while (paused_ && !program::AbortFlag)
    changed_.wait_for(lock, std::chrono::milliseconds(100));  // a stop needs no resume
  --holding_;
}

int TPauseGate::Holding() const {
  std::lock_guard lock(lock_);
  return paused_ ? holding_ : 0;
}

}  // namespace sonvera
