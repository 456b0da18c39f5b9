#pragma once

#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>

namespace sonvera::platform {

struct TFileStatus;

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
  // Makes one folder with exactly this mode (the process's mask applies); EEXIST when taken.
  virtual int MakeFolder(const std::string& path, mode_t mode);
  // Creates a new file (never an existing one: EEXIST) with the given mode; answers the
  // descriptor or -errno.
  virtual int CreateNew(const std::string& path, mode_t mode);
  // Writes all of data; answers 0 or errno (ENOSPC when the disk is full).
  virtual int WriteAll(int fd, std::span<const uint8_t> data);
  // Flushes the file's data to the disk.
  virtual int Sync(int fd);

  // A new file in folder that nobody else can see until LinkTemporary names it: unnamed
  // (O_TMPFILE), so that a crash leaves nothing behind, where the file system allows; else a
  // new hidden ".sv-part-..." name held with a lock (name set), after removing the part files
  // of that folder that no live process holds. Answers the descriptor or -errno.
  virtual int CreateTemporary(const std::string& folder, mode_t mode, std::string& name);
  // Gives the temporary the name to, never replacing a file there (EEXIST).
  virtual int LinkTemporary(int fd, const std::string& name, const std::string& to);
  // Removes path only while it still is the version given (same device, inode, size and
  // modification time): ESTALE when another file or version is there now. The two steps are
  // as close together as the system allows; it offers no removal conditional on the inode.
  virtual int UnlinkIfSame(const std::string& path, const TFileStatus& expected);

  // The process's calls.
  static TFileCalls& System();

 protected:
  // The named way of CreateTemporary, for file systems without unnamed files (and for tests).
  static int CreateNamedTemporary(const std::string& folder, mode_t mode, std::string& name);
};

// The device of a path (links followed); 0 when it cannot be read.
uint64_t DeviceOf(const std::string& path);
// The folder at which the file system holding path is mounted (walking up while the device
// stays the same), with a trailing "/".
std::string MountTopOf(const std::string& path);
// The user's id, and this process's.
uint32_t UserId();
uint32_t ProcessId();
// Gives to the times (access, modification), owner, group and permission bits of from, as far
// as the process may (as mv does: an owner that cannot be given is left to the process).
void CopyFileAttributes(int from, int to);
// Gives the open file to the owner and group of status and its permission bits, as far as the
// process may; false when the owner or group could not be kept.
bool KeepOwnerAndMode(int fd, const TFileStatus& status);
// The prefix of the part files CreateTemporary names where it cannot leave them unnamed.
inline constexpr const char* kPartPrefix = ".sv-part-";
// The permission bits and size of an open file; false when they cannot be read.
bool ModeAndSizeOf(int fd, mode_t& mode, int64_t& size);
// The modification time of a file, seconds since the epoch; -1 when unreadable.
int64_t ModifiedTimeOf(const std::string& path);

}  // namespace sonvera::platform
