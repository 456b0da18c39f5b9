/*
 * Implements TagLib's stream interface with positioned reads and writes on a descriptor, keeping
 * its own position_ instead of the descriptor's offset. Every failing step goes through Fail,
 * which keeps only the first error. insert and removeBlock check error_ between their steps, so a
 * failed shift skips the truncation and write that would follow it. Both move the file's tail with
 * Shift, one chunk at a time, and then truncate or write.
 */
#include "audio/TCheckedStream.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/Files.h"

namespace sonvera::audio {
namespace {

// Upper bound on Shift's buffer: at most 2^20 bytes are held in memory, however long the tail is.
constexpr int64_t kShiftChunk = int64_t(1) << 20;

}  // namespace

TCheckedStream::TCheckedStream(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}

void TCheckedStream::Fail(int error) {
  // Only the first failure is kept. A zero code still counts as a failure and is stored as EIO, so
  // Error() never reads 0 after a failure.
  if (error_ == 0) error_ = error != 0 ? error : EIO;
}

TagLib::FileName TCheckedStream::name() const {
  return name_.c_str();
}

TagLib::ByteVector TCheckedStream::readBlock(unsigned long length) {
  TagLib::ByteVector data(static_cast<unsigned int>(length), 0);
  const ssize_t n = platform::ReadFullAt(
      fd_, {reinterpret_cast<uint8_t*>(data.data()), size_t(length)}, position_);
  if (n < 0) Fail(errno);
  // A short read near the end of the file returns fewer bytes. The position advances only by what
  // was read, and a failed read returns an empty vector.
  const size_t got = n < 0 ? 0 : size_t(n);
  data.resize(static_cast<unsigned int>(got));
  position_ += int64_t(got);
  return data;
}

bool TCheckedStream::WriteAt(const char* data, size_t size, int64_t at) {
  const int error = platform::WriteAllAt(fd_, {reinterpret_cast<const uint8_t*>(data), size}, at);
  if (error != 0) Fail(error);
  return error == 0;
}

void TCheckedStream::writeBlock(const TagLib::ByteVector& data) {
  WriteAt(data.data(), data.size(), position_);
  position_ += int64_t(data.size());
}

void TCheckedStream::Shift(int64_t from, int64_t to) {
  const int64_t end = length();
  if (from == to || from >= end) return;
  std::vector<uint8_t> buffer(size_t(std::min(kShiftChunk, end - from)));
  // Towards the end: move the last chunk first, so nothing is overwritten before it is read.
  const bool back = to > from;
  int64_t left = end - from;
  while (left > 0 && error_ == 0) {
    const int64_t chunk = std::min<int64_t>(left, int64_t(buffer.size()));
    // Example: from=0, to=10, with 3 MiB to move. Moving back takes offsets 2 MiB, 1 MiB, then 0.
    // Moving forward starts at from and advances by the bytes already moved.
    const int64_t offset = back ? from + left - chunk : from + (end - from - left);
    const ssize_t n = platform::ReadFullAt(fd_, {buffer.data(), size_t(chunk)}, offset);
    // A read that is short but not negative means the file ended early; it is stored as EIO.
    if (n != chunk) {
      Fail(n < 0 ? errno : EIO);
      return;
    }
    if (!WriteAt(reinterpret_cast<const char*>(buffer.data()), size_t(chunk), offset + (to - from)))
      return;
    left -= chunk;
  }
}

void TCheckedStream::insert(const TagLib::ByteVector& data, unsigned long start,
                            unsigned long replace) {
  const int64_t size = int64_t(data.size());
  const int64_t at = int64_t(start);
  // Example: start=10, replace=4, size=2. The tail at 14 moves to 12 and the file is cut by 2
  // bytes. When growing, the tail moves right first to open the gap that the write then fills.
  if (size > int64_t(replace)) {
    Shift(at + int64_t(replace), at + size);
  } else if (size < int64_t(replace)) {
    Shift(at + int64_t(replace), at + size);
    if (error_ == 0) truncate(long(length() - (int64_t(replace) - size)));
  }
  if (error_ == 0) WriteAt(data.data(), data.size(), at);
  position_ = at + size;
}

void TCheckedStream::removeBlock(unsigned long start, unsigned long length) {
  if (length == 0) return;
  const int64_t end = this->length();
  Shift(int64_t(start + length), int64_t(start));
  // If start+length runs past the end, the file is cut at start instead of at a point before it.
  if (error_ == 0) truncate(long(std::max<int64_t>(int64_t(start), end - int64_t(length))));
}

void TCheckedStream::seek(long offset, Position p) {
  const int64_t base = p == Beginning ? 0 : p == Current ? position_ : length();
  const int64_t to = base + int64_t(offset);
  // A negative target is refused with EINVAL, and position_ stays where it was.
  if (to < 0) {
    Fail(EINVAL);
    return;
  }
  position_ = to;
}

long TCheckedStream::length() {
  const platform::TFileStatus status = platform::StatusOfOpen(fd_);
  // If the descriptor cannot be stated, the error is stored and the length reads as 0.
  if (status.Kind == platform::TFileKind::Missing) {
    Fail(errno);
    return 0;
  }
  return long(status.Size);
}

void TCheckedStream::truncate(long length) {
  // A negative length never reaches the platform call; it fails with EINVAL.
  const int error = length < 0 ? EINVAL : platform::TruncateOpen(fd_, length);
  if (error != 0) Fail(error);
}

}  // namespace sonvera::audio
