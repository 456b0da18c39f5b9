#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <utility>

#include "results/TDFinder.h"
#include "store/TFileRecord.h"

namespace sonvera {

// The work item of one load task: the record of the file to fingerprint.
struct TLoadJob {
  TLoadJob(const std::string& fullPath, uint32_t contentHash);
  std::unique_ptr<TFileRecord> Record;
  // Whether the record may go into the cache (LoadRecord decides).
  bool Cacheable = true;
};

// Whether a scan or batch run uses a cached record: with short files off, not one of a file
// shorter than 30 s (it is decoded and left out, as when the cache lacks it).
bool CachedRecordWanted(const TCacheEntry& entry, const TDFinder& finder);

// One loading phase as its load tasks see it: they touch the finder, the log and the cache only
// while it is open. The phase closes it once its pool is gone, so a task that the pool abandoned
// (hung on a file) and that wakes up later changes nothing: it cannot append to a list the
// compare phase is reading, land in the next phase's list, or touch a finder that is gone.
// Tasks share it through a shared_ptr.
class TLoadPhase {
 public:
  // stop: the scan's; a phase without one (a batch run's) is never stopped.
  explicit TLoadPhase(std::stop_token stop = {}) : stop_(std::move(stop)) {}
  // Whether the scan is being stopped (the token is the phase's own copy: safe to ask however
  // late a task wakes up).
  bool Stopping() const { return stop_.stop_requested(); }
  // Runs f under FileListLock when the phase is open; false when it is closed.
  template <class F>
  bool WithList(F&& f) EXCLUDES(program::FileListLock);
  // Runs f under CacheLock when the phase is open; false when it is closed.
  template <class F>
  bool WithCache(F&& f) EXCLUDES(program::CacheLock);
  // Takes each lock in turn (they are never held together); nothing runs after it returns.
  void Close();

 private:
  std::stop_token stop_;
  bool listOpen_ GUARDED_BY(program::FileListLock) = true;
  bool cacheOpen_ GUARDED_BY(program::CacheLock) = true;
};

// Decodes the first 30 seconds of sound of the work item's file to 8000 Hz mono, fingerprints
// it, stores it in the open cache when useCache is set, and appends the record to the finder's
// file list. Files that cannot be opened, are shorter than 30 s, or hold less than 30 s of sound
// after their leading silence are left out (and logged where the event log says so). Runs on a
// worker thread; never throws. Nothing of it reaches the finder once the phase is closed.
void LoadTask(TLoadJob& work, TDFinder& finder, bool useCache, TLoadPhase& phase);

// The two halves of the load task. LoadRecord decodes and fingerprints (this is where a file
// can take long or hang); null when the file is left out. DeliverRecord stores the record in
// the cache and appends it to the file list.
std::unique_ptr<TFileRecord> LoadRecord(TLoadJob& work, TDFinder& finder, TLoadPhase& phase);
void DeliverRecord(std::unique_ptr<TFileRecord> record, TDFinder& finder, bool useCache,
                   TLoadPhase& phase);

template <class F>
bool TLoadPhase::WithList(F&& f) {
  TMutexLock hold(program::FileListLock);
  if (!listOpen_) return false;
  f();
  return true;
}

template <class F>
bool TLoadPhase::WithCache(F&& f) {
  TMutexLock hold(program::CacheLock);
  if (!cacheOpen_) return false;
  f();
  return true;
}

}  // namespace sonvera
