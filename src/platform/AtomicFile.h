#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Files.h"

namespace sonvera::platform {

// Replaces the file at path with content so that a crash or a full disk never leaves a
// half-written file in its place: the content goes to a temporary file in the same folder,
// is flushed to disk, and is then renamed over the old file. Throws std::runtime_error.
void WriteFileAtomically(const std::string& path, std::string_view content);

// Appends bytes to the file at path, flushed to disk before it returns, when the file is still
// expectedSize bytes long (false, nothing written, when it is not or is missing: someone else
// changed it). A failed write is cut off again where it can be, then throws
// std::runtime_error; a crash in the middle leaves a torn tail, which the file's reader must
// drop.
bool AppendDurably(const std::string& path, std::string_view bytes, uint64_t expectedSize);

// Reads a whole file; returns false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& content);
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& content);

// A file opened for reading at offsets; closed with the object.
class TFileReader {
 public:
  // Not open (Open() false) when the file cannot be opened.
  explicit TFileReader(const std::string& path);
  ~TFileReader();
  TFileReader(const TFileReader&) = delete;
  TFileReader& operator=(const TFileReader&) = delete;

  bool IsOpen() const { return fd_.IsOpen(); }
  uint64_t Size() const { return size_; }
  // Reads exactly out.size() bytes at offset; false when they are not all there.
  bool ReadAt(uint64_t offset, std::span<uint8_t> out) const;

 private:
  TFd fd_;
  uint64_t size_ = 0;
};

// Builds a file in a temporary file beside its final path and puts it in place atomically on
// Commit (flush, rename, flush of the folder); dropped when not committed. Throws
// std::runtime_error on any failure.
//
// Nothing is left behind by a crash: the content goes to an unnamed file (O_TMPFILE) that gets
// a name only for the instant between linking it and renaming it over the final path. Where the
// file system has no unnamed files, the temporary is named "<final name>.sv-tmp-XXXXXX" at once.
// Either way a writer holds an exclusive flock on its temporary while it lives, and every new
// writer for the same path removes the named temporaries nobody holds (left by a killed process).
class TAtomicWriter {
 public:
  explicit TAtomicWriter(const std::string& path);
  ~TAtomicWriter();
  TAtomicWriter(const TAtomicWriter&) = delete;
  TAtomicWriter& operator=(const TAtomicWriter&) = delete;

  void WriteAt(uint64_t offset, std::span<const uint8_t> bytes);
  // Copies the first `bytes` bytes of the reader's file to offset 0.
  void CopyFrom(const TFileReader& reader, uint64_t bytes);
  void Commit();

  // The temporary, for writers that work on it directly (its content, mode, owner, times).
  int Descriptor() const { return fd_.Get(); }
  // A path that opens the temporary anew for reading, also while it has no name.
  std::string ReadablePath() const;

  // The prefix of the named temporaries of a final path ("<path>.sv-tmp-").
  static std::string TemporaryPrefix(const std::string& path);

 private:
  void OpenNamed();
  void NameUnnamed();

  std::string path_;
  std::string temp_;  // empty while the temporary has no name
  TFd fd_;
  bool committed_ = false;
};

// Removes the files of folder named as CreateHeldTemporary names them (prefix and 16 hex digits)
// that no live process holds (an exclusive flock): the temporaries a killed process left. Never a
// folder, link or held file.
void RemoveUnheldFiles(const std::string& folder, const std::string& prefix);
// Creates a new file "<folder>/<prefix><16 hex digits>" (O_EXCL, never an existing one) and
// holds an exclusive flock on it for as long as the descriptor lives, so that RemoveUnheldFiles
// of another process leaves it alone. Answers the descriptor (name set), or -errno.
int CreateHeldTemporary(const std::string& folder, const std::string& prefix, unsigned mode,
                        std::string& name);

// The file-creation mask of the process, read once when the program starts (asking for it
// changes it for a moment, which would race with threads creating files).
unsigned ProcessUmask();

}  // namespace sonvera::platform
