#pragma once

#include <string>

#include "platform/Files.h"

namespace sonvera::platform {

// An advisory lock (flock) on a file, held for the object's lifetime. The file is
// created when missing and never removed, so every process locks the same inode.
class TFileLock {
 public:
  enum class Mode { Shared, Exclusive };
  // blocking = false: the lock is tried once; Held() tells whether it was taken.
  TFileLock(const std::string& path, Mode mode, bool blocking = true);
  ~TFileLock();
  TFileLock(const TFileLock&) = delete;
  TFileLock& operator=(const TFileLock&) = delete;

  bool Held() const { return held_; }

 private:
  TFd fd_;
  bool held_ = false;
};

}  // namespace sonvera::platform
