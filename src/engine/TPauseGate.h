#pragma once

#include <stop_token>

#include "base/ThreadSafety.h"

namespace sonvera {

// Pausing a scan: the scan thread passes the gate between files and between outer compare
// records, holding no lock, and waits there while the gate is closed (or until stopped).
class TPauseGate {
 public:
  void Pause();
  void Resume();
  bool Paused() const;
  // Returns at once when open or when the scan is being stopped.
  void Pass(const std::stop_token& stop);
  // The number of threads waiting at the gate now (the scan is really held, not only asked to).
  int Holding() const;

 private:
  mutable TMutex lock_;
  TCondition changed_;
  bool paused_ GUARDED_BY(lock_) = false;
  int holding_ GUARDED_BY(lock_) = 0;
};

}  // namespace sonvera
