#pragma once

#include <memory>

namespace sonvera::platform {

class TFileLock;

// The single-instance marker "VLSVMutex": a lock file of that name in $XDG_RUNTIME_DIR (else
// the temporary folder), held by the process while it runs. Whether another instance holds it
// is not examined; a second instance starts normally.
class TInstanceLock {
 public:
  TInstanceLock();
  ~TInstanceLock();
  TInstanceLock(const TInstanceLock&) = delete;
  TInstanceLock& operator=(const TInstanceLock&) = delete;

  bool Owned() const;

 private:
  std::unique_ptr<TFileLock> lock_;
};

}  // namespace sonvera::platform
