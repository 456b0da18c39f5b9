#pragma once

#include <string>
#include <thread>

#include "engine/IScanReports.h"
#include "engine/TPauseGate.h"
#include "persist/TCompareMethod.h"

namespace sonvera {

class TThreadPool;

class TDFinder;
class TFolderWalker;
class TSettings;

// One scan from the folder list to duplicate groups: listing, pruning (and the scan filter),
// loading by the compare method (cache, load tasks, media information), comparing, dropping
// files without group and the play-time rule. Reads the settings; writes only the finder.
class TDFinderThread {
 public:
  // cacheName: the cache the current project names ("" for none).
  TDFinderThread(TDFinder& finder, const TSettings& settings, TFolderWalker& findFile,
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
  void Prune(TCompareMethod method);
  void Load(TCompareMethod method);
  void Compare(TCompareMethod method);
  // Reads what the grid shows (and the content hash the project stores) of the files in
  // groups, for the methods that group without it; files that are no audio leave the results.
  void DescribeGrouped(TCompareMethod method);
  // A file the scan leaves out, told to the user with the reason.
  void Skip(const std::string& path, const std::string& reason);
  // Ends the pool's tasks and, when one failed, fails the scan: its results would be incomplete.
  void FinishPool(TThreadPool& pool);

  TDFinder& finder_;
  const TSettings& settings_;
  TFolderWalker& findFile_;
  std::string cacheName_;
  IScanReports& reports_;
  TPauseGate& gate_;
  std::thread thread_;
  bool terminate_ = false;
  std::string failure_;  // why a task of the scan failed; "" while none has
  int processors_ = 1;
};

}  // namespace sonvera
