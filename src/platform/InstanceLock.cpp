/*
 * Takes a non-blocking exclusive file lock on a fixed name once, at construction. The lock file
 * lives in the runtime folder or, failing that, in the temporary folder. Owned reports whether the
 * lock was taken.
 */
#include "platform/InstanceLock.h"

#include <cstdlib>
#include <string>

#include "base/PathParts.h"
#include "platform/FileLock.h"
#include "platform/KnownFolders.h"

namespace sonvera::platform {

TInstanceLock::TInstanceLock() {
  std::string folder;
  // Only an absolute runtime path is used; a relative one falls back to TempFolder.
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run != nullptr && run[0] == '/') {
    folder = WithTrailingSlash(run);
  } else {
    folder = TempFolder();
  }
  lock_ = std::make_unique<TFileLock>(folder + "VLSVMutex", TFileLock::Mode::Exclusive,
                                      /*blocking=*/false);
}

TInstanceLock::~TInstanceLock() = default;

bool TInstanceLock::Owned() const {
  return lock_ && lock_->Held();
}

}  // namespace sonvera::platform
