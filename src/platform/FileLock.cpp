/*
 * Takes an flock on a file opened read-write and created 0644 when missing, falling back to a
 * read-only open. The lock lasts until the object closes its descriptor.
 */
#include "platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace sonvera::platform {

TFileLock::TFileLock(const std::string& path, Mode mode, bool blocking) {
  fd_.Reset(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (!fd_.IsOpen()) fd_ = OpenForReading(path);
  if (!fd_.IsOpen()) return;
  const int op = (mode == Mode::Exclusive ? LOCK_EX : LOCK_SH) | (blocking ? 0 : LOCK_NB);
  int rc;
  do {
    // Retried while a signal interrupts the wait; any other failure leaves Held false.
    rc = ::flock(fd_.Get(), op);
  } while (rc != 0 && errno == EINTR);
  held_ = rc == 0;
}

TFileLock::~TFileLock() = default;  // closing releases the lock

}  // namespace sonvera::platform
