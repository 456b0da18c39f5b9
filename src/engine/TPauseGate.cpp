/*
 * Implements the scan's pause gate: Pause and Resume set a flag under one lock, and Pass counts
 * itself as holding while it waits, rechecking every 100 ms.
 */
#include "engine/TPauseGate.h"

#include <chrono>

namespace sonvera {

void TPauseGate::Pause() {
  TMutexLock lock(lock_);
  paused_ = true;
}

void TPauseGate::Resume() {
  {
    TMutexLock lock(lock_);
    paused_ = false;
  }
  changed_.NotifyAll();
}

bool TPauseGate::Paused() const {
  TMutexLock lock(lock_);
  return paused_;
}

void TPauseGate::Pass(const std::stop_token& stop) {
  TMutexLock lock(lock_);
  ++holding_;
  while (paused_ && !stop.stop_requested())
    changed_.WaitFor(lock_, std::chrono::milliseconds(100));  // a stop needs no resume
  --holding_;
}

int TPauseGate::Holding() const {
  TMutexLock lock(lock_);
  // Reads zero once resumed, even before a waiter has woken and left.
  return paused_ ? holding_ : 0;
}

}  // namespace sonvera
