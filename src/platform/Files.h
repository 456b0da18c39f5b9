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

// Opens a regular file for reading (close-on-exec); not open when that fails or when the path
// names anything else (a FIFO, a device, a folder), which is never waited for.
TFd OpenForReading(const std::string& path);
// Why a file could not be opened or read whole, as a sentence ("It is a FIFO (a named pipe),
// not a regular file.").
std::string WhyNotReadable(const std::string& path);

// Reads until out is full or the file ends, retrying interrupted and short reads. The number of
// bytes read, or -1 on a read error (errno tells which).
ssize_t ReadFull(int fd, std::span<uint8_t> out);

// The same at an offset, leaving the descriptor's position alone.
ssize_t ReadFullAt(int fd, std::span<uint8_t> out, int64_t offset);

// Writes all of data at an offset, retrying short writes: 0, or the errno value.
int WriteAllAt(int fd, std::span<const uint8_t> data, int64_t offset);
// Cuts or extends an open file to size: 0, or the errno value.
int TruncateOpen(int fd, int64_t size);

// What a path names.
enum class TFileKind : uint8_t { Missing, Regular, Directory, Link, Other };

// The identity of a file on this machine (device and inode): one file under several paths
// (links, hard links) has one identity.
struct TFileId {
  uint64_t Device = 0;
  uint64_t Inode = 0;
  bool operator==(const TFileId&) const = default;
};
struct TFileIdHash {
  size_t operator()(const TFileId& id) const {
    return size_t(id.Inode * 0x9E3779B97F4A7C15ull ^ id.Device);
  }
};

struct TFileStatus {
  TFileKind Kind = TFileKind::Missing;
  TFileId Id;
  int64_t Size = 0;
  int64_t ModifiedTime = 0;   // seconds since the epoch
  int64_t ModifiedNanos = 0;  // and the nanoseconds within that second
  uint32_t Mode = 0;          // the permission bits (and set-id and sticky bits)
  uint32_t Owner = 0;         // user id
  uint32_t Group = 0;         // group id
  uint64_t Links = 0;         // the number of names (hard links) the file has

  // Same file, same size, same modification time: nothing wrote to it in between (as far as
  // its times tell).
  bool SameVersionAs(const TFileStatus& other) const {
    return Kind == other.Kind && Id == other.Id && Size == other.Size &&
           ModifiedTime == other.ModifiedTime && ModifiedNanos == other.ModifiedNanos;
  }
};

// The status of path; links followed unless followLinks is false (then a link is Link).
TFileStatus StatusOf(const std::string& path, bool followLinks = true);
// The status of an open file (Missing when it cannot be read).
TFileStatus StatusOfOpen(int fd);
// The path with every link resolved, absolute; "" when it cannot be resolved.
std::string RealPath(const std::string& path);
// The path with every link of its folders resolved but the name itself kept (a link stays the
// link): the entry a user means when they act on the name. "" when the folder cannot be resolved.
std::string RealFolderPath(const std::string& path);
// The path as a full one: as it is when it starts with "/", else below base (the current folder
// when base is ""), leading "./" dropped. Links and ".." are left for the system to resolve, as
// it would have resolved them from there. Throws when the current folder cannot be had.
std::string AbsolutePath(const std::string& path, const std::string& base = {});
// The calling user may read the file.
bool IsReadable(const std::string& path);

// Reads the entries of one folder ("." and ".." left out), with the kind and inode the listing
// reports, so that most entries need no status call of their own. Kind is Link for links and
// for entries the file system does not type: ask StatusOf for those.
class TDirReader {
 public:
  struct TEntry {
    std::string Name;
    TFileKind Kind = TFileKind::Other;
    uint64_t Inode = 0;
  };

  explicit TDirReader(const std::string& folder);
  ~TDirReader();
  TDirReader(const TDirReader&) = delete;
  TDirReader& operator=(const TDirReader&) = delete;

  bool IsOpen() const { return dir_ != nullptr; }
  // The next entry; false at the end.
  bool Next(TEntry& entry);
  // The identity of the folder itself (its device is that of its plain entries).
  TFileId FolderId() const;
  // The status of an entry, links followed.
  TFileStatus StatusOf(const TEntry& entry) const;

 private:
  void* dir_ = nullptr;  // a DIR
};

// Opens the file for reading and writing, creating it empty when missing, and closes it again:
// 0 when that worked, else the system's error code.
int TouchForWriting(const std::string& path);

// The system's text for an errno value, as a sentence ("No space left on device.").
std::string ErrnoText(int error);

// A regular file (links followed): never a folder, FIFO, socket or device.
bool IsRegularFile(const std::string& path);
// Sets a file's permission bits (those of TFileStatus::Mode); false when it cannot.
bool SetPermissions(const std::string& path, uint32_t mode);
// Something other than a folder exists at path (links followed).
bool FileExists(const std::string& path);
// A folder (links followed).
bool IsFolder(const std::string& path);
// Creates the folder and those above it that are missing: 0 when it is a folder now, else the
// system's error code.
int CreateFolders(const std::string& path);
// Removes a file (not a folder): 0, or the system's error code (ENOENT when there was none).
int RemoveFile(const std::string& path);

}  // namespace sonvera::platform
