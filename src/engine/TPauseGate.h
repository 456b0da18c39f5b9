#pragma once

#include <condition_variable>
#include <mutex>

namespace sonvera {

// Pausing a scan: the scan thread passes the gate between files and between outer compare
// records, holding no lock, and waits there while the gate is closed (or until stopped).
class TPauseGate {
 public:
  void Pause();
  void Resume();
  bool Paused() const;
  // Returns at once when open or when the scan is being stopped.
  void Pass();
  // The number of threads waiting at the gate now (the scan is really held, not only asked to).
  int Holding() const;

 private:
  mutable std::mutex lock_;
  std::condition_variable changed_;
  bool paused_ = false;
  int holding_ = 0;
};

}  // namespace sonvera
