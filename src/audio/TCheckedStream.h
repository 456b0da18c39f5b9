#pragma once

#include <taglib/tiostream.h>

#include <string>

namespace sonvera::audio {

// A TagLib stream over an open file that keeps the first failure of any write, seek or
// truncation. TagLib's own file stream drops them: a tag grown on a full disk is reported as
// saved while the file behind it lost its end. Read, write and the shifting of the rest of the
// file for an insertion or removal all go through positioned reads and writes on the
// descriptor, which stays the caller's.
class TCheckedStream : public TagLib::IOStream {
 public:
  // name is the file's name as TagLib should see it (its extension chooses the format).
  TCheckedStream(int fd, std::string name);

  // 0, or the errno value of the first failure.
  int Error() const { return error_; }

  TagLib::FileName name() const override;
  TagLib::ByteVector readBlock(unsigned long length) override;
  void writeBlock(const TagLib::ByteVector& data) override;
  void insert(const TagLib::ByteVector& data, unsigned long start = 0,
              unsigned long replace = 0) override;
  void removeBlock(unsigned long start = 0, unsigned long length = 0) override;
  bool readOnly() const override { return false; }
  bool isOpen() const override { return true; }
  void seek(long offset, Position p = Beginning) override;
  void clear() override {}
  long tell() const override { return long(position_); }
  long length() override;
  void truncate(long length) override;

 private:
  // The whole range, or the error kept; false on failure.
  bool WriteAt(const char* data, size_t size, int64_t at);
  // Moves the bytes from `from` to the end of the file to `to`.
  void Shift(int64_t from, int64_t to);
  void Fail(int error);

  int fd_;
  std::string name_;
  int64_t position_ = 0;
  int error_ = 0;
};

}  // namespace sonvera::audio
