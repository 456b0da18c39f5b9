#pragma once

#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>

namespace sonvera::platform {

// The file-system calls the file operations make (delete, move, copy, trash, rename). The
// program uses the system's; tests derive from this class to make a chosen call fail, so that a
// failure half-way can be shown to leave every file whole. Each answers 0 or an errno value.
class TFileCalls {
 public:
  virtual ~TFileCalls() = default;

  // Renames without ever replacing: EEXIST when to exists, EXDEV across file systems.
  virtual int RenameNoReplace(const std::string& from, const std::string& to);
  virtual int Unlink(const std::string& path);
  // Makes the folder and its missing parents (0700 | umask rules as mkdir).
  virtual int MakeFolders(const std::string& path);
  virtual int RemoveFolder(const std::string& path);
  // Creates a new file (never an existing one: EEXIST) with the given mode; answers the
  // descriptor or -errno.
  virtual int CreateNew(const std::string& path, mode_t mode);
  // Writes all of data; answers 0 or errno (ENOSPC when the disk is full).
  virtual int WriteAll(int fd, std::span<const uint8_t> data);
  // Flushes the file's data to the disk.
  virtual int Sync(int fd);

  // The process's calls.
  static TFileCalls& System();
};

// The device of a path (links followed); 0 when it cannot be read.
uint64_t DeviceOf(const std::string& path);
// The folder at which the file system holding path is mounted (walking up while the device
// stays the same), with a trailing "/".
std::string MountTopOf(const std::string& path);
// The user's id, and this process's.
uint32_t UserId();
uint32_t ProcessId();
// The permission bits and size of an open file; false when they cannot be read.
bool ModeAndSizeOf(int fd, mode_t& mode, int64_t& size);
// The modification time of a file, seconds since the epoch; -1 when unreadable.
int64_t ModifiedTimeOf(const std::string& path);

}  // namespace sonvera::platform
