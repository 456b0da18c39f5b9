#pragma once

#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>

namespace sonvera::platform {

// An open file descriptor, owned: closed with the object. Move-only.
class TFd {
 public:
  explicit TFd(int fd = -1) : fd_(fd) {}
  ~TFd() { Reset(); }
  TFd(TFd&& other) noexcept : fd_(other.Release()) {}
  TFd& operator=(TFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;

  int Get() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the descriptor held (if any) and takes fd.
  void Reset(int fd = -1);
  // Closes the descriptor and answers whether that succeeded (a write may fail only here).
  bool Close();

 private:
  int fd_;
};

// Opens a file for reading (close-on-exec); not open when that fails.
TFd OpenForReading(const std::string& path);

// Reads until out is full or the file ends, retrying interrupted and short reads. The number of
// bytes read, or -1 on a read error (errno tells which).
ssize_t ReadFull(int fd, std::span<uint8_t> out);

// A regular file (links followed): never a folder, FIFO, socket or device.
bool IsRegularFile(const std::string& path);
// Something other than a folder exists at path (links followed).
bool FileExists(const std::string& path);

}  // namespace sonvera::platform
