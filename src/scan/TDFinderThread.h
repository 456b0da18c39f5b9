#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace sonvera {

class TDFinder;
class TFindFile;
class TSettings;

// What a scan tells the window. Calls come from the scan thread; the window carries them over
// to its own thread (the default implementations ignore them).
class IScanReports {
 public:
  virtual ~IScanReports() = default;
  // The progress bar's range (0..maximum) and position at the start of loading and comparing.
  virtual void ProgressRange(int /*maximum*/, int /*position*/) {}
  // "Preparing results..." before the results are prepared.
  virtual void StatusText(const std::string& /*text*/) {}
  // A failure the user must see (the cache cannot be opened); the scan then ends.
  virtual void ErrorBox(const std::string& /*message*/) {}
  // The scan has ended (last call of the scan thread).
  virtual void Terminated() {}
};

// Pausing a scan: the scan thread passes the gate between files and between outer compare
// records, holding no lock, and waits there while the gate is closed (or until stopped).
class TPauseGate {
 public:
  void Pause();
  void Resume();
  bool Paused() const;
  // Returns at once when open or when the scan is being stopped.
  void Pass();

 private:
  mutable std::mutex lock_;
  std::condition_variable changed_;
  bool paused_ = false;
};

// One scan from the folder list to duplicate groups: listing, pruning (and the scan filter),
// loading by the compare method (cache, load tasks, media information), comparing, dropping
// files without group and the play-time rule. Reads the settings; writes only the finder.
class TDFinderThread {
 public:
  // cacheName: the cache the current project names ("" for none).
  TDFinderThread(TDFinder& finder, const TSettings& settings, TFindFile& findFile,
                 std::string cacheName, IScanReports& reports, TPauseGate& gate);
  ~TDFinderThread();
  TDFinderThread(const TDFinderThread&) = delete;
  TDFinderThread& operator=(const TDFinderThread&) = delete;

  // Runs Execute on a thread of its own with the settings' priority.
  void Start();
  void Join();
  // The whole scan on the calling thread.
  void Execute();

 private:
  bool Stopped() const;
  void List();
  void Prune(int method);
  void Load(int method);
  void Compare(int method);

  TDFinder& finder_;
  const TSettings& settings_;
  TFindFile& findFile_;
  std::string cacheName_;
  IScanReports& reports_;
  TPauseGate& gate_;
  std::thread thread_;
  bool terminate_ = false;
  int processors_ = 1;
};

}  // namespace sonvera
