#pragma once

#include <string>

namespace sonvera {

// What a scan tells the window. Calls come from the scan thread; the window carries them over
// to its own thread (the default implementations ignore them).
class IScanReports {
 public:
  virtual ~IScanReports() = default;
  // The progress bar's range (0..maximum) and position at the start of loading and comparing.
  virtual void ProgressRange(int /*maximum*/, int /*position*/) {}
  // A phase begins (listing, loading, comparing: a TScanPhase), told as it happens, so that a
  // log of them is the same in every run however a poller would have sampled them.
  virtual void PhaseStarted(int /*phase*/) {}
  // "Preparing results..." before the results are prepared.
  virtual void StatusText(const std::string& /*text*/) {}
  // A failure the user must see (the cache cannot be opened); the scan then ends.
  virtual void ErrorBox(const std::string& /*message*/) {}
  // The scan has ended (last call of the scan thread).
  virtual void Terminated() {}
};

}  // namespace sonvera
